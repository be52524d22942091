// Long dictations end to end, as a user does them: Czech phrases spoken by espeak-ng into the
// virtual microphone, the window driven with clicks, and a stand-in service that, like the real
// one, hears only the first ten seconds of each request. Each phrase is known to the stand-in by
// its exact audio, so what it answers is what the request really carried.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/widgets.h"
#include "tests/app/dictation_harness.h"
#include "tests/dictation/synthetic_speech.h"
#include "tests/support/files/file_watch.h"
#include "tests/support/speech/phrase_listener.h"
#include "text/text_processor.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kGaps[] = {0.6, 1.2, 0.4, 0.9, 1.5, 0.3, 0.8};
constexpr size_t kServiceLimitBytes = 10 * 16000 * 2;

// The key comes from a keyring of the test's own, and the settings from a parlova.conf of the
// test's own, so that what a long dictation reads of them can be counted.
class LongDictation : public DictationTest {
protected:
    void SetUp() override {
        if (const std::string& error = test::Material().error; !error.empty()) {
            GTEST_SKIP() << error;
        }
        std::string home =
            (std::filesystem::temp_directory_path() / "parlova-long-XXXXXX").string();
        ASSERT_NE(::mkdtemp(home.data()), nullptr);
        configHome_ = home;
        std::filesystem::create_directories(ConfFolder());
        std::ofstream(ConfFolder() / "parlova.conf")
            << "# written by the test\nservice=web-speech\n";
        keyFromKeyring_ = true;
        DictationTest::SetUp();
    }
    void TearDown() override {
        DictationTest::TearDown();
        if (!configHome_.empty()) {
            std::filesystem::remove_all(configHome_);
        }
    }
    std::filesystem::path ConfFolder() const {
        return std::filesystem::path(configHome_) / "parlova";
    }

    // About `seconds` of speech that ends with a whole phrase, after half a second of silence:
    // the user starts speaking a moment after pressing Listen.
    static test::SyntheticRecording Speech(double seconds) {
        test::SyntheticRecording speech = test::MakeRecording("speech", kGaps, seconds, {});
        speech.samples.insert(speech.samples.begin(), VirtualMic::kSampleRate / 2, 0);
        for (test::SampleSpan& span : speech.phrases) {
            span.begin += VirtualMic::kSampleRate / 2;
            span.end += VirtualMic::kSampleRate / 2;
        }
        const auto& material = test::Material().phrases;
        const size_t last = speech.phrases.size() - 1;
        const test::SampleSpan span = speech.phrases[last];
        if (span.end - span.begin < material[last % material.size()].size()) {
            speech.samples.resize(span.begin);
            speech.phrases.pop_back();
        }
        return speech;
    }
    static PhraseListener Listener() {
        std::vector<PhraseListener::Phrase> phrases;
        const auto& material = test::Material().phrases;
        for (size_t i = 0; i < material.size(); ++i) {
            phrases.push_back({material[i], test::PhraseWords(i)});
        }
        return PhraseListener(std::move(phrases));
    }
    // Every phrase, in the order spoken, finished as one text.
    static std::string Expected(const test::SyntheticRecording& speech) {
        std::string words;
        for (size_t i = 0; i < speech.phrases.size(); ++i) {
            words.append(words.empty() ? "" : " ").append(test::PhraseWords(i));
        }
        return TextProcessor().Process(words, kCzech);
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// A minute of dictation: segments go while the user speaks, and the whole text arrives in order,
// although the service hears only ten seconds of each request.
TEST_F(LongDictation, AMinuteArrivesWholeAndInOrder) {
    const auto speech = Speech(60);
    const PhraseListener listener = Listener();
    stub_->SetResponder(listener.Responder());
    test::FileWatch watch(ConfFolder());
    ASSERT_TRUE(watch.Ok());
    ASSERT_NO_FATAL_FAILURE(RecordSignal(speech.samples));
    const size_t beforeStop = stub_->RequestCount();
    Click(ui().ListenBtn());

    const std::string want = Expected(speech);
    ASSERT_TRUE(WaitFor([&] { return Str(Text()) == want; }, 30s))
        << "shown: " << Str(Text()) << "\nwant:  " << want;
    EXPECT_EQ(Clipboard(), want);
    EXPECT_GE(beforeStop, 4u) << "the segments should go while the user speaks";
    const auto requests = stub_->Requests();
    for (const StubRequest& r : requests) {
        EXPECT_LE(r.body.size(), kServiceLimitBytes) << "request " << r.index;
        EXPECT_EQ(r.Param("lang"), "cs-CZ");
        EXPECT_EQ(r.Param("key"), kKeyringKey) << "request " << r.index;
    }
    // The settings went with the dictation: parlova.conf was read once, at Listen, and the
    // keyring only at start-up, once per service, however many segments were sent.
    EXPECT_EQ(watch.Take("parlova.conf").opens, 1);
    EXPECT_EQ(keyring_->reads, static_cast<int>(std::size(kAllServices)));
    // The same recording in one request would have lost most of it.
    std::string whole;
    for (const StubRequest& r : requests) {
        whole += r.body;
    }
    EXPECT_LT(listener.Transcribe(whole).size(), want.size() / 2);
}

// Six seconds go as one request after Stop, holding the whole recording; that recording can be
// saved from the menu, and a save that fails says so.
TEST_F(LongDictation, SixSecondsAreOneRequestAndCanBeSaved) {
    const auto speech = Speech(6);
    stub_->SetResponder(Listener().Responder());
    ASSERT_NO_FATAL_FAILURE(RecordSignal(speech.samples));
    EXPECT_EQ(stub_->RequestCount(), 0u);
    Click(ui().ListenBtn());
    ASSERT_TRUE(TextBecomes(Expected(speech))) << Str(Text());
    ASSERT_EQ(stub_->RequestCount(), 1u);
    const std::string body = stub_->Requests()[0].body;
    EXPECT_GE(body.size(), speech.samples.size() * 2);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString path = dir.filePath(QStringLiteral("diktát.wav"));
    window()->SetSavePathChooser([&] { return path; });
    auto saveFromMenu = [&] {
        Click(ui().MenuBtn());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        auto* save = menu->findChild<QAction*>("SaveRecordingAction");
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(save->isEnabled());
        save->trigger();
        menu->close();
        QApplication::processEvents();
    };
    ASSERT_NO_FATAL_FAILURE(saveFromMenu());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray wav = saved.readAll();
    ASSERT_EQ(static_cast<size_t>(wav.size()), 44 + body.size());
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.mid(44).toStdString(), body) << "the file holds what was sent";

    path = dir.filePath(QStringLiteral("no/such/folder/x.wav"));
    ASSERT_NO_FATAL_FAILURE(saveFromMenu());
    auto* message = window()->findChild<QLabel*>("MessageText");
    ASSERT_NE(message, nullptr) << "a failed save must be reported";
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().startsWith("Nahrávku se nepodařilo uložit."))
        << Str(message->text());
    EXPECT_TRUE(message->text().contains("No such file or directory")) << Str(message->text());
}

