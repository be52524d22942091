// A sound server that stops answering or goes away: no recorder operation may hang for it, the
// program must be able to end, and a server that was started again must be found again. The
// scripted backend holds a device's release on cue; the rest runs against a private PulseAudio
// daemon that the tests freeze (SIGSTOP), thaw and restart.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_recorder_internal.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/audio/scripted_backend.h"
#include "tests/support/audio/signal_match.h"
#include "tests/support/audio/virtual_mic.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedBackend;
using testing::VirtualMic;

const char* const kNoAnswer = "the sound server does not answer";

// Waits until `done` holds; false after a limit that only a hang reaches.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void feed(AudioRecorder& recorder, std::vector<int16_t> samples) {
    ma_device device{};
    device.pUserData = &recorder;
    internal::DataCallback(&device, nullptr, samples.data(),
                           static_cast<ma_uint32>(samples.size()));
}

void closeWithin(AudioRecorder& recorder) {
    runWithin(30s, "Close", [&] {
        recorder.Close();
        return 0;
    });
}

// A device whose release never ends (the scripted backend holds it) delays each operation only
// for its bound: Stop still hands over the recording, Start says the server does not answer,
// and everything works again once the release is over.
TEST(StuckDevice, DelaysNoOperationForeverAndIsUsableOnceReleased) {
    ScriptedBackend backend;
    auto [recorder, err] =
        internal::NewAudioRecorderOn(ScriptedBackend::Backends(), backend.ContextConfig());
    ASSERT_FALSE(err) << err.message;
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, {1, 2, 3});

    backend.HoldUninit();
    EXPECT_EQ(runWithin(30s, "Stop", [&] { return recorder->Stop(); }),
              (std::vector<int16_t>{1, 2, 3}));
    backend.WaitUntilUninitBlocked();
    Error started = runWithin(30s, "Start", [&] { return recorder->Start(); });
    EXPECT_NE(started.message.find(kNoAnswer), std::string::npos) << started.message;
    EXPECT_EQ(backend.LiveDevices(), 1);  // the stuck one; no second device beside it

    backend.ReleaseUninit();
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, {4, 5});
    EXPECT_EQ(recorder->Stop(), (std::vector<int16_t>{4, 5}));
    closeWithin(*recorder);
    EXPECT_EQ(backend.LiveDevices(), 0);
    EXPECT_EQ(backend.Events().back(), "context-uninit");
}

// At exit a stuck device must not keep the program alive: Close gives up on it, and the
// recorder's thread releases the device and then the context (never the other way round) if
// the server ever answers.
TEST(StuckDevice, CloseLeavesItBehindAndItsThreadCleansUpLater) {
    ScriptedBackend backend;
    {
        auto [recorder, err] =
            internal::NewAudioRecorderOn(ScriptedBackend::Backends(), backend.ContextConfig());
        ASSERT_FALSE(err) << err.message;
        ASSERT_FALSE(recorder->Start());
        backend.HoldUninit();
        closeWithin(*recorder);
        EXPECT_EQ(internal::AbandonedRecorders(), 1);
        EXPECT_TRUE(recorder->Start());  // closed: nothing to start, nothing to wait for
        EXPECT_TRUE(recorder->Stop().empty());
    }  // the recorder object goes; what it left behind stays with its thread

    backend.WaitUntilUninitBlocked();
    EXPECT_EQ(backend.Events().back(), "device-stop");
    backend.ReleaseUninit();
    ASSERT_TRUE(eventually([] { return internal::AbandonedRecorders() == 0; }));
    const std::vector<std::string> events = backend.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "device-uninit");
    EXPECT_EQ(events.back(), "context-uninit");
}

// Half a second of the noise that MatchSignal recognises.
std::vector<int16_t> noiseBurst() {
    return testing::NoiseSignal(VirtualMic::kSampleRate / 2, 7);
}

