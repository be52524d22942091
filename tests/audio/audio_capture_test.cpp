// Real capture through miniaudio's default backends from a virtual microphone: a private
// PulseAudio daemon whose default source is fed by the test in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_recorder_internal.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/audio/signal_match.h"
#include "tests/support/audio/virtual_mic.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using testing::VirtualMic;

// A rising tone, 300 Hz to 3 kHz over half a second, whose first sample is loud: where the
// recording stops being silent is where the tone begins.
std::vector<int16_t> chirp() {
    constexpr int n = VirtualMic::kSampleRate / 2;
    constexpr double f0 = 300, f1 = 3000, amplitude = 12000;
    std::vector<int16_t> out(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / VirtualMic::kSampleRate;
        const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t);  // 0.5 s sweep
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::cos(phase)));
    }
    return out;
}

// What the level receiver has seen so far.
class LevelLog {
public:
    // With `stall`, the first loud block holds up the capture thread that long, as a busy
    // machine would.
    void install(AudioRecorder& recorder, std::chrono::milliseconds stall = 0ms) {
        recorder.LevelCallback = [this, stall](double level) {
            if (level > 0 && stall > 0ms && !stalled.exchange(true)) {
                std::this_thread::sleep_for(stall);
            }
            std::lock_guard lock(mu);
            ++blocks;
            if (level > 0) {
                ++loud;
                quietSinceLoud = 0;
                peak = std::max(peak, level);
            } else if (loud > 0) {
                ++quietSinceLoud;
            }
            changed.notify_all();
        };
    }
    // Waits for `count` blocks of any level; false after a limit that only a hang reaches.
    bool waitForBlocks(int count) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, 20s, [&] { return blocks >= count; });
    }
    // Waits until loud blocks were followed by `count` silent ones: the sound has passed.
    bool waitForSilenceAfterSound(int count) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, 20s, [&] { return loud > 0 && quietSinceLoud >= count; });
    }
    int loudBlocks() {
        std::lock_guard lock(mu);
        return loud;
    }
    double peakLevel() {
        std::lock_guard lock(mu);
        return peak;
    }

private:
    std::mutex mu;
    std::condition_variable changed;
    std::atomic<bool> stalled{false};
    int blocks = 0;
    int loud = 0;
    int quietSinceLoud = 0;
    double peak = 0;
};

class RealCapture : public ::testing::Test {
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
        // The default backend list must have found the virtual microphone's server.
        ASSERT_EQ(internal::ContextBackend(*recorder), ma_backend_pulseaudio);
    }

    void TearDown() override {
        if (recorder) {
            runWithin(20s, "Close", [&] {
                recorder->Close();
                return 0;
            });
        }
    }

    std::unique_ptr<VirtualMic> mic;
    std::unique_ptr<AudioRecorder> recorder;
};

TEST_F(RealCapture, RecordsWhatTheMicrophoneHearsSampleForSample) {
    const std::vector<int16_t> tone = chirp();
    LevelLog levels;
    levels.install(*recorder);

    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(levels.waitForBlocks(5)) << "no audio arrived from the virtual microphone";
    mic->Play(tone);
    ASSERT_TRUE(mic->WaitUntilPlayed(20s));
    ASSERT_TRUE(levels.waitForSilenceAfterSound(5)) << "the tone never came through";
    const std::vector<int16_t> samples = runWithin(20s, "Stop", [&] { return recorder->Stop(); });

    // Silence until the tone, the tone exactly, then silence again.
    const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s; });
    ASSERT_NE(first, samples.end()) << "the recording is silent";
    const auto offset = static_cast<size_t>(first - samples.begin());
    ASSERT_GE(samples.size(), offset + tone.size()) << "the recording ends inside the tone";
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), first)) << "tone starts at " << offset;
    EXPECT_TRUE(std::all_of(first + static_cast<ptrdiff_t>(tone.size()), samples.end(),
                            [](int16_t s) { return s == 0; }));

    // The tone's RMS is about 8500, so the meter reads high while it lasts.
    EXPECT_GT(levels.loudBlocks(), 0);
    EXPECT_GT(levels.peakLevel(), 0.5);
    EXPECT_LE(levels.peakLevel(), 1.0);
}