// A segment whose request fails once is tried again and nothing is lost. A segment that keeps
// failing gives the error; Retry then sends that segment alone and shows the whole text.
TEST_F(LongDictation, FailedSegmentsAreRetried) {
    window()->SetRetryDelays({100ms, 300ms});
    const auto speech = Speech(24);
    ASSERT_GE(speech.phrases.size(), 6u);
    const PhraseListener listener = Listener();
    const std::string once = test::PhraseWords(1), always = test::PhraseWords(4);
    std::mutex mu;
    int onceAttempts = 0;
    std::atomic<bool> healed{false};
    stub_->SetResponder(listener.Responder([&](const StubRequest& r, StubAnswer& answer) {
        const std::string heard = listener.Transcribe(r.body);
        std::lock_guard lock(mu);
        if (Contains(heard, once) && ++onceAttempts == 1) {
            answer = StubAnswer{503, "busy", "text/plain"};
        } else if (Contains(heard, always) && !healed) {
            answer = StubAnswer{502, "upstream down", "text/plain"};
        }
    }));
    EXPECT_FALSE(ui().RetryBtn()->isVisible());

    ASSERT_NO_FATAL_FAILURE(Dictate(speech.samples));
    ASSERT_TRUE(TextBecomes("Chyba: Služba selhala na své straně (502).")) << Str(Text());
    EXPECT_TRUE(ui().RetryBtn()->isVisible());
    EXPECT_EQ(Str(Plain(ui().RetryBtn()->text())), "Zkusit znovu");
    Click(ui().LangToggle());
    EXPECT_EQ(Str(Plain(ui().RetryBtn()->text())), "Retry");
    Click(ui().LangToggle());
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(onceAttempts, 2);
    }
    const size_t before = stub_->RequestCount();

    healed = true;
    Click(ui().RetryBtn());
    const std::string want = Expected(speech);
    ASSERT_TRUE(TextBecomes(want)) << Str(Text());
    EXPECT_EQ(Clipboard(), want);
    EXPECT_FALSE(ui().RetryBtn()->isVisible());
    ASSERT_EQ(stub_->RequestCount(), before + 1) << "only the failed segment goes again";
    EXPECT_TRUE(Contains(listener.Transcribe(stub_->Requests().back().body), always));
}

// Closing the window with one segment waiting to be tried again, one out and the rest queued
// ends at once and cleanly: nothing waits for the service, nothing arrives afterwards.
TEST_F(LongDictation, ClosingWithSegmentsOutEndsCleanly) {
    window()->SetRetryDelays({std::chrono::hours(1)});
    const auto speech = Speech(32);
    stub_->SetResponder([](const StubRequest& r) {
        if (r.index == 0) {
            return StubAnswer{503, "busy", "text/plain"};
        }
        StubAnswer held = TranscriptAnswer("pozdě");
        held.hold = true;
        return held;
    });
    ASSERT_NO_FATAL_FAILURE(Dictate(speech.samples));
    ASSERT_TRUE(stub_->WaitForRequests(2, 10s));

    std::atomic<bool> closed{false}, gaveUp{false};
    std::thread watchdog([&] {
        const auto until = Clock::now() + 60s;
        while (!closed && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        if (!closed) {
            gaveUp = true;
            stub_->Release();
        }
    });
    shell_.reset();  // what start-up does once the event loop has returned
    closed = true;
    watchdog.join();
    EXPECT_FALSE(gaveUp) << "closing waited for the service";
    stub_->Release();
    QApplication::processEvents();
    EXPECT_EQ(Clipboard(), "");
    EXPECT_EQ(stub_->RequestCount(), 2u);
}

}  // namespace
}  // namespace parlova::testing
