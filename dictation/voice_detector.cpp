#include "dictation/voice_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace parlova {

namespace {

// Digital silence has no level in decibels; it counts as this quiet.
constexpr double kSilenceDb = -100.0;
// How far above the noise floor the level must rise to be speech. Small, because speech only
// 7 dB louder than the room must still be found; the hangover and the smoothing keep the noise's
// own peaks from passing it.
constexpr double kMarginDb = 5.0;
// Nothing quieter than this is speech, however low the floor: over digital silence the floor is
// the silence itself, and the faint tail of a word would otherwise count as speech too.
constexpr double kQuietestSpeechDb = -60.0;
// Frames quieter than this carry no sound at all (16-bit digital silence and dither).
constexpr double kNoSignalDb = -90.0;
// The floor follows a quieter background within a fraction of a second, and a louder one slowly
// (1 dB per second), so that a long stretch of speech does not become the new floor, while a fan
// switched on does in time.
constexpr double kFloorFall = 0.1;
constexpr double kFloorRiseDb = 0.01;
// Speech lasts this many frames (120 ms) past the last loud frame.
constexpr size_t kHangoverFrames = 12;
// The level is taken above this frequency: below it there is little of speech but much of what
// surrounds it (hum, rumble, a fan, a DC offset), and the pauses stand out more without it.
constexpr double kHighPassHz = 200.0;

double toDb(double meanSquareValue) {
    constexpr double kFullScale = 32768.0 * 32768.0;
    const double ratio = meanSquareValue / kFullScale;
    return ratio > 0 ? std::max(kSilenceDb, 10.0 * std::log10(ratio)) : kSilenceDb;
}

}  // namespace

VoiceDetector::VoiceDetector(int64_t sampleRate)
    : frameSamples_(static_cast<size_t>(std::max<int64_t>(1, sampleRate / 100))),
      highPass_(sampleRate > 0 ? std::exp(-2.0 * std::numbers::pi * kHighPassHz /
                                          static_cast<double>(sampleRate))
                               : 0.0) {}

// The mean square of the frame after a first-order high-pass filter, whose state runs on from
// frame to frame.
double VoiceDetector::filteredPower(std::span<const int16_t> frame) {
    double sum = 0;
    for (int16_t s : frame) {
        filtered_ = highPass_ * (filtered_ + s - previous_);
        previous_ = s;
        sum += filtered_ * filtered_;
    }
    return frame.empty() ? 0.0 : sum / static_cast<double>(frame.size());
}

size_t VoiceDetector::HangoverFrames() const {
    return kHangoverFrames;
}

bool VoiceDetector::IsSpeech(std::span<const int16_t> frame) {
    // The level is the mean over the last few frames: it steadies the level of noise without
    // blurring the edges of words, and forgets a word's loudness as soon as it has passed.
    recent_[count_ % recent_.size()] = filteredPower(frame);
    ++count_;
    const size_t held = std::min(count_, recent_.size());
    double sum = 0;
    for (size_t i = 0; i < held; ++i) {
        sum += recent_[i];
    }
    const double level = toDb(sum / static_cast<double>(held));

    // Digital silence says nothing about the room: a device starting up or muted delivers it, and
    // a floor that learnt it would take a minute to climb back to the real background.
    if (level > kNoSignalDb) {
        if (!floorKnown_) {
            floorKnown_ = true;
            floorDb_ = level;
        } else if (level < floorDb_) {
            floorDb_ += kFloorFall * (level - floorDb_);
        } else {
            floorDb_ += std::min(kFloorRiseDb, level - floorDb_);
        }
    }

    if (level > std::max(floorDb_ + kMarginDb, kQuietestSpeechDb)) {
        hangoverLeft_ = static_cast<int>(kHangoverFrames);
        return true;
    }
    if (hangoverLeft_ > 0) {
        --hangoverLeft_;
        return true;
    }
    return false;
}

}  // namespace parlova
