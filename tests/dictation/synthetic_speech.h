#pragma once

// Recordings with known speech timing for the dictation tests and benchmarks: Czech phrases
// spoken by espeak-ng, resampled by sox to 16 kHz mono, laid end to end with chosen gaps, over
// digital silence or pink noise of a chosen level.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parlova::test {

// A stretch of a recording, in samples: [begin, end).
struct SampleSpan {
    size_t begin = 0;
    size_t end = 0;
};

struct SyntheticRecording {
    std::string name;
    std::vector<int16_t> samples;
    std::vector<SampleSpan> phrases;  // where the speech is, in order; the rest is gap
};

// The raw material, made once per program in a temporary folder that is removed at exit.
struct SpeechMaterial {
    std::string error;  // why the material could not be made; empty when it was
    std::vector<std::vector<int16_t>> phrases;  // each trimmed to its first and last sound
    std::vector<int16_t> pinkNoise;             // 70 s of it, at an arbitrary level
};

constexpr int64_t kTestSampleRate = 16000;

const SpeechMaterial& Material();

// Speaks the phrases in turn (starting again when they run out), each followed by the next gap
// of `gapsSeconds` (cycling), until `seconds` are filled; the last phrase may be cut short. With
// `noiseDbfs` the whole recording is laid over pink noise whose RMS is that many dB below full
// scale; without it the gaps are digital silence.
SyntheticRecording MakeRecording(const std::string& name, std::span<const double> gapsSeconds,
                                 double seconds, std::optional<double> noiseDbfs);

// The gaps between the phrases of a recording.
std::vector<SampleSpan> GapsOf(const SyntheticRecording& recording);

// How well a voice detector's verdicts match a recording's known timing.
struct DetectorScore {
    double agreement =
        0;            // share of frames whose verdict matches (a frame is judged by its middle)
    size_t gaps = 0;  // gaps between phrases
    std::vector<SampleSpan> missedGaps;  // those without 100 ms of non-speech in them
};

// Feeds a recording to a detector frame by frame, in order, and scores its verdicts.
DetectorScore ScoreDetector(const SyntheticRecording& recording, size_t frameSamples,
                            const std::function<bool(std::span<const int16_t>)>& isSpeech);

// "1.23-4.56 7.00-9.10 ...": stretches of a recording in seconds, for failure messages.
std::string DescribeSpans(std::span<const SampleSpan> spans);

}  // namespace parlova::test
