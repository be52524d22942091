#include "tests/dictation/synthetic_speech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace parlova::test {

namespace {

// Ordinary office sentences without commas, so that espeak-ng makes no pause inside a phrase.
constexpr const char* kPhrases[] = {
    "Dobrý den posílám vám zprávu o včerejší schůzce",
    "Na zítřejší poradu přinesu všechny podklady",
    "Prosím zkontrolujte rozpočet na příští čtvrtletí",
    "Děkuji za rychlou odpověď",
    "Nový projekt začne hned po prázdninách",
    "Ve středu odpoledne budu mimo kancelář",
    "Pošlete mi prosím aktualizovanou verzi smlouvy",
    "Uvidíme se v pondělí ráno",
};

bool readRaw(const std::filesystem::path& path, std::vector<int16_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    return !out.empty();
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

SpeechMaterial makeMaterial() {
    SpeechMaterial material;
    char pattern[] = "/tmp/parlova-speech-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        material.error = "cannot make a temporary folder";
        return material;
    }
    const std::filesystem::path dir = pattern;
    // Raw 16 kHz mono s16le; 3 dB of headroom, since espeak-ng's loudest samples touch full
    // scale and the resampler would clip them; the silence effects trim what precedes the first
    // and follows the last sound, so that a phrase's length is its speech.
    const std::string rawOut = " -r 16000 -c 1 -b 16 -e signed-integer -t raw ";
    for (size_t i = 0; i < std::size(kPhrases) && material.error.empty(); ++i) {
        const auto wav = dir / ("phrase" + std::to_string(i) + ".wav");
        const auto raw = dir / ("phrase" + std::to_string(i) + ".raw");
        const std::string speak = "espeak-ng -v cs -w '" + wav.string() + "' '" + kPhrases[i] + "'";
        const std::string convert = "sox -R '" + wav.string() + "'" + rawOut + "'" + raw.string() +
                                    "' gain -3 silence 1 0.005 -60d reverse silence 1 0.005 -60d"
                                    " reverse";
        std::vector<int16_t> samples;
        if (!run(speak) || !run(convert) || !readRaw(raw, samples)) {
            material.error = "could not make phrase " + std::to_string(i) +
                             " with espeak-ng and sox (scripts/setup installs them): " + speak;
            break;
        }
        material.phrases.push_back(std::move(samples));
    }
    const auto pink = dir / "pink.raw";
    if (material.error.empty() &&
        (!run("sox -R -n" + rawOut + "'" + pink.string() + "' synth 70 pinknoise vol 0.3") ||
         !readRaw(pink, material.pinkNoise))) {
        material.error = "could not make pink noise with sox";
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return material;
}

}  // namespace

const SpeechMaterial& Material() {
    static const SpeechMaterial material = makeMaterial();
    return material;
}

SyntheticRecording MakeRecording(const std::string& name, std::span<const double> gapsSeconds,
                                 double seconds, std::optional<double> noiseDbfs) {
    const SpeechMaterial& material = Material();
    SyntheticRecording rec;
    rec.name = name;
    const auto total = static_cast<size_t>(seconds * kTestSampleRate);
    rec.samples.reserve(total);
    size_t phrase = 0;
    size_t gap = 0;
    while (rec.samples.size() < total && !material.phrases.empty()) {
        const auto& words = material.phrases[phrase++ % material.phrases.size()];
        const size_t take = std::min(words.size(), total - rec.samples.size());
        rec.phrases.push_back({rec.samples.size(), rec.samples.size() + take});
        rec.samples.insert(rec.samples.end(), words.begin(), words.begin() + take);
        const double gapSeconds = gapsSeconds.empty() ? 0 : gapsSeconds[gap++ % gapsSeconds.size()];
        const size_t pause =
            std::min(static_cast<size_t>(gapSeconds * kTestSampleRate), total - rec.samples.size());
        rec.samples.insert(rec.samples.end(), pause, 0);
    }
    if (noiseDbfs && !material.pinkNoise.empty()) {
        double sum = 0;
        for (int16_t s : material.pinkNoise) {
            sum += static_cast<double>(s) * s;
        }
        const double rms = std::sqrt(sum / static_cast<double>(material.pinkNoise.size()));
        const double gain = 32768.0 * std::pow(10.0, *noiseDbfs / 20.0) / rms;
        for (size_t i = 0; i < rec.samples.size(); ++i) {
            const double noise = gain * material.pinkNoise[i % material.pinkNoise.size()];
            const double mixed = std::round(rec.samples[i] + noise);
            rec.samples[i] = static_cast<int16_t>(std::clamp(mixed, -32768.0, 32767.0));
        }
    }
    return rec;
}

std::vector<SampleSpan> GapsOf(const SyntheticRecording& recording) {
    std::vector<SampleSpan> gaps;
    const auto& phrases = recording.phrases;
    for (size_t i = 0; i + 1 < phrases.size(); ++i) {
        if (phrases[i + 1].begin > phrases[i].end) {
            gaps.push_back({phrases[i].end, phrases[i + 1].begin});
        }
    }
    return gaps;
}

DetectorScore ScoreDetector(const SyntheticRecording& recording, size_t frameSamples,
                            const std::function<bool(std::span<const int16_t>)>& isSpeech) {
    DetectorScore score;
    const size_t frame = std::max<size_t>(1, frameSamples);
    std::vector<bool> found;
    size_t agree = 0;
    size_t phrase = 0;
    for (size_t at = 0; at + frame <= recording.samples.size(); at += frame) {
        const size_t middle = at + frame / 2;
        while (phrase < recording.phrases.size() && recording.phrases[phrase].end <= middle) {
            ++phrase;
        }
        const bool truth =
            phrase < recording.phrases.size() && recording.phrases[phrase].begin <= middle;
        found.push_back(isSpeech({recording.samples.data() + at, frame}));
        agree += found.back() == truth ? 1 : 0;
    }
    score.agreement =
        found.empty() ? 0 : static_cast<double>(agree) / static_cast<double>(found.size());
    const auto gaps = GapsOf(recording);
    score.gaps = gaps.size();
    for (const SampleSpan& gap : gaps) {
        size_t quiet = 0;
        for (size_t i = gap.begin / frame; i < std::min(found.size(), gap.end / frame); ++i) {
            quiet += found[i] ? 0 : 1;
        }
        if (quiet * frame < kTestSampleRate / 10) {
            score.missedGaps.push_back(gap);
        }
    }
    return score;
}

std::string DescribeSpans(std::span<const SampleSpan> spans) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    for (const SampleSpan& p : spans) {
        out << static_cast<double>(p.begin) / kTestSampleRate << '-'
            << static_cast<double>(p.end) / kTestSampleRate << ' ';
    }
    return out.str();
}

}  // namespace parlova::test
