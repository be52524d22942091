// Dictating into another application, end to end on a real X server: the app runs on Xvfb with
// a real recorder on the virtual microphone and the stand-in service; xdotool presses the
// global shortcut while a Qt text field or xterm has the focus, and the text must arrive there.

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <thread>

#include "desktop/desktop.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/display_main.h"
#include "tests/app/settings_harness.h"
#include "tests/support/x11/x_session.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

XSession* session = nullptr;  // started by main before the application object

const std::string kFirst = "Ahoj, jak se máš?";
// A spoken line break takes the spaces on either side of it, as the text steps finish it.
const std::string kSecond = "Žluťoučký kůň úpěl ďábelské ódy.\nKonec";

class DesktopDictation : public DictationTest {
protected:
    void SetUp() override {
        if (session == nullptr || session->Missing()) {
            GTEST_SKIP() << (session != nullptr ? session->Why() : "no X server");
        }
        ASSERT_TRUE(session->Why().empty()) << session->Why();
        std::string dir = (fs::temp_directory_path() / "parlova-into-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder_ = dir;
        configHome_ = folder_.string();  // the shortcut and typing settings are the test's own
        DictationTest::SetUp();
        ASSERT_EQ(window()->DesktopUnavailable(), "");
        ASSERT_EQ(window()->ShortcutProblem(), "");
    }
    void TearDown() override {
        DictationTest::TearDown();
        targets_.clear();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    TypingTarget* Target(TypingTarget::Kind kind) {
        targets_.push_back(std::make_unique<TypingTarget>(*session, kind, folder_));
        EXPECT_TRUE(targets_.back()->Ready()) << KindName(kind) << " did not come up";
        return targets_.back().get();
    }
    // The user works in `target`: it has the focus, and Parlova knows it has lost it.
    void WorkIn(TypingTarget* target) {
        ASSERT_TRUE(session->Focus(target->Window()));
        ASSERT_TRUE(WaitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    }
    void PressShortcut(bool listeningAfter) {
        session->Xdotool({"key", "ctrl+alt+space"});
        ASSERT_TRUE(WaitUntil([&] { return window()->State().IsListening == listeningAfter; }))
            << "the shortcut did not " << (listeningAfter ? "start" : "stop") << " listening";
    }
    // A whole dictation driven by the shortcut; the service answers `transcript`, and the
    // window shows `finished`.
    void DictateWithShortcut(const std::string& transcript, const std::string& finished) {
        stub_->Push(TranscriptAnswer(transcript));
        PressShortcut(true);
        mic_->Play(Tone(440, 0.5));
        ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
        PressShortcut(false);
        ASSERT_TRUE(TextBecomes(finished)) << Str(Text());
    }
    // Changes the typing setting in the Settings dialog, as a user does.
    void SetTyping(bool on) {
        DesktopSettingsDriver settings(*window());
        ASSERT_TRUE(settings.Open());
        settings.SetChecked("TypingCheck", on);
        ASSERT_TRUE(settings.Save()) << settings.Status();
    }
    std::string Conf() const { return ReadFile(folder_ / "parlova" / "parlova.conf"); }
    // Proves that nothing was typed: a marker typed afterwards arrives first.
    void ExpectNothingTypedInto(TypingTarget* target, const std::string& before) {
        session->Xdotool({"type", "|"});
        EXPECT_EQ(target->WaitFor(before + "|"), before + "|");
    }

    fs::path folder_;
    std::vector<std::unique_ptr<TypingTarget>> targets_;
};

TEST_F(DesktopDictation, TheShortcutTypesEachFinishedTextIntoTheFocusedWindow) {
    for (TypingTarget::Kind kind :
         {TypingTarget::Kind::QtTextField, TypingTarget::Kind::Terminal}) {
        SCOPED_TRACE(KindName(kind));
        TypingTarget* target = Target(kind);
        WorkIn(target);
        DictateWithShortcut("ahoj čárka jak se máš otazník", kFirst);
        EXPECT_EQ(target->WaitFor(kFirst), kFirst);
        DictateWithShortcut("žluťoučký kůň úpěl ďábelské ódy tečka nový řádek konec", kSecond);
        // A terminal gets the line break as a space: Return would run the line.
        std::string second = kSecond;
        if (kind == TypingTarget::Kind::Terminal) {
            std::replace(second.begin(), second.end(), '\n', ' ');
        }
        EXPECT_EQ(target->WaitFor(kFirst + second), kFirst + second);
        EXPECT_EQ(Clipboard(), kSecond);
        EXPECT_EQ(window()->TypingProblem(), "");
    }
}

// A person presses Stop and lets go a little later, after a local service has already
// answered: one Stop is one Stop, and the text arrives whole, once, with no key of the shortcut
// mixed into it (xterm's cat would show Ctrl+D as a byte of its own).
TEST_F(DesktopDictation, APersonsStopTypesTheTextOnceAfterTheKeysAreUp) {
    struct Case {
        const char* name;
        std::vector<std::string> letGoFirst;  // with the answer in
        std::chrono::milliseconds held;       // then these are held that long
        std::vector<std::string> letGoLast;
    };
    const Case cases[] = {
        {"Space 100 ms, Ctrl+Alt 100 ms later", {}, std::chrono::milliseconds(100), {"space"}},
        {"Space 300 ms, Ctrl+Alt 100 ms later", {}, std::chrono::milliseconds(300), {"space"}},
        {"Ctrl held 2 s", {"space", "alt"}, std::chrono::seconds(2), {}},
    };
    TypingTarget* target = Target(TypingTarget::Kind::Terminal);
    WorkIn(target);
    std::string typed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t requests = stub_->Requests().size();
        stub_->Push(TranscriptAnswer("dobrý den čárka pane"));
        PressShortcut(true);
        mic_->Play(Tone(440, 0.5));
        ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
        session->Xdotool({"keydown", "ctrl+alt+space"});
        ASSERT_TRUE(WaitUntil([&] { return !window()->State().IsListening; }));
        ASSERT_TRUE(TextBecomes("Dobrý den, pane")) << Str(Text());
        for (const std::string& key : c.letGoFirst) {
            session->Xdotool({"keyup", key});
        }
        // The user's hand, not a wait for something: nothing may be typed meanwhile.
        std::this_thread::sleep_for(c.held);
        EXPECT_EQ(target->Received(), typed);
        for (const std::string& key : c.letGoLast) {
            session->Xdotool({"keyup", key});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session->Xdotool({"keyup", "ctrl+alt"});
        typed += "Dobrý den, pane";
        EXPECT_EQ(target->WaitFor(typed), typed);
        EXPECT_FALSE(window()->State().IsListening);
        EXPECT_EQ(stub_->Requests().size(), requests + 1);
    }
    ExpectNothingTypedInto(target, typed);
    EXPECT_FALSE(window()->State().IsListening);
}

// A transcript that holds a command and line breaks, typed at a shell prompt: the command sits
// on the command line, never run. Into a text field the line breaks arrive as such.
TEST_F(DesktopDictation, ATranscriptNeverRunsACommandInATerminal) {
    const std::string pwned = (folder_ / "pwned").string();
    const std::string transcript =
        "x\n/usr/bin/touch " + pwned + "1\n/usr/bin/touch " + pwned + "2\n";
    TypingTarget* shell = Target(TypingTarget::Kind::Shell);
    ASSERT_TRUE(WaitUntil([&] { return shell->Prompts() == 1; }));
    WorkIn(shell);
    stub_->Push(TranscriptAnswer(transcript));
    PressShortcut(true);
    mic_->Play(Tone(440, 0.5));
    ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
    PressShortcut(false);
    ASSERT_TRUE(WaitUntil([&] { return Str(Text()).find("pwned2") != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !shell_->DesktopSession()->Typing(); }));
    const std::string finished = Str(Text());
    ASSERT_NE(finished.find('\n'), std::string::npos) << finished;
    std::string line = finished;
    std::replace(line.begin(), line.end(), '\n', ' ');
    EXPECT_EQ(shell->CommandLine(*session), line);
    EXPECT_EQ(shell->Prompts(), 1u);
    EXPECT_FALSE(fs::exists(pwned + "1"));
    EXPECT_FALSE(fs::exists(pwned + "2"));

    TypingTarget* field = Target(TypingTarget::Kind::QtTextField);
    WorkIn(field);
    stub_->Push(TranscriptAnswer(transcript));
    PressShortcut(true);
    mic_->Play(Tone(440, 0.5));
    ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
    PressShortcut(false);
    EXPECT_EQ(field->WaitFor(finished), finished);
}

// Escape sequences, a bell, NUL, DEL, a C1 control and a tab in the service's answer: the text
// area, the clipboard, the history and the window typed into get none of them.
TEST_F(DesktopDictation, ControlCharactersInAnAnswerGoNowhere) {
    TypingTarget* target = Target(TypingTarget::Kind::Terminal);
    WorkIn(target);
    const std::string transcript =
        std::string("ahoj\x1b[31m červená\x07") + '\0' + " \x7f\u009b2J tab\tkonec\r";
    const std::string finished = "Ahoj[31m červená 2J tab konec";
    DictateWithShortcut(transcript, finished);
    EXPECT_EQ(Clipboard(), finished);
    EXPECT_EQ(target->WaitFor(finished), finished);
    const std::string history = ReadFile(folder_ / "parlova" / "history.jsonl");
    EXPECT_NE(history.find("\"text\":\"" + finished + "\""), std::string::npos) << history;
}

TEST_F(DesktopDictation, WorksWithTheWindowMinimisedAndNumLockOn) {
    TypingTarget* target = Target(TypingTarget::Kind::QtTextField);
    window()->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return window()->isMinimized(); }));
    WorkIn(target);
    session->Xdotool({"key", "Num_Lock"});
    DictateWithShortcut("ahoj čárka jak se máš otazník", kFirst);
    EXPECT_EQ(target->WaitFor(kFirst), kFirst);
    session->Xdotool({"key", "Num_Lock"});
}

