// Dictation end to end, as a user does it: the real recorder captures from a PulseAudio virtual
// microphone, the real speech client talks to a stand-in service on 127.0.0.1, and the window is
// driven with clicks.

#include <cmath>
#include <optional>
#include <vector>

#include "app/widgets.h"
#include "tests/app/dictation_harness.h"
#include "tests/dictation/fed_source.h"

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

class Dictation : public DictationTest {};

// The bar is the level times the meter's width, 20 high, handed over from the capture thread.
TEST_F(Dictation, LevelMeterFollowsTheMicrophone) {
    Click(ui().ListenBtn());
    ASSERT_TRUE(window()->State().IsListening) << Str(Text());
    ASSERT_TRUE(MeterShown());
    const int meterWidth = ui().VisualizerContainer()->width();
    ASSERT_GT(meterWidth, 100);

    mic_->Play(SquareWave(5000, 2.0));
    const int half = static_cast<int>(std::lround(0.5 * meterWidth));
    EXPECT_TRUE(WaitFor([&] { return ui().VisualizerBar()->width() == half; }))
        << "bar " << ui().VisualizerBar()->width() << ", want " << half;
    EXPECT_EQ(ui().VisualizerBar()->height(), 20);
    // Back to silence: the bar empties.
    ASSERT_TRUE(mic_->WaitUntilPlayed(10s));
    EXPECT_TRUE(WaitFor([&] { return ui().VisualizerBar()->width() == 0; }));

    Click(ui().ListenBtn());
    EXPECT_FALSE(MeterShown());
    EXPECT_FALSE(window()->State().IsListening);
}

// What the user says reaches the service as it was captured, in the language of the moment,
// and the finished text lands in the text area and on the clipboard alike.
TEST_F(Dictation, CzechDictationReachesTextAreaAndClipboard) {
    stub_->Push(TranscriptAnswer("ahoj čárka jak se máš otazník"));
    const auto voice = Tone(440, 0.8);
    Dictate(voice);
    EXPECT_EQ(Str(Placeholder()), "Přemýšlím...");
    EXPECT_FALSE(MeterShown());

    ASSERT_TRUE(TextBecomes("Ahoj, jak se máš?")) << Str(Text());
    EXPECT_EQ(Clipboard(), "Ahoj, jak se máš?");
    EXPECT_FALSE(MeterShown());

    const auto requests = stub_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Param("lang"), "cs-CZ");
    EXPECT_EQ(requests[0].Header("Content-Type"), "audio/l16; rate=16000");
    EXPECT_TRUE(BodyCarries(requests[0].body, voice)) << "the signal is not in the request body";
}

