#include "dictation/segmenter.h"

#include <algorithm>

#include "dictation/voice_detector.h"

namespace parlova {

namespace {

// Where nobody paused, the cut goes into the quietest stretch of this length: the gap between
// two words, or at worst a quiet consonant.
constexpr std::chrono::milliseconds kQuietSpan{30};
// A run of non-speech shorter than this is the detector wavering inside a word, not a pause.
constexpr size_t kShortestPauseFrames = 3;

size_t samplesIn(int64_t sampleRate, std::chrono::milliseconds span) {
    if (sampleRate <= 0 || span.count() <= 0) {
        return 0;
    }
    return static_cast<size_t>(sampleRate * span.count() / 1000);
}

float meanSquare(std::span<const int16_t> frame) {
    double sum = 0;
    for (int16_t s : frame) {
        sum += static_cast<double>(s) * s;
    }
    return frame.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(frame.size()));
}

}  // namespace

Segmenter::Segmenter(SegmenterConfig config)
    : config_(config),
      detector_(std::make_unique<VoiceDetector>(config.sampleRate)),
      frameSamples_(detector_->FrameSamples()),
      limit_(samplesIn(config.sampleRate, config.limit)),
      search_(std::min(limit_, samplesIn(config.sampleRate, config.search))) {
    partial_.reserve(frameSamples_);
}

Segmenter::~Segmenter() = default;

std::vector<size_t> Segmenter::Push(std::span<const int16_t> samples) {
    std::vector<size_t> cuts;
    while (!samples.empty()) {
        // The open segment is full and there is more: it is cut now, on exactly the audio it may
        // hold. Waiting for a sample beyond the limit means that a recording of exactly the limit
        // still goes whole.
        if (limit_ > 0 && fed_ - cut_ == limit_) {
            cut_ = chooseCut();
            cuts.push_back(cut_);
            // Frames that end by the cut belong to the segment just handed out; the one the cut
            // falls into stays, as the start of the next segment's history.
            while (!frames_.empty() && frameBegin(0) + frameSamples_ <= cut_) {
                frames_.pop_front();
                ++firstFrame_;
            }
        }
        size_t take = std::min(samples.size(), frameSamples_ - partial_.size());
        if (limit_ > 0) {
            take = std::min(take, cut_ + limit_ - fed_);
        }
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + take);
        samples = samples.subspan(take);
        fed_ += take;
        if (partial_.size() == frameSamples_) {
            takeFrame();
        }
    }
    return cuts;
}

void Segmenter::takeFrame() {
    // Without a limit nothing is ever cut, and nothing needs keeping.
    if (limit_ > 0) {
        frames_.push_back({meanSquare(partial_), detector_->IsSpeech(partial_)});
    }
    partial_.clear();
}

size_t Segmenter::chooseCut() const {
    const size_t end = fed_;  // the open segment holds exactly the limit
    const size_t start = end - search_;
    // The frames that lie wholly within the search span.
    size_t first = 0;
    while (first < frames_.size() && frameBegin(first) < start) {
        ++first;
    }
    size_t last = frames_.size();
    while (last > first && frameBegin(last - 1) + frameSamples_ > end) {
        --last;
    }

    // The longest pause; of pauses of equal length the latest, which keeps the segment long. The
    // detector holds speech for a while after the last loud frame, so a pause that follows speech
    // began that much before the detector says: counted from there, the cut lands in the middle
    // of the silence itself.
    const size_t hangover = detector_->HangoverFrames();
    size_t bestStart = 0;
    size_t bestLength = 0;
    size_t run = 0;
    for (size_t i = first; i < last; ++i) {
        run = frames_[i].speech ? 0 : run + 1;
        if (run == 0) {
            continue;
        }
        const size_t runStart = i + 1 - run;
        const size_t pauseStart = runStart - std::min(hangover, runStart - first);
        const size_t length = i + 1 - pauseStart;
        if (run >= kShortestPauseFrames && length >= bestLength) {
            bestLength = length;
            bestStart = pauseStart;
        }
    }
    size_t cut = end;
    if (bestLength > 0) {
        cut = (frameBegin(bestStart) + frameBegin(bestStart + bestLength)) / 2;
    } else {
        const size_t quietFrames = std::max<size_t>(
            1, samplesIn(config_.sampleRate, kQuietSpan) / std::max<size_t>(1, frameSamples_));
        double quietest = -1;
        for (size_t i = first; i + quietFrames <= last; ++i) {
            double power = 0;
            for (size_t k = 0; k < quietFrames; ++k) {
                power += frames_[i + k].power;
            }
            if (quietest < 0 || power <= quietest) {
                quietest = power;
                cut = frameBegin(i) + quietFrames * frameSamples_ / 2;
            }
        }
    }
    // A segment always holds something, so the recording moves on even with odd settings.
    return cut > cut_ ? cut : end;
}

}  // namespace parlova
