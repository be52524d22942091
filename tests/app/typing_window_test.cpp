// Typing into another application as the window sees it, without an X server: a desktop that
// records what it is asked to type stands in for the real one. The shortcut is pressed through
// it, the stand-in service answers, and the test says how each typing ends; the window must
// say so under the text, keep the text, and pass on what the user chose in Settings.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <fstream>
#include <iterator>

#include "audio/audio_recorder_internal.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/dictation_harness.h"
#include "tests/support/audio/scripted_backend.h"
#include "tests/support/desktop/recording_desktop.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

class TypingWindow : public WindowTest {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "parlova-typing-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder_ = dir;
        stub_ = StartStandInService(folder_.string());
        ASSERT_TRUE(stub_->Running());
        auto [recorder, err] =
            internal::NewAudioRecorderOn(ScriptedBackend::Backends(), backend_.ContextConfig());
        ASSERT_FALSE(err) << err.message;
        auto desktop = std::make_unique<RecordingDesktop>();
        desktop_ = desktop.get();
        Open(std::move(recorder), std::make_unique<KeyStore>(), std::move(desktop));
    }
    void TearDown() override {
        WindowTest::TearDown();
        stub_.reset();
        fs::remove_all(folder_);
    }

    // The user works in another application: Parlova's window has no focus. (A window that
    // takes the focus and goes away leaves it with none, as another program's would.)
    void WorkElsewhere() {
        {
            QWindow elsewhere;
            elsewhere.show();
            elsewhere.requestActivate();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &elsewhere; }));
        }
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    }
    void BackToParlova() {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    // Listen and Stop with the shortcut; the service answers `transcript`, shown as `finished`.
    void DictateWithShortcut(const std::string& transcript, const std::string& finished) {
        stub_->Push(TranscriptAnswer(transcript));
        desktop_->PressShortcut();
        ASSERT_TRUE(window()->State().IsListening);
        desktop_->PressShortcut();
        ASSERT_FALSE(window()->State().IsListening);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == finished; }, 15000)) << Str(Text());
    }
    std::string Status() {
        auto* label = window()->findChild<QLabel*>("TypingStatus");
        return label != nullptr && label->isVisible() ? Str(label->text()) : "";
    }
    std::string Conf() const {
        std::ifstream in(folder_ / "parlova" / "parlova.conf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Clipboard() { return Str(QApplication::clipboard()->text()); }

    ScriptedBackend backend_;  // outlives the recorders' contexts
    RecordingDesktop* desktop_ = nullptr;  // the shell's
    std::unique_ptr<SpeechStub> stub_;
    fs::path folder_;
};

TEST_F(TypingWindow, TheTextGoesToTheWindowThatHadTheFocusAtStop) {
    WorkElsewhere();
    stub_->Push(TranscriptAnswer("ahoj čárka jak se máš otazník"));
    desktop_->PressShortcut();
    desktop_->focused = TargetWindow{0x4400007};  // the user moved on before Stop
    desktop_->PressShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_->typed.empty(); }, 15000));
    EXPECT_EQ(desktop_->typed.back().text, "Ahoj, jak se máš?");
    EXPECT_EQ(desktop_->typed.back().target.id, 0x4400007u);
    EXPECT_FALSE(desktop_->typed.back().options.lineBreaksAsEnterInTerminals);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop_->Typing(); }));
    EXPECT_EQ(Status(), "");  // typed whole: nothing to say

    // Stopped from Parlova's own window: the text area has it, nothing is typed.
    BackToParlova();
    DictateWithShortcut("druhý tečka", "Druhý.");
    QApplication::processEvents();
    EXPECT_EQ(desktop_->typed.size(), 1u);
}

