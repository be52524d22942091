// The segmenter and its voice detector on synthesised Czech dictation with known timing: where
// the speech is, where the gaps are, and where the cuts fall.

#include "dictation/segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/voice_detector.h"
#include "tests/dictation/synthetic_speech.h"

namespace parlova {
namespace {

using test::kTestSampleRate;
using test::MakeRecording;
using test::SampleSpan;
using test::SyntheticRecording;

// Pauses between phrases as a speaker makes them: short breaths and longer thinking.
constexpr double kGaps[] = {0.3, 1.5, 0.5, 0.8, 1.2, 0.4, 1.0, 0.6, 0.3, 0.7};

double seconds(size_t samples) {
    return static_cast<double>(samples) / kTestSampleRate;
}

std::string levelName(std::optional<double> noiseDbfs) {
    return noiseDbfs ? "pink noise at " + std::to_string(static_cast<int>(*noiseDbfs)) + " dBFS"
                     : "digital silence";
}

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& material = test::Material();
        ASSERT_TRUE(material.error.empty()) << material.error;
    }
};

// Per 10 ms frame, how often the detector agrees with the known timing, and whether it finds
// each gap between phrases: a cut can only go where the detector sees a pause.
struct DetectorCase {
    std::optional<double> noiseDbfs;
    double minAgreement;
    // Digital silence before the room's sound starts, as some devices deliver while they start.
    double leadingSilence = 0;
};

void PrintTo(const DetectorCase& c, std::ostream* out) {
    *out << levelName(c.noiseDbfs) << (c.leadingSilence > 0 ? " after digital silence" : "");
}

class VoiceDetectorTest : public SpeechTest, public ::testing::WithParamInterface<DetectorCase> {};

TEST_P(VoiceDetectorTest, AgreesWithTheKnownTiming) {
    const DetectorCase& c = GetParam();
    SyntheticRecording rec = MakeRecording("gaps", kGaps, 60, c.noiseDbfs);
    const auto lead = static_cast<size_t>(c.leadingSilence * kTestSampleRate);
    rec.samples.insert(rec.samples.begin(), lead, 0);
    for (SampleSpan& phrase : rec.phrases) {
        phrase.begin += lead;
        phrase.end += lead;
    }
    VoiceDetector detector(kTestSampleRate);
    const test::DetectorScore score = test::ScoreDetector(
        rec, detector.FrameSamples(),
        [&](std::span<const int16_t> frame) { return detector.IsSpeech(frame); });
    std::printf("voice detector over %s%s: %.1f%% of frames agree, %zu of %zu gaps found\n",
                levelName(c.noiseDbfs).c_str(), lead > 0 ? " after digital silence" : "",
                100 * score.agreement, score.gaps - score.missedGaps.size(), score.gaps);
    EXPECT_GE(score.agreement, c.minAgreement);
    EXPECT_TRUE(score.missedGaps.empty())
        << "gaps missed (s): " << test::DescribeSpans(score.missedGaps);
}

INSTANTIATE_TEST_SUITE_P(NoiseLevels, VoiceDetectorTest,
                         ::testing::Values(DetectorCase{std::nullopt, 0.92},
                                           DetectorCase{-50, 0.92}, DetectorCase{-40, 0.92},
                                           DetectorCase{-30, 0.85}, DetectorCase{-50, 0.92, 1.0}));

std::vector<size_t> segment(const std::vector<int16_t>& samples, SegmenterConfig config,
                            size_t block) {
    Segmenter segmenter(config);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < samples.size(); at += block) {
        const size_t n = std::min(block, samples.size() - at);
        for (size_t cut : segmenter.Push({samples.data() + at, n})) {
            cuts.push_back(cut);
        }
    }
    EXPECT_EQ(segmenter.Fed(), samples.size());
    EXPECT_EQ(segmenter.OpenSince(), cuts.empty() ? 0 : cuts.back());
    return cuts;
}

std::string describeCuts(const std::vector<size_t>& cuts) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    for (size_t cut : cuts) {
        out << seconds(cut) << ' ';
    }
    return out.str();
}

size_t overlap(SampleSpan a, SampleSpan b) {
    const size_t begin = std::max(a.begin, b.begin);
    const size_t end = std::min(a.end, b.end);
    return end > begin ? end - begin : 0;
}

