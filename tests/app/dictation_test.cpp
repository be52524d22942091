// Dictation end to end, as a user does it: the real recorder captures from a PulseAudio virtual
// microphone while the window is driven with clicks.

#include <QClipboard>
#include <cmath>
#include <vector>

#include "tests/app/window_harness.h"
#include "tests/support/audio/virtual_mic.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;

// A square wave: every block of it has the same root mean square, the amplitude, so the level
// the recorder reports is known exactly (amplitude / 10000).
std::vector<int16_t> SquareWave(int16_t amplitude, double seconds, int periodSamples = 160) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * VirtualMic::kSampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i / (periodSamples / 2)) % 2 ? -amplitude : amplitude;
    }
    return samples;
}

class Dictation : public WindowTest {
protected:
    void SetUp() override {
        if (!VirtualMic::PulseAudioInstalled()) {
            GTEST_SKIP() << VirtualMic::kNotInstalled;
        }
        auto [mic, err] = VirtualMic::Start();
        ASSERT_FALSE(err) << err.message;
        mic_ = std::move(mic);
        auto recorder = MakeRecorder(NewAudioRecorder);
        ASSERT_NE(recorder, nullptr);
        Open(std::move(recorder));
    }
    void TearDown() override {
        WindowTest::TearDown();  // the recorder is closed before its sound server goes
        mic_.reset();
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }

    std::unique_ptr<VirtualMic> mic_;
};

// The bar is the level times the meter's width, 20 high, handed over from the capture thread.
TEST_F(Dictation, LevelMeterFollowsTheMicrophone) {
    Click(gui().ListenBtn);
    ASSERT_TRUE(gui().State->IsListening) << Str(Text());
    ASSERT_TRUE(MeterShown());
    const int meterWidth = gui().VisualizerContainer->width();
    ASSERT_GT(meterWidth, 100);

    mic_->Play(SquareWave(5000, 2.0));
    const int half = static_cast<int>(std::lround(0.5 * meterWidth));
    EXPECT_TRUE(WaitFor([&] { return gui().VisualizerBar->width() == half; }))
        << "bar " << gui().VisualizerBar->width() << ", want " << half;
    EXPECT_EQ(gui().VisualizerBar->height(), 20);
    // Back to silence: the bar empties.
    ASSERT_TRUE(mic_->WaitUntilPlayed(10s));
    EXPECT_TRUE(WaitFor([&] { return gui().VisualizerBar->width() == 0; }));

    Click(gui().ListenBtn);
    EXPECT_FALSE(MeterShown());
    EXPECT_FALSE(gui().State->IsListening);
}

}  // namespace
}  // namespace parlova::testing