// Every outcome in both languages: the finished text, nothing recognised, service errors, no
// key at all. Only a finished text touches the clipboard. An error is one plain sentence in the
// window's language (a Czech screen shows no English), with the service's own words behind
// Details.
TEST_F(Dictation, OutcomesInBothLanguages) {
    struct Case {
        const char* name;
        bool english;
        std::optional<StubAnswer> answer;  // none: no request is expected
        bool withoutKey;
        std::string want;  // the whole text, or its beginning when it ends in "..."
        bool toClipboard;
        std::string details;  // the beginning of what Details adds; empty: no Details
    };
    const Case cases[] = {
        {"en text", true, TranscriptAnswer("hello world"), false, "Hello world", true, ""},
        {"cs nothing", false, NothingRecognised(), false, "Nerozuměl jsem.", false, ""},
        {"en nothing", true, NothingRecognised(), false, "No speech detected.", false, ""},
        {"cs 403", false, StubAnswer{403, "{\"error\": \"key not valid\"}"}, false,
         "Chyba: Služba odmítla klíč (403).", false, "API Error: 403 Forbidden - "},
        {"en 403", true, StubAnswer{403, "key not valid"}, false,
         "Error: The service refused the key (403).", false, "API Error: 403 Forbidden - "},
        {"cs 400", false, StubAnswer{400, "bad audio"}, false,
         "Chyba: Služba žádost nepřijala (400).", false, "API Error: 400 Bad Request - "},
        {"cs no key", false, std::nullopt, true,
         "Chyba: Pro službu není zadaný klíč API. Zadejte ho v Menu > Nastavení...", false,
         "No API key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.english != (window()->State().Language.Load() != "cs-CZ")) {
            Click(ui().LangToggle());
        }
        if (c.withoutKey) {
            ::unsetenv("PARLOVA_API_KEY");  // no worker runs between dictations
        }
        if (c.answer) {
            stub_->Push(*c.answer);
        }
        QApplication::clipboard()->setText("what the user copied");
        const size_t before = stub_->RequestCount();
        ui().Entry()->setPlainText("stale");

        Dictate(Tone(300, 0.3));
        const bool prefix = c.want.size() > 3 && c.want.substr(c.want.size() - 3) == "...";
        const std::string head = prefix ? c.want.substr(0, c.want.size() - 3) : c.want;
        ASSERT_TRUE(WaitFor([&] {
            const std::string text = Str(Text());
            return prefix ? text.rfind(head, 0) == 0 : text == head;
        })) << Str(Text());
        EXPECT_EQ(Clipboard(), c.toClipboard ? c.want : "what the user copied");
        EXPECT_EQ(stub_->RequestCount(), before + (c.withoutKey ? 0 : 1));
        ASSERT_EQ(ui().DetailsBtn()->isVisible(), !c.details.empty());
        if (!c.details.empty()) {
            const std::string shown = Str(Text());
            EXPECT_EQ(Str(Plain(ui().DetailsBtn()->text())), c.english ? "Details" : "Podrobnosti");
            Click(ui().DetailsBtn());
            EXPECT_EQ(Str(Text()).rfind(shown + "\n\n" + c.details, 0), 0u) << Str(Text());
            Click(ui().DetailsBtn());
            EXPECT_EQ(Str(Text()), shown);
        }
        if (c.withoutKey) {
            // The message says where the key goes, and never shows one.
            EXPECT_NE(Str(Text()).find("PARLOVA_API_KEY"), std::string::npos);
            ::setenv("PARLOVA_API_KEY", "window-test-key", 1);
            // The fix is one click away, and the error stays in the text area meanwhile.
            ASSERT_TRUE(ui().SettingsBtn()->isVisible());
            EXPECT_EQ(Str(Plain(ui().SettingsBtn()->text())),
                      c.english ? "Settings…" : "Nastavení…");
            Click(ui().SettingsBtn());
            auto* overlay = window()->findChild<DialogWindow*>();
            ASSERT_NE(overlay, nullptr);
            EXPECT_NE(overlay->Dialog()->findChild<QWidget*>("ServiceCombo"), nullptr);
            EXPECT_EQ(Str(Text()).rfind(head, 0), 0u);
            Click(overlay->findChild<QPushButton*>("CancelBtn"));
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            EXPECT_FALSE(ui().SettingsBtn()->isVisible());
        }
    }
}

// A second recording starts while the first one's answer is still out. The second waits for
// the first one's Stop, so each request carries its own recording; each outcome is shown when
// it arrives, the last to finish decides the text, and the clipboard keeps the last finished
// text that was not empty.
TEST_F(Dictation, TwoRecordingsInFlight) {
    stub_->SetResponder([](const StubRequest& r) {
        if (r.index == 0) {
            StubAnswer first = TranscriptAnswer("první věta");
            first.hold = true;
            return first;
        }
        StubAnswer second = NothingRecognised();
        second.hold = true;
        return second;
    });
    const auto first = Tone(350, 0.6), second = Tone(620, 0.6);

    Dictate(first);
    // At once, before the first worker has had a chance to stop the recorder.
    RecordSignal(second);
    ASSERT_TRUE(stub_->WaitForRequests(1, 10s));

    // The first answer arrives while the second recording goes on: its text is shown and the
    // meter is hidden although listening continues.
    stub_->Release(0);
    ASSERT_TRUE(TextBecomes("První věta")) << Str(Text());
    EXPECT_EQ(Clipboard(), "První věta");
    EXPECT_TRUE(window()->State().IsListening);
    EXPECT_FALSE(MeterShown());

    Click(ui().ListenBtn());
    ASSERT_TRUE(stub_->WaitForRequests(2, 10s));
    stub_->Release(1);
    ASSERT_TRUE(TextBecomes("Nerozuměl jsem.")) << Str(Text());
    EXPECT_EQ(Clipboard(), "První věta");

    const auto requests = stub_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(BodyCarries(requests[0].body, first));
    EXPECT_FALSE(BodyCarries(requests[0].body, second));
    EXPECT_TRUE(BodyCarries(requests[1].body, second));
    EXPECT_FALSE(BodyCarries(requests[1].body, first));
}

