#pragma once

// A virtual microphone for tests on machines without a sound card: a private PulseAudio daemon
// whose default source reads a fifo, fed from a thread of its own in real time.
//
//     if (!VirtualMic::PulseAudioInstalled()) GTEST_SKIP() << VirtualMic::kNotInstalled;
//     auto [mic, err] = VirtualMic::Start();
//     ASSERT_FALSE(err) << err.message;
//     mic->Play(samples);                 // 16 kHz mono; silence before and after
//     mic->WaitUntilPlayed(std::chrono::seconds(10));
//
// Each VirtualMic has its own daemon in a fresh temporary folder (its own HOME, runtime and
// state folders), so test programs that run in parallel never meet. While it lives, this
// process's PULSE_SERVER points at its daemon; anything that opens the default capture device
// afterwards (miniaudio's PulseAudio backend) records from it. Make and destroy it on the main
// thread, before other threads read the environment; the daemon is tied to the thread that
// made it and is killed if that thread dies without cleaning up.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/error.h"

namespace parlova::testing {

class VirtualMic {
public:
    // The sample format of the microphone.
    static constexpr int kSampleRate = 16000;
    // Samples are written in chunks of this length, paced by the clock.
    static constexpr int kChunkSamples = kSampleRate / 50;  // 20 ms

    // A skip message for tests that need the daemon where it is missing.
    static constexpr const char* kNotInstalled =
        "pulseaudio is not installed (scripts/setup installs it); real capture is not tested";

    // Whether a `pulseaudio` executable is on PATH.
    static bool PulseAudioInstalled();

    // Starts the daemon, waits until its socket accepts connections and the fifo has a reader,
    // sets PULSE_SERVER for this process and starts writing silence. The error tells what went
    // wrong, with the end of the daemon's log.
    static Result<std::unique_ptr<VirtualMic>> Start();

    // Stops the writer, shuts the daemon down, restores PULSE_SERVER and removes the folder.
    ~VirtualMic();
    VirtualMic(const VirtualMic&) = delete;
    VirtualMic& operator=(const VirtualMic&) = delete;

    // Queues 16 kHz mono samples behind those still queued. The writer sends them at the pace of
    // a real microphone and goes back to silence when they run out.
    void Play(std::span<const int16_t> samples);

    // Waits until every queued sample has been written to the fifo. False on timeout, or when
    // the fifo broke (the daemon is gone; DaemonLog may tell why).
    bool WaitUntilPlayed(std::chrono::milliseconds timeout);

    // Stops writing altogether (the fifo stays open), so the source stops delivering, like a
    // microphone whose driver has stalled; ResumeDelivery goes back to writing in real time.
    void PauseDelivery();
    void ResumeDelivery();

    // Freezes the sound server (SIGSTOP) and thaws it (SIGCONT): a server that stops answering
    // without going away. Destroying the microphone thaws it first.
    void FreezeServer();
    void ThawServer();

    // Kills the sound server and starts a new one on the same socket, with a fresh microphone
    // that reads the same fifo: a PulseAudio that crashed and was started again. Samples still
    // queued are played by the new one.
    Error RestartServer();

    // Samples written to the fifo so far, silence included.
    int64_t SamplesWritten() const;

    // What PULSE_SERVER is set to, e.g. "unix:/tmp/parlova-vmic-Ab12Cd/pulse.sock".
    const std::string& ServerAddress() const;

    // The daemon's log so far, for failure messages.
    std::string DaemonLog() const;

private:
    struct State;
    explicit VirtualMic(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace parlova::testing
