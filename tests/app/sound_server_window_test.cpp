// A sound server that stops answering while the window records, and one that is started again:
// the window keeps answering the user throughout, the program can always be closed, and a new
// server is found without restarting the program. The real window, the real recorder on a
// private PulseAudio daemon that the test freezes (SIGSTOP) and restarts, and the stand-in
// speech service.

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "tests/app/dictation_harness.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kNoAnswer = "the sound server does not answer";

// Ticks on the UI thread and keeps the longest gap between two ticks: a window that blocked
// its event loop shows it as a gap of that length.
class UiPulse {
public:
    UiPulse() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    // Forgets what came before: the test's own waits on the microphone block the loop too.
    void Reset() {
        last_ = Clock::now();
        longest_ = {};
    }
    std::chrono::milliseconds Longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(longest_, Clock::now() - last_));
    }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// Aborts the test program when a step hangs, so a stuck exit fails with a message instead of
// reaching ctest's timeout.
class HangGuard {
public:
    HangGuard(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mu_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s did not end within %llds; aborting\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A window blocked for this long is noticed by the user; every wait of the recorder on a
// frozen server (2 s for Stop, 3 s for Start) is longer, so none of them may happen on the UI
// thread.
constexpr auto kNoticeable = 1000ms;

class FrozenSoundServer : public DictationTest {};

TEST_F(FrozenSoundServer, TheWindowKeepsAnsweringAndARestartedServerIsFoundAgain) {
    // Every text the text area shows, with an error's details (the Details button's tooltip,
    // where the recorder's own words are): the first dictation's own outcome may come after the
    // second one's failure and replace it.
    std::vector<std::string> shown;
    QObject::connect(ui().Entry(), &QPlainTextEdit::textChanged, ui().Entry(), [&] {
        shown.push_back(Str(Text()) + (ui().DetailsBtn()->isVisible()
                                           ? "\n\n" + Str(ui().DetailsBtn()->toolTip())
                                           : std::string()));
    });
    const auto failuresShown = [&] {
        return std::count_if(shown.begin(), shown.end(), [](const std::string& t) {
            return t.find(kNoAnswer) != std::string::npos;
        });
    };
    UiPulse pulse;
    RecordSignal(Tone(523, 0.6));
    mic_->FreezeServer();
    pulse.Reset();

    // Stop, then Listen at once, while the recorder's Stop still waits for the server.
    Click(ui().ListenBtn());
    EXPECT_FALSE(window()->State().IsListening);
    Click(ui().ListenBtn());
    ASSERT_TRUE(WaitFor([&] { return failuresShown() == 1; }, 30s)) << Str(Text());
    EXPECT_FALSE(window()->State().IsListening);

    // Listen again, with the recorder idle and the server still frozen. (The first dictation's
    // own failure may have been shown meanwhile too: this Listen's is the next one.)
    const auto before = failuresShown();
    Click(ui().ListenBtn());
    ASSERT_TRUE(
        WaitFor([&] { return !window()->State().IsListening && failuresShown() > before; }, 30s))
        << Str(Text()) << "\nlast shown: " << shown.back();
    std::printf("longest pause of the window with the sound server frozen: %lld ms\n",
                static_cast<long long>(pulse.Longest().count()));
    EXPECT_LT(pulse.Longest(), kNoticeable) << "the window stopped answering";

    // A new server: the next Listen records from it, without restarting the program.
    const Error restarted = mic_->RestartServer();
    ASSERT_FALSE(restarted) << restarted.message;
    stub_->Push(TranscriptAnswer("zase slyším"));
    pulse.Reset();
    Click(ui().ListenBtn());
    ASSERT_TRUE(window()->State().IsListening) << Str(Text());
    QTest::qWait(200);
    EXPECT_LT(pulse.Longest(), kNoticeable) << "the window stopped answering";
    const std::vector<int16_t> tone = Tone(659, 0.8);
    mic_->Play(tone);
    ASSERT_TRUE(mic_->WaitUntilPlayed(30s));
    WaitUntilCaptured(*recorder_, tone);
    Click(ui().ListenBtn());
    ASSERT_TRUE(TextBecomes("Zase slyším")) << Str(Text());
    ASSERT_FALSE(stub_->Requests().empty());
    EXPECT_TRUE(BodyCarries(stub_->Requests().back().body, tone));
}

// Closed while recording from a frozen server, and closed after a Stop that still waits for
// it: the window goes, every thread is joined, and the recorder is left behind after its
// bounded wait, so the program ends instead of waiting for the server.
TEST_F(FrozenSoundServer, TheProgramEndsWhileTheServerIsFrozen) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "after Stop" : "while recording");
        if (!shell_) {
            auto recorder = MakeRecorder(NewAudioRecorder);
            ASSERT_NE(recorder, nullptr);
            Open(std::move(recorder));
        }
        RecordSignal(Tone(440, 0.4));
        mic_->FreezeServer();
        if (stopFirst) {
            Click(ui().ListenBtn());
        }
        const auto start = Clock::now();
        {
            HangGuard guard("closing the window", 60s);
            shell_.reset();
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("closing with the sound server frozen took %lld ms\n",
                    static_cast<long long>(took.count()));
        // Bounded by the recorder's 5 s wait for a hung device, plus room for a loaded machine.
        EXPECT_LT(took, 15s);
        mic_->ThawServer();
        ASSERT_FALSE(mic_->RestartServer());
    }
}

}  // namespace
}  // namespace parlova::testing