// Whether the recording holds the sound, sample for sample, allowing for a few pieces lost when
// the loaded machine kept the microphone's feeder from running. A device opened with the wrong
// sample format (what a stale connection to a restarted server gave) holds none of it.
bool holds(const std::vector<int16_t>& recording, const std::vector<int16_t>& sound) {
    const testing::SignalMatch match = testing::MatchSignal(recording, sound);
    return match.arrived * 10 >= match.fed * 9;
}

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualMic::PulseAudioInstalled()) {
            GTEST_SKIP() << VirtualMic::kNotInstalled;
        }
        auto [started, err] = VirtualMic::Start();
        ASSERT_FALSE(err) << err.message;
        mic = std::move(started);
        auto [made, madeErr] = NewAudioRecorder();
        ASSERT_FALSE(madeErr) << madeErr.message;
        recorder = std::move(made);
        ASSERT_EQ(internal::ContextBackend(*recorder), ma_backend_pulseaudio);
    }

    void TearDown() override {
        if (mic) {
            mic->ThawServer();
        }
        if (recorder) {
            closeWithin(*recorder);
        }
        // Whatever a Close left behind is released once the server answers again.
        EXPECT_TRUE(eventually([] { return internal::AbandonedRecorders() == 0; }));
    }

    // Starts a recording, plays the sound into it, and returns the recording once the sound
    // has come through.
    std::vector<int16_t> recordSound(const std::vector<int16_t>& sound) {
        Error started = recorder->Start();
        EXPECT_FALSE(started) << started.message;
        if (started) {
            return {};
        }
        mic->Play(sound);
        EXPECT_TRUE(mic->WaitUntilPlayed(30s));
        std::vector<int16_t> seen;
        EXPECT_TRUE(eventually([&] {
            recorder->CopySince(seen.size(), seen);
            return holds(seen, sound);
        })) << "the sound never came through";
        return runWithin(30s, "Stop", [&] { return recorder->Stop(); });
    }

    std::unique_ptr<VirtualMic> mic;
    std::unique_ptr<AudioRecorder> recorder;
};

// Killed and started again, during a recording and between two: the recording keeps what was
// captured, and the next Start finds the new server (before, every Start failed with
// "miniaudio: Unknown error" until the program was restarted).
TEST_F(SoundServer, ARestartedServerIsFoundAgain) {
    const std::vector<int16_t> sound = noiseBurst();
    EXPECT_TRUE(holds(recordSound(sound), sound));

    Error restarted = mic->RestartServer();
    ASSERT_FALSE(restarted) << restarted.message;
    EXPECT_TRUE(holds(recordSound(sound), sound)) << "the restarted server was not found";

    ASSERT_FALSE(recorder->Start());
    mic->Play(sound);
    ASSERT_TRUE(mic->WaitUntilPlayed(30s));
    std::vector<int16_t> seen;
    ASSERT_TRUE(eventually([&] {
        recorder->CopySince(seen.size(), seen);
        return holds(seen, sound);
    }));
    restarted = mic->RestartServer();
    ASSERT_FALSE(restarted) << restarted.message;
    EXPECT_TRUE(holds(runWithin(30s, "Stop", [&] { return recorder->Stop(); }), sound));
    EXPECT_TRUE(holds(recordSound(sound), sound));
}

// Frozen while recording: Stop hands over the recording, Start reports that the server does
// not answer instead of waiting for it, and once the server thaws recording works again.
TEST_F(SoundServer, AServerFrozenWhileRecordingHoldsNothingUp) {
    const std::vector<int16_t> sound = noiseBurst();
    ASSERT_FALSE(recorder->Start());
    mic->Play(sound);
    ASSERT_TRUE(mic->WaitUntilPlayed(30s));
    std::vector<int16_t> seen;
    ASSERT_TRUE(eventually([&] {
        recorder->CopySince(seen.size(), seen);
        return holds(seen, sound);
    }));

    mic->FreezeServer();
    EXPECT_TRUE(holds(runWithin(30s, "Stop", [&] { return recorder->Stop(); }), sound));
    Error started = runWithin(30s, "Start", [&] { return recorder->Start(); });
    EXPECT_NE(started.message.find(kNoAnswer), std::string::npos) << started.message;

    mic->ThawServer();
    EXPECT_TRUE(holds(recordSound(sound), sound));
}

// Frozen before Listen: opening the device gets no answer, Start says so, and the device that
// the server opens once it thaws is not left running.
TEST_F(SoundServer, AStartOnAFrozenServerFailsAndRecoversOnceItThaws) {
    mic->FreezeServer();
    Error started = runWithin(30s, "Start", [&] { return recorder->Start(); });
    EXPECT_NE(started.message.find(kNoAnswer), std::string::npos) << started.message;
    mic->ThawServer();
    const std::vector<int16_t> sound = noiseBurst();
    EXPECT_TRUE(holds(recordSound(sound), sound));
}

// Frozen at exit: Close returns (within 5 s), leaving the device to the recorder's thread,
// which lets it go when the server thaws (TearDown checks that).
TEST_F(SoundServer, CloseReturnsWhileTheServerIsFrozen) {
    ASSERT_FALSE(recorder->Start());
    std::this_thread::sleep_for(200ms);
    mic->FreezeServer();
    closeWithin(*recorder);
    EXPECT_EQ(internal::AbandonedRecorders(), 1);
}

}  // namespace
}  // namespace parlova
