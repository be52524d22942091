#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

namespace parlova {

// Records mono 16-bit samples at 16 kHz from the system's default capture device.
//
// One recorder owns the program's audio context for the whole run and, while a dictation is
// being recorded, one capture device. Use it in cycles: install LevelCallback, Start, Stop;
// Close once at the end (the destructor closes too).
//
// Threads: Start, Stop and Close may be called from different threads; they are serialised
// inside the recorder. The devices are opened and released on a thread of the recorder's own,
// so that a sound server that stops answering (a frozen PulseAudio) holds up that thread and
// never the caller for long: Stop returns within 2 s, Start within 3 s (failing with "the sound
// server does not answer" when the previous device or the new one is stuck), and Close within
// 5 s. A new device never runs beside an old one, and the context is never released under a
// device: a recorder whose device is stuck at Close is left to its thread, which frees it if the
// server ever answers. LevelCallback runs on the audio library's capture thread; it must return
// quickly and must not call back into the recorder.
class AudioRecorder {
public:
    // The audio library's state; only audio_recorder.cpp knows what it holds.
    struct Impl;

    // Made by NewAudioRecorder (or the test seams in audio_recorder_internal.h).
    explicit AudioRecorder(std::unique_ptr<Impl> impl);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Begins a new recording on a fresh capture device. When the device cannot be had, the
    // audio context is made anew once and the device tried again (a sound server that was
    // restarted leaves the old context useless). The error text is miniaudio's ("miniaudio:
    // ...") or says that the sound server does not answer. A failed Start needs no Stop.
    Error Start();

    // Ends the recording and hands over every sample captured since the last Start. Never fails;
    // before any Start (or after a failed one) the result is empty. The device is released
    // before Stop returns, unless the sound server keeps it for more than 2 s; then Stop returns
    // anyway and the device goes when the server lets it.
    std::vector<int16_t> Stop();

    // Appends to `out` the samples of the current recording from offset `from` on (counted from
    // the recording's first sample) and returns how many it appended. Lets a caller follow a
    // recording while it runs; Stop still hands over the whole recording.
    size_t CopySince(size_t from, std::vector<int16_t>& out);

    // Releases the device (if one is still held) and the context. Safe to call more than once.
    // Waits at most 5 s for a device that the sound server holds; then it leaves it, and the
    // context, to the recorder's thread, so that the program can end.
    void Close();

    // Receives the level (0..1) of each captured block, on the capture thread. Write it only
    // while no recording runs; Start takes the receiver that is set when it is called.
    std::function<void(double)> LevelCallback;

    // The rate of the samples that Stop returns.
    int64_t sampleRate = 16000;

private:
    friend struct RecorderAccess;
    // Null after Close.
    std::unique_ptr<Impl> impl_;
    // Serialises Start, Stop and Close. It lives here rather than in Impl because Close may hand
    // Impl over to the recorder's thread, which frees it later.
    std::mutex lifecycle_;
};

// Creates the recorder and its audio context on the system's default audio backends.
Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder();

// ---- The start and stop sounds --------------------------------------------------------------

// Short sounds the program makes itself to say that listening starts or stops: two notes going
// up, or going down.
enum class CueSound { Start, Stop };

// The sound's samples, mono 16-bit at `sampleRate`: about 150 ms.
std::vector<int16_t> CueSamples(CueSound sound, int sampleRate);

// Plays cue sounds on the default playback device of the sound server (PulseAudio, or PipeWire
// serving its protocol), the one the recorder uses, with an audio context and a device of its own
// made on a thread of the player's own: a sound server that stops answering holds up that thread,
// never a caller for longer than it asked. A device is open only while a sound plays. Any thread.
class CuePlayer {
public:
    CuePlayer();
    // Waits at most 1 s for a sound still playing; a thread stuck in the sound server is left
    // to end on its own.
    ~CuePlayer();
    CuePlayer(const CuePlayer&) = delete;
    CuePlayer& operator=(const CuePlayer&) = delete;

    // Plays `sound` and returns once the sound server has played it out, or at `bound` at the
    // latest, when whatever is left of the sound is dropped; at once when no playback device
    // can be had. True when it played out in time.
    bool PlayAndWait(CueSound sound, std::chrono::milliseconds bound);
    // Plays `sound` and returns at once.
    void Play(CueSound sound);
    // Why the last sound could not play; empty when it did.
    std::string Problem() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::thread thread_;
};

}  // namespace parlova
