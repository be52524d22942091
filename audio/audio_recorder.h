#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/error.h"

namespace parlova {

// Records mono 16-bit samples at 16 kHz from the system's default capture device.
//
// One recorder owns the program's audio context for the whole run and, while a dictation is
// being recorded, one capture device. Use it in cycles: install LevelCallback, Start, Stop;
// Close once at the end (the destructor closes too).
//
// Threads: Start, Stop and Close may be called from different threads. They are serialised
// inside the recorder: Start and Close wait for a Stop that is still releasing the previous
// device, so a new device never runs beside an old one and the context is never released under
// a device. LevelCallback runs on the audio library's capture thread; it must return quickly
// and must not call back into the recorder.
class AudioRecorder {
public:
    // The audio library's state; only audio_recorder.cpp knows what it holds.
    struct Impl;

    // Made by NewAudioRecorder (or the test seams in audio_recorder_internal.h).
    explicit AudioRecorder(std::unique_ptr<Impl> impl);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Begins a new recording on a fresh capture device. The error text begins with
    // "miniaudio: ". A failed Start needs no Stop.
    Error Start();

    // Ends the recording and hands over every sample captured since the last Start. Never fails;
    // before any Start (or after a failed one) the result is empty.
    std::vector<int16_t> Stop();

    // Appends to `out` the samples of the current recording from offset `from` on (counted from
    // the recording's first sample) and returns how many it appended. Lets a caller follow a
    // recording while it runs; Stop still hands over the whole recording.
    size_t CopySince(size_t from, std::vector<int16_t>& out);

    // Releases the device (if one is still held) and the context. Safe to call more than once.
    void Close();

    // Receives the level (0..1) of each captured block, on the capture thread. Write it only
    // while no recording runs.
    std::function<void(double)> LevelCallback;

    // The rate of the samples that Stop returns.
    int64_t sampleRate = 16000;

private:
    friend struct RecorderAccess;
    std::unique_ptr<Impl> impl_;
};

// Creates the recorder and its audio context on the system's default audio backends.
Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder();

}  // namespace parlova