// Two answers out at once: the one that finishes last decides the text, whichever was asked
// first.
TEST_F(Dictation, TheLastToFinishDecides) {
    stub_->SetResponder([](const StubRequest& r) {
        StubAnswer a = TranscriptAnswer(r.index == 0 ? "starší" : "novější");
        a.hold = true;
        return a;
    });
    Dictate(Tone(500, 0.3));
    Dictate(Tone(700, 0.3));
    ASSERT_TRUE(stub_->WaitForRequests(2, 10s));
    stub_->Release(1);
    ASSERT_TRUE(TextBecomes("Novější")) << Str(Text());
    stub_->Release(0);
    ASSERT_TRUE(TextBecomes("Starší")) << Str(Text());
    EXPECT_EQ(Clipboard(), "Starší");
}

// While a failed request waits to be tried again, the text area says which attempt comes, in
// the window's language; the last failure is then worded like any other.
TEST_F(Dictation, RetriesAreCountedWhileTheUserWaits) {
    window()->SetRetryDelays({400ms, 400ms});
    stub_->SetDefaultAnswer(StubAnswer{503, "overloaded"});
    Dictate(Tone(300, 0.3));
    EXPECT_TRUE(WaitFor([&] { return Str(Placeholder()) == "Zkouším znovu (2/3)…"; }))
        << Str(Placeholder());
    EXPECT_TRUE(WaitFor([&] { return Str(Placeholder()) == "Zkouším znovu (3/3)…"; }))
        << Str(Placeholder());
    ASSERT_TRUE(TextBecomes("Chyba: Služba selhala na své straně (503).")) << Str(Text());
}

// Retry belongs to the failed dictation: it goes when a newer one starts, and a press that
// comes late (the button was still on the screen a moment ago) does not put the old text over
// the newer one. A failure that arrives after a newer dictation started offers no Retry.
TEST_F(Dictation, AStaleRetryIsGone) {
    stub_->Push(StubAnswer{403, "key not valid"});
    Dictate(Tone(500, 0.3));
    ASSERT_TRUE(WaitFor([&] { return ui().RetryBtn()->isVisible(); })) << Str(Text());
    RecordSignal(Tone(600, 0.3));
    EXPECT_FALSE(ui().RetryBtn()->isVisible()) << "a newer dictation started";
    stub_->Push(TranscriptAnswer("novější text"));
    Click(ui().ListenBtn());
    ASSERT_TRUE(TextBecomes("Novější text")) << Str(Text());
    EXPECT_FALSE(ui().RetryBtn()->isVisible());
    const size_t requests = stub_->RequestCount();
    window()->RetryDictation();
    QApplication::processEvents();
    EXPECT_EQ(stub_->RequestCount(), requests) << "nothing is sent again";
    EXPECT_EQ(Str(Text()), "Novější text");
    EXPECT_EQ(Clipboard(), "Novější text");

    // The older dictation fails while the newer one is being recorded.
    stub_->SetResponder([](const StubRequest&) {
        StubAnswer a{403, "key not valid"};
        a.hold = true;
        return a;
    });
    Dictate(Tone(500, 0.3));
    ASSERT_TRUE(stub_->WaitForRequests(requests + 1, 10s));
    RecordSignal(Tone(700, 0.3));
    stub_->Release(requests);
    ASSERT_TRUE(WaitFor([&] { return Str(Text()).rfind("Chyba", 0) == 0; })) << Str(Text());
    EXPECT_FALSE(ui().RetryBtn()->isVisible()) << "its Retry would race the newer dictation";
}