// However the typing ends, the text area and the clipboard keep the whole text, and the line
// under the text area says how far it got and why it stopped.
TEST_F(TypingWindow, HowTheTypingEndedIsToldUnderTheText) {
    struct Case {
        TypingOutcome outcome;
        size_t typed;
        const char* said;
    };
    const std::string kept = " Celý text je v aplikaci Parlova a ve schránce.";
    const Case cases[] = {
        {TypingOutcome::FocusLost, 3, "Psaní skončilo po 3 z 17 znaků: okno přestalo být aktivní."},
        {TypingOutcome::TargetGone, 9,
         "Psaní skončilo po 9 z 17 znaků: okno se zavřelo nebo skrylo."},
        {TypingOutcome::KeysHeld, 0, "Nic se nenapsalo: klávesy zůstaly stisknuté déle než 3 s."},
        {TypingOutcome::NoTarget, 0, "Nic se nenapsalo: žádné okno nebylo aktivní."},
        {TypingOutcome::Failed, 0, "Nic se nenapsalo: psaní selhalo."},
    };
    WorkElsewhere();
    desktop_->Hold(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        DictateWithShortcut("ahoj čárka jak se máš otazník", "Ahoj, jak se máš?");
        ASSERT_TRUE(desktop_->Typing());
        EXPECT_EQ(Status(), "Píšu do okna: 0 z 17 znaků. Esc zastaví.");
        desktop_->Report(TypingOutcome::InProgress, 2);
        EXPECT_EQ(Status(), "Píšu do okna: 2 z 17 znaků. Esc zastaví.");
        desktop_->Report(c.outcome, c.typed,
                        c.outcome == TypingOutcome::Failed ? "the server said no" : "");
        EXPECT_EQ(Status(), c.said + kept);
        // The desktop's own words stay out of the sentence, one hover away.
        EXPECT_EQ(Str(window()->findChild<QLabel*>("TypingStatus")->toolTip()),
                  c.outcome == TypingOutcome::Failed ? "the server said no" : "");
        EXPECT_EQ(Str(Text()), "Ahoj, jak se máš?");
        EXPECT_EQ(Clipboard(), "Ahoj, jak se máš?");
    }
    EXPECT_EQ(window()->TypingProblem(), "the server said no");

    // A text too long to type is not typed, and the window says where it is.
    desktop_->Hold(false);
    const std::string longText(kMaxTypedCharacters + 1, 'a');
    stub_->Push(TranscriptAnswer(longText));
    desktop_->PressShortcut();
    desktop_->PressShortcut();
    const std::string tooLong =
        "Text je delší než 20\u00A0000 znaků, a proto se nepsal. Je ve schránce.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == tooLong; }, 15000)) << Status();
    EXPECT_EQ(Clipboard().size(), longText.size());
    EXPECT_EQ(window()->TypingProblem(), "");
}

TEST_F(TypingWindow, EscapeInTheWindowOrTheShortcutAgainStopsTheTyping) {
    WorkElsewhere();
    desktop_->Hold(true);
    DictateWithShortcut("ahoj tečka", "Ahoj.");
    ASSERT_TRUE(desktop_->Typing());
    // Escape means nothing to Parlova while it types nothing, and stops the typing when it does.
    BackToParlova();
    Key(Qt::Key_Escape);
    EXPECT_EQ(desktop_->cancels, 1);
    EXPECT_FALSE(desktop_->Typing());
    EXPECT_EQ(Status(), "Nic se nenapsalo, protože jste psaní zastavili." +
                            std::string(" Celý text je v aplikaci Parlova a ve schránce."));
    Key(Qt::Key_Escape);
    EXPECT_EQ(desktop_->cancels, 1);

    // The shortcut pressed again while typing stops it, and starts no new dictation.
    WorkElsewhere();
    DictateWithShortcut("znovu tečka", "Znovu.");
    ASSERT_TRUE(desktop_->Typing());
    const size_t requests = stub_->Requests().size();
    desktop_->PressShortcut();
    EXPECT_EQ(desktop_->cancels, 2);
    EXPECT_FALSE(window()->State().IsListening);
    // The next press starts listening again.
    desktop_->PressShortcut();
    EXPECT_TRUE(window()->State().IsListening);
    desktop_->PressShortcut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stub_->Requests().size() == requests + 1; }, 15000));
}

TEST_F(TypingWindow, TheTerminalSettingsReachTheTyping) {
    std::filesystem::create_directories(folder_ / "parlova");
    std::ofstream(folder_ / "parlova" / "parlova.conf") << "terminals = myterm,  Other\n";
    window()->ConnectDesktop(window()->Config().Reload());  // as start-up does

    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    auto* box = settings.Field<QCheckBox>("TerminalEnterCheck");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Str(Plain(box->text())), "Konce řádků jako Enter v terminálech");
    EXPECT_FALSE(box->isChecked());
    settings.SetChecked("TerminalEnterCheck", true);
    ASSERT_TRUE(settings.Save()) << settings.Status();
    // The list that only the file holds is left as it was written.
    EXPECT_EQ(Conf().rfind("terminals = myterm,  Other\n", 0), 0u) << Conf();
    EXPECT_NE(Conf().find("\nterminal_enter=on\n"), std::string::npos) << Conf();

    WorkElsewhere();
    DictateWithShortcut("první nový řádek druhý", "První\nDruhý");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_->typed.empty(); }, 15000));
    EXPECT_EQ(desktop_->typed.back().text, "První\nDruhý");
    EXPECT_TRUE(desktop_->typed.back().options.lineBreaksAsEnterInTerminals);
    EXPECT_EQ(desktop_->typed.back().options.moreTerminals,
              (std::vector<std::string>{"myterm", "Other"}));
}

}  // namespace
}  // namespace parlova::testing