// Dictations as the capture delivers them (20 ms blocks), cut for the service. Every segment
// fits the limit; where a gap of at least 0.3 s lies in the last 4 s before the limit, the cut
// falls into a gap, not into a phrase, and into the longest gap when it is clearly the longest.
struct SegmentCase {
    const char* name;
    std::vector<double> gaps;
    double seconds;
    std::optional<double> noiseDbfs;
    int limitSeconds;
};

void PrintTo(const SegmentCase& c, std::ostream* out) {
    *out << c.name << " over " << levelName(c.noiseDbfs) << ", limit " << c.limitSeconds << " s";
}

class SegmenterTableTest : public SpeechTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmenterTableTest, CutsInTheLongestGapAndKeepsToTheLimit) {
    const SegmentCase& c = GetParam();
    const SyntheticRecording rec = MakeRecording(c.name, c.gaps, c.seconds, c.noiseDbfs);
    SegmenterConfig config;
    config.limit = std::chrono::seconds(c.limitSeconds);
    const size_t limit = static_cast<size_t>(c.limitSeconds * kTestSampleRate);
    const size_t search = static_cast<size_t>(4 * kTestSampleRate);
    const std::vector<size_t> cuts = segment(rec.samples, config, kTestSampleRate / 50);
    const auto gaps = test::GapsOf(rec);
    SCOPED_TRACE(std::string(c.name) + " over " + levelName(c.noiseDbfs) + "\n  cuts (s): " +
                 describeCuts(cuts) + "\n  gaps (s): " + test::DescribeSpans(gaps));

    EXPECT_GT(cuts.size(), 0u);
    size_t begin = 0;
    for (size_t cut : cuts) {
        EXPECT_GT(cut, begin);
        EXPECT_LE(cut - begin, limit) << "segment from " << seconds(begin) << " s";
        EXPECT_GE(cut - begin, limit - search) << "segment from " << seconds(begin) << " s";
        const SampleSpan window{begin + limit - search, begin + limit};
        const SampleSpan* longest = nullptr;
        size_t longestInWindow = 0;
        size_t runnerUp = 0;
        for (const SampleSpan& gap : gaps) {
            const size_t inWindow = overlap(gap, window);
            if (inWindow > longestInWindow) {
                runnerUp = longestInWindow;
                longestInWindow = inWindow;
                longest = &gap;
            } else {
                runnerUp = std::max(runnerUp, inWindow);
            }
        }
        if (longestInWindow >= static_cast<size_t>(0.3 * kTestSampleRate)) {
            const bool inGap = std::any_of(gaps.begin(), gaps.end(), [&](const SampleSpan& g) {
                return g.begin < cut && cut < g.end;
            });
            EXPECT_TRUE(inGap) << "cut at " << seconds(cut) << " s is inside a phrase";
            if (longestInWindow >= runnerUp + static_cast<size_t>(0.3 * kTestSampleRate)) {
                EXPECT_TRUE(longest->begin < cut && cut < longest->end)
                    << "cut at " << seconds(cut) << " s is not in the longest gap, "
                    << seconds(longest->begin) << "-" << seconds(longest->end) << " s";
            }
        }
        begin = cut;
    }
    EXPECT_LE(rec.samples.size() - begin, limit) << "the last segment";
}

// No pause longer than 100 ms: the cuts fall at the quietest moment instead.
constexpr double kBreathless[] = {0.05, 0.08, 0.03, 0.1, 0.06};

INSTANTIATE_TEST_SUITE_P(
    Dictations, SegmenterTableTest,
    ::testing::Values(
        SegmentCase{"gaps", {std::begin(kGaps), std::end(kGaps)}, 60, {}, 10},
        SegmentCase{"gaps", {std::begin(kGaps), std::end(kGaps)}, 60, -50, 10},
        SegmentCase{"gaps", {std::begin(kGaps), std::end(kGaps)}, 60, -40, 10},
        SegmentCase{"gaps", {std::begin(kGaps), std::end(kGaps)}, 60, -30, 10},
        SegmentCase{"long limit", {std::begin(kGaps), std::end(kGaps)}, 95, -40, 30},
        SegmentCase{"no pause", {std::begin(kBreathless), std::end(kBreathless)}, 25, {}, 10},
        SegmentCase{"no pause", {std::begin(kBreathless), std::end(kBreathless)}, 25, -40, 10}));