TEST_F(RealCapture, SecondRecordingHoldsOnlyWhatCameAfterItsStart) {
    const std::vector<int16_t> tone = chirp();
    LevelLog first;
    first.install(*recorder);
    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(first.waitForBlocks(5));
    mic->Play(tone);
    ASSERT_TRUE(mic->WaitUntilPlayed(20s));
    ASSERT_TRUE(first.waitForSilenceAfterSound(5));
    const std::vector<int16_t> loud = runWithin(20s, "Stop", [&] { return recorder->Stop(); });
    EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](int16_t s) { return s != 0; }));

    LevelLog second;
    second.install(*recorder);
    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(second.waitForBlocks(20));
    const std::vector<int16_t> quiet = runWithin(20s, "Stop", [&] { return recorder->Stop(); });
    EXPECT_FALSE(quiet.empty());
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t s) { return s == 0; }));
}

// A busy machine starves the sound server, which then passes on a burst of what its source
// gathered meanwhile. With the library's 75 ms capture buffer the server dropped most of such a
// burst; the recorder's buffer takes it whole. Holding the server still for 400 ms (the
// microphone's fifo keeps what is played meanwhile) makes the same burst every time.
TEST_F(RealCapture, LosesNothingWhenTheSoundServerFallsBehind) {
    const std::vector<int16_t> noise = testing::NoiseSignal(VirtualMic::kSampleRate * 2, 1);
    LevelLog levels;
    levels.install(*recorder);

    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(levels.waitForBlocks(5)) << "no audio arrived from the virtual microphone";
    mic->Play(noise);
    std::this_thread::sleep_for(500ms);
    mic->FreezeServer();
    std::this_thread::sleep_for(400ms);
    mic->ThawServer();
    ASSERT_TRUE(mic->WaitUntilPlayed(20s));
    ASSERT_TRUE(levels.waitForSilenceAfterSound(5)) << "the signal never came through";
    const std::vector<int16_t> samples = runWithin(20s, "Stop", [&] { return recorder->Stop(); });

    const testing::SignalMatch match = testing::MatchSignal(samples, noise);
    EXPECT_EQ(match.Lost(), 0) << match.Describe();
    EXPECT_EQ(match.foreign, 0) << match.Describe();
}

// The capture thread itself held up for 600 ms (a busy machine, a slow level receiver) finds
// what arrived meanwhile still waiting for it.
TEST_F(RealCapture, LosesNothingWhileTheCaptureThreadIsHeldUp) {
    const std::vector<int16_t> noise = testing::NoiseSignal(VirtualMic::kSampleRate * 3 / 2, 2);
    LevelLog levels;
    levels.install(*recorder, 600ms);

    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(levels.waitForBlocks(5)) << "no audio arrived from the virtual microphone";
    mic->Play(noise);
    ASSERT_TRUE(mic->WaitUntilPlayed(20s));
    ASSERT_TRUE(levels.waitForSilenceAfterSound(5)) << "the signal never came through";
    const std::vector<int16_t> samples = runWithin(20s, "Stop", [&] { return recorder->Stop(); });

    const testing::SignalMatch match = testing::MatchSignal(samples, noise);
    EXPECT_EQ(match.Lost(), 0) << match.Describe();
    EXPECT_EQ(match.foreign, 0) << match.Describe();
}

// A source that stops delivering (a stalled driver, an unplugged device) leaves the capture
// thread waiting for data; Stop and Close must still return.
TEST_F(RealCapture, StopAndCloseReturnWhenTheSourceGoesQuiet) {
    LevelLog levels;
    levels.install(*recorder);
    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(levels.waitForBlocks(5));
    mic->PauseDelivery();
    // Let the capture thread use up what was buffered and settle into waiting.
    std::this_thread::sleep_for(500ms);
    const std::vector<int16_t> samples = runWithin(20s, "Stop", [&] { return recorder->Stop(); });
    EXPECT_FALSE(samples.empty());

    // A recording that starts on a quiet source and is closed without a Stop. The Start above
    // succeeding shows that the quiet device was released; Close must release this one too,
    // not leave it behind.
    ASSERT_FALSE(recorder->Start());
    std::this_thread::sleep_for(500ms);
    runWithin(20s, "Close", [&] {
        recorder->Close();
        return 0;
    });
    EXPECT_EQ(internal::AbandonedRecorders(), 0);
}

}  // namespace
}  // namespace parlova