// Switching to English while a Czech dictation is being recognised: the dictation stays Czech
// (its request, and its finished text with Czech quotation marks); the wording of the outcome
// follows the switch, and the next dictation is English.
TEST_F(Dictation, LanguageSwitchedWhileRecognising) {
    const std::string transcript = "uvozovky dole ahoj uvozovky nahoře tečka";
    const std::string czech = TextProcessor().Process(transcript, "cs-CZ");
    ASSERT_NE(czech, TextProcessor().Process(transcript, "en-US")) << "not a telling case";
    stub_->SetResponder([transcript](const StubRequest& r) {
        StubAnswer a = r.index == 0 ? TranscriptAnswer(transcript) : NothingRecognised();
        a.hold = true;
        return a;
    });

    Dictate(Tone(400, 0.3));
    ASSERT_TRUE(stub_->WaitForRequests(1, 10s));
    Click(ui().LangToggle());
    EXPECT_EQ(Str(Placeholder()), "Press Listen and start speaking...");
    stub_->Release(0);
    ASSERT_TRUE(TextBecomes(czech)) << Str(Text());
    EXPECT_EQ(Clipboard(), czech);
    EXPECT_EQ(stub_->Requests()[0].Param("lang"), "cs-CZ");

    // And an empty result after a switch back is worded in Czech.
    Dictate(Tone(400, 0.3));
    ASSERT_TRUE(stub_->WaitForRequests(2, 10s));
    EXPECT_EQ(stub_->Requests()[1].Param("lang"), "en-US");
    Click(ui().LangToggle());
    stub_->Release(1);
    ASSERT_TRUE(TextBecomes("Nerozuměl jsem.")) << Str(Text());
}

// Closing the window while a worker still waits for the service: the request is abandoned, the
// worker is joined and its result dropped, the recorder closed; nothing touches the window
// after it is gone. (Without the cancellation this would wait for the held answer forever.)
TEST_F(Dictation, ClosingWhileAWorkerWaitsDropsItsResult) {
    StubAnswer held = TranscriptAnswer("pozdě");
    held.hold = true;
    stub_->SetDefaultAnswer(held);
    Dictate(Tone(450, 0.3));
    ASSERT_TRUE(stub_->WaitForRequests(1, 10s));

    shell_.reset();  // what start-up does once the event loop has returned
    stub_->Release();
    QApplication::processEvents();
    EXPECT_EQ(Clipboard(), "");
}