// A recording no longer than the limit goes whole, however the capture splits it into blocks;
// one sample more is cut once, within the search span.
TEST_F(SpeechTest, ARecordingUpToTheLimitGoesWhole) {
    const SyntheticRecording rec = MakeRecording("no pause", kBreathless, 11, -40);
    const size_t limit = 10 * kTestSampleRate;
    for (size_t length : {size_t{0}, size_t{1}, limit - 1, limit, limit + 1}) {
        const std::vector<int16_t> samples(rec.samples.begin(), rec.samples.begin() + length);
        for (size_t block : {size_t{1}, size_t{320}, std::max<size_t>(1, length)}) {
            const std::vector<size_t> cuts = segment(samples, {}, block);
            SCOPED_TRACE(std::to_string(length) + " samples in blocks of " + std::to_string(block) +
                         ", cuts (s): " + describeCuts(cuts));
            if (length <= limit) {
                EXPECT_TRUE(cuts.empty());
            } else {
                ASSERT_EQ(cuts.size(), 1u);
                EXPECT_GE(cuts[0], limit - 4 * kTestSampleRate);
                EXPECT_LE(cuts[0], limit);
            }
        }
    }
}

// The cuts depend on the audio only, not on how it arrives.
TEST_F(SpeechTest, CutsDoNotDependOnTheBlockSize) {
    const SyntheticRecording rec = MakeRecording("gaps", kGaps, 60, -40);
    const std::vector<size_t> whole = segment(rec.samples, {}, rec.samples.size());
    EXPECT_GE(whole.size(), 6u);
    for (size_t block : {1, 7, 160, 333, 4096}) {
        EXPECT_EQ(segment(rec.samples, {}, block), whole)
            << "blocks of " << block << ": " << describeCuts(segment(rec.samples, {}, block))
            << "\n whole: " << describeCuts(whole);
    }
}

// Settings a service might bring, and digital silence throughout: the segments still fit the
// limit, each holds something, and the recording is covered without overlap.
struct SettingsCase {
    const char* name;
    int64_t sampleRate;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds search;
    bool silence;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class SegmenterSettingsTest : public SpeechTest,
                              public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SegmenterSettingsTest, SegmentsFitTheLimit) {
    const SettingsCase& c = GetParam();
    SyntheticRecording rec = MakeRecording("gaps", kGaps, 25, -40);
    if (c.silence) {
        std::fill(rec.samples.begin(), rec.samples.end(), int16_t{0});
    }
    SegmenterConfig config;
    config.sampleRate = c.sampleRate;
    config.limit = c.limit;
    config.search = c.search;
    const size_t limit = static_cast<size_t>(c.sampleRate * c.limit.count() / 1000);
    const std::vector<size_t> cuts = segment(rec.samples, config, 333);
    SCOPED_TRACE(std::string(c.name) + ", cuts at samples: " + [&] {
        std::string text;
        for (size_t cut : cuts) {
            text += std::to_string(cut) + " ";
        }
        return text;
    }());
    if (limit == 0) {
        EXPECT_TRUE(cuts.empty());
        return;
    }
    size_t begin = 0;
    for (size_t cut : cuts) {
        EXPECT_GT(cut, begin);
        EXPECT_LE(cut - begin, limit);
        begin = cut;
    }
    EXPECT_LE(rec.samples.size() - begin, limit);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SegmenterSettingsTest,
    ::testing::Values(
        SettingsCase{"a rate that is no multiple of 100", 22050, std::chrono::milliseconds(1000),
                     std::chrono::milliseconds(400), false},
        SettingsCase{"search longer than the limit", 16000, std::chrono::milliseconds(500),
                     std::chrono::milliseconds(4000), false},
        SettingsCase{"a limit shorter than a frame", 16000, std::chrono::milliseconds(5),
                     std::chrono::milliseconds(5), false},
        SettingsCase{"no limit", 16000, std::chrono::milliseconds(0),
                     std::chrono::milliseconds(4000), false},
        SettingsCase{"digital silence", 16000, std::chrono::milliseconds(10000),
                     std::chrono::milliseconds(4000), true}));

}  // namespace
}  // namespace parlova
