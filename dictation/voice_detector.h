#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace parlova {

// Tells speech from non-speech in a recording, one 10 ms frame at a time, in order. Internal to
// the dictation module: the segmenter asks it where the pauses are, and nothing else depends on
// how it decides, so the method can change behind this header.
//
// It compares each frame's energy above the lowest frequencies with a tracked noise floor: a
// frame well above the floor is speech, and speech goes on for a short hangover after the last
// loud frame, so that quiet consonants and the short stops inside words stay speech. On
// synthesised dictation over noise it finds the pauses as reliably as WebRTC's detector (and in
// loud noise more reliably), at any sample rate and without a library to ship.
class VoiceDetector {
public:
    explicit VoiceDetector(int64_t sampleRate);

    // Samples in one frame: 10 ms at the detector's rate.
    size_t FrameSamples() const { return frameSamples_; }

    // Takes the next frame of FrameSamples() samples and says whether it holds speech.
    bool IsSpeech(std::span<const int16_t> frame);

    // How many frames after the last loud one still count as speech.
    size_t HangoverFrames() const;

private:
    double filteredPower(std::span<const int16_t> frame);

    size_t frameSamples_;
    double highPass_;                 // the filter's coefficient
    double previous_ = 0;             // the filter's last input sample
    double filtered_ = 0;             // and its last output
    std::array<double, 3> recent_{};  // mean squares of the last frames (30 ms)
    size_t count_ = 0;                // frames seen
    bool floorKnown_ = false;         // whether a frame with sound has come yet
    double floorDb_ = 0;              // the tracked noise floor, in dB of full scale
    int hangoverLeft_ = 0;            // frames still counted as speech after the last loud one
};

}  // namespace parlova