// Awkward transcripts end to end, each with a clear outcome and nothing lost: command words
// only, a megabyte of text. A finished text reaches the text area and the clipboard whole.
TEST_F(Dictation, AwkwardTranscripts) {
    // Sentences with commands and quotations, a paragraph every tenth one.
    std::string megabyte;
    for (int i = 0; megabyte.size() < (1u << 20); ++i) {
        megabyte += "ahoj čárka uvozovky dole svět uvozovky nahoře jak se máš otazník ";
        if (i % 10 == 9) {
            megabyte += "nový odstavec ";
        }
    }
    struct Case {
        const char* name;
        bool english;
        std::string transcript;
    };
    const Case cases[] = {
        {"Czech commands only", false, "tečka čárka otazník"},
        {"English commands only", true, "period comma question mark"},
        {"Czech commands in English", true, "vykřičník dvojtečka pomlčka"},
        {"a new paragraph only", false, "nový odstavec"},
        {"a lone quotation mark", false, "uvozovky"},
        {"a megabyte of transcript", false, megabyte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* language = c.english ? kEnglish : kCzech;
        if (window()->State().Language.Load() != language) {
            Click(ui().LangToggle());
        }
        const std::string want = TextProcessor().Process(c.transcript, language);
        ASSERT_FALSE(want.empty());
        stub_->Push(TranscriptAnswer(c.transcript));
        QApplication::clipboard()->setText("what the user copied");
        ui().Entry()->setPlainText("stale");
        const size_t before = stub_->RequestCount();

        Dictate(Tone(330, 0.3));
        ASSERT_TRUE(WaitFor([&] { return Str(Text()) == want; }, 60s))
            << Str(Text()).substr(0, 200);
        EXPECT_EQ(Clipboard(), want);
        ASSERT_EQ(stub_->RequestCount(), before + 1);
        EXPECT_EQ(stub_->Requests().back().Param("lang"), language);
    }
}

// A recording without a single sample, which a microphone gives when Stop comes before its
// first block. A real sound server cannot be made to deliver nothing on cue (PulseAudio fills a
// quiet source with silence), so the window records from a source that delivers nothing at all.
class EmptyRecording : public WindowTest {
protected:
    void SetUp() override {
        stub_ = StartStandInService();
        ASSERT_TRUE(stub_->Running());
        Open(std::make_unique<FedSource>());
    }
    void TearDown() override {
        WindowTest::TearDown();
        stub_.reset();
    }

    std::unique_ptr<SpeechStub> stub_;
};

// It is still sent, as an empty body with the audio header, and whatever the service makes of
// it is shown: nothing recognised, its refusal, or a transcript all the same.
TEST_F(EmptyRecording, IsSentAndGetsAClearOutcome) {
    struct Case {
        const char* name;
        bool english;
        StubAnswer answer;
        std::string want;
        bool toClipboard;
    };
    const Case cases[] = {
        {"nothing recognised", false, NothingRecognised(), "Nerozuměl jsem.", false},
        {"refused", true, StubAnswer{400, "empty audio", "text/plain"},
         "Error: The service did not accept the request (400).", false},
        {"a transcript all the same", false, TranscriptAnswer("ahoj tečka"), "Ahoj.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* language = c.english ? kEnglish : kCzech;
        if (window()->State().Language.Load() != language) {
            Click(ui().LangToggle());
        }
        stub_->Push(c.answer);
        QApplication::clipboard()->setText("what the user copied");
        ui().Entry()->setPlainText("stale");
        const size_t before = stub_->RequestCount();

        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        Click(ui().ListenBtn());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == c.want; }, 15000)) << Str(Text());
        EXPECT_EQ(Str(QApplication::clipboard()->text()),
                  c.toClipboard ? c.want : "what the user copied");
        ASSERT_EQ(stub_->RequestCount(), before + 1);
        const StubRequest request = stub_->Requests().back();
        EXPECT_EQ(request.Param("lang"), language);
        EXPECT_EQ(request.Header("Content-Type"), "audio/l16; rate=16000");
        EXPECT_EQ(request.body.size(), 0u);
    }
}

// A failure answer whose body is a megabyte on one line once kept the window laying out text
// for minutes. The text area shows the body's first 2,000 characters, and the window goes on
// answering clicks.
TEST_F(Dictation, LongFailureBodyIsCutAndTheWindowStaysResponsive) {
    // A 5xx is tried three times in all; every try gets the same answer.
    stub_->SetDefaultAnswer(StubAnswer{500, std::string(1 << 20, 'x')});
    Dictate(Tone(300, 0.3));
    ASSERT_TRUE(TextBecomes("Chyba: Služba selhala na své straně (500).")) << Str(Text());
    Click(ui().DetailsBtn());
    const std::string want =
        "Chyba: Služba selhala na své straně (500).\n\nAPI Error: 500 "
        "Internal Server Error - " +
        std::string(2000, 'x') + "\u2026";
    EXPECT_EQ(Str(Text()), want) << Str(Text()).substr(0, 80) << "... (" << Text().size()
                                 << " characters)";
    Click(ui().LangToggle());
    EXPECT_EQ(Str(ui().SwitchLabel()->text()), "Switch to");
}

}  // namespace
}  // namespace parlova::testing