TEST_F(DesktopDictation, NothingIsTypedWithTypingOffOrWhenTheButtonHadAPart) {
    TypingTarget* target = Target(TypingTarget::Kind::Terminal);

    SetTyping(false);
    EXPECT_NE(Conf().find("typing=off\n"), std::string::npos) << Conf();
    WorkIn(target);
    DictateWithShortcut("ahoj čárka jak se máš otazník", kFirst);
    EXPECT_EQ(Clipboard(), kFirst);
    ExpectNothingTypedInto(target, "");
    SetTyping(true);

    // Started with the button, stopped with the shortcut from another window.
    stub_->Push(TranscriptAnswer("první tečka"));
    Click(ui().ListenBtn());
    ASSERT_TRUE(window()->State().IsListening);
    WorkIn(target);
    PressShortcut(false);
    ASSERT_TRUE(TextBecomes("První.")) << Str(Text());
    ExpectNothingTypedInto(target, "|");

    // Started with the shortcut, stopped with the button.
    stub_->Push(TranscriptAnswer("druhý tečka"));
    PressShortcut(true);
    Click(ui().ListenBtn());
    ASSERT_TRUE(TextBecomes("Druhý.")) << Str(Text());
    ExpectNothingTypedInto(target, "||");
}

TEST_F(DesktopDictation, TheShortcutChosenInSettingsReplacesTheOldOneAndNoneFreesIt) {
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    EXPECT_EQ(settings.Status(), "");
    EXPECT_EQ(Str(settings.ShortcutField()->keySequence().toString()), "Ctrl+Alt+Space");
    // (Not Ctrl+Alt+F12: the X server keeps Ctrl+Alt with a function key for switching consoles.)
    settings.PressShortcut(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settings.Save()) << settings.Status();
    EXPECT_NE(Conf().find("shortcut=Ctrl+Shift+K\n"), std::string::npos) << Conf();
    // The old combination is free again: another program can take it.
    auto other = NewX11Desktop({session->Display()});
    EXPECT_FALSE(other->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));

    TypingTarget* target = Target(TypingTarget::Kind::Terminal);
    WorkIn(target);
    stub_->Push(TranscriptAnswer("ahoj čárka jak se máš otazník"));
    session->Xdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(WaitUntil([&] { return window()->State().IsListening; }));
    mic_->Play(Tone(440, 0.5));
    ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
    session->Xdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(TextBecomes(kFirst)) << Str(Text());
    EXPECT_EQ(target->WaitFor(kFirst), kFirst);

    ASSERT_TRUE(settings.Open());
    settings.ClearShortcut();
    ASSERT_TRUE(settings.Save()) << settings.Status();
    EXPECT_NE(Conf().find("shortcut=none\n"), std::string::npos) << Conf();
    EXPECT_FALSE(other->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K"))));
    // And the next start holds none either.
    shell_.reset();
    Open(MakeRecorder(NewAudioRecorder));
    DesktopSettingsDriver again(*window());
    ASSERT_TRUE(again.Open());
    EXPECT_TRUE(again.ShortcutField()->keySequence().isEmpty());
    EXPECT_EQ(again.Status(), "");
    again.Close();
}

TEST_F(DesktopDictation, AShortcutThatAnotherProgramHoldsIsReportedAndTheButtonStillWorks) {
    shell_.reset();
    auto other = NewX11Desktop({session->Display()});
    ASSERT_FALSE(other->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));
    Open(MakeRecorder(NewAudioRecorder));
    const std::string taken = "The shortcut Ctrl+Alt+Space is already taken by another program";
    EXPECT_EQ(window()->ShortcutProblem(), taken);

    // The Settings dialog says so in its language, and stays open while the choice cannot be
    // had.
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    EXPECT_EQ(settings.Status(), texts::kShortcutInUse.cs);
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(settings.Status(), texts::kShortcutInUse.cs);
    settings.PressShortcut(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(settings.Save()) << settings.Status();
    EXPECT_EQ(window()->ShortcutProblem(), "");
    ASSERT_TRUE(settings.Open());
    EXPECT_EQ(settings.Status(), "");
    settings.Close();

    stub_->Push(TranscriptAnswer("ahoj tečka"));
    Click(ui().ListenBtn());
    ASSERT_TRUE(window()->State().IsListening);
    Click(ui().ListenBtn());
    EXPECT_TRUE(TextBecomes("Ahoj.")) << Str(Text());
}

}  // namespace
}  // namespace parlova::testing

int main(int argc, char** argv) {
    return parlova::testing::RunOnDisplayOfTheirOwn<parlova::testing::XSession>(
        argc, argv, parlova::testing::session, [](const parlova::testing::XSession& x) {
            qputenv("DISPLAY", QByteArray::fromStdString(x.Display()));
            qputenv("QT_QPA_PLATFORM", "xcb");
        });
}
