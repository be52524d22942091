#include "desktop/desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/utf8.h"
#include "desktop/typing_text.h"
#include "tests/desktop/typing_checks.h"
#include "tests/support/x11/x_session.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using testing::KindName;
using testing::TypingTarget;
using testing::WaitUntil;
using testing::XSession;

// Fails when the X server could not be started; skips only where Xvfb is not installed.
#define REQUIRE_X(session)                                       \
    do {                                                         \
        if ((session).Missing())                                 \
            GTEST_SKIP() << (session).Why();                     \
        ASSERT_TRUE((session).Why().empty()) << (session).Why(); \
    } while (0)

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new XSession; }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        REQUIRE_X(*session_);
        std::string dir = (fs::temp_directory_path() / "parlova-desktop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder_ = dir;
    }
    void TearDown() override {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    std::unique_ptr<Desktop> desktop(X11Options options = {}) const {
        options.display = session_->Display();
        auto made = NewX11Desktop(options);
        EXPECT_EQ(made->Unavailable(), "");
        EXPECT_EQ(made->Kind(), DesktopKind::X11);
        return made;
    }
    std::unique_ptr<TypingTarget> target(TypingTarget::Kind kind,
                                         const std::string& name = {}) const {
        auto made = std::make_unique<TypingTarget>(*session_, kind, folder_, name);
        EXPECT_TRUE(made->Ready()) << KindName(kind) << " did not come up";
        return made;
    }
    // The keyboard mapping as text, to see that borrowed keys were given back.
    std::string keymap() const {
        return testing::RunToEnd({"xmodmap", "-pke"}, session_->Environment());
    }
    // Proves that nothing was typed into `window` since it held `before`: a marker typed
    // afterwards arrives right after it.
    void expectNothingMoreIn(const TypingTarget& window, const std::string& before) const {
        ASSERT_TRUE(session_->Focus(window.Window()));
        session_->Xdotool({"type", "|"});
        EXPECT_TRUE(SameText(before + "|", window.WaitFor(before + "|")));
    }

    static XSession* session_;
    fs::path folder_;
};

XSession* DesktopTest::session_ = nullptr;

TEST(TypingText, LineBreaksControlCharactersAndCounts) {
    struct Case {
        const char* text;
        bool asSpaces;
        std::u32string keys;
        std::vector<size_t> typedAfter;
    };
    const Case cases[] = {
        {"a\nb", false, U"a\nb", {1, 2, 3}},
        {"a\nb", true, U"a b", {1, 2, 3}},
        // A run of line breaks is one space: a paragraph is no reason for a run of blanks.
        {"a\n\n\nb", true, U"a b", {1, 4, 5}},
        {"\n", true, U" ", {1}},
        // No key for a control character, whatever reached the typer; a tab is a space.
        {"a\x1b[1m\a\x7f\xc2\x9b\rb\tc", false, U"a[1mb c", {2, 3, 4, 9, 10, 11, 12}},
        {"\x01\x02", false, U"", {}},
        {"ř\xff", false, U"ř\uFFFD", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto strokes = desktop_internal::strokesFor(c.text, c.asSpaces);
        std::u32string keys;
        std::vector<size_t> typedAfter;
        for (const auto& stroke : strokes) {
            keys += stroke.character;
            typedAfter.push_back(stroke.typedAfter);
        }
        EXPECT_TRUE(keys == c.keys);
        EXPECT_EQ(typedAfter, c.typedAfter);
    }
    EXPECT_EQ(desktop_internal::characterCount("žluť\n\x01"), 6u);
}

TEST(TypingText, TerminalsAreKnownByTheirWindowClass) {
    const std::vector<std::string> mine = {"MyTerm"};
    struct Case {
        const char* windowClass;
        bool terminal;
    };
    const Case cases[] = {
        {"xterm", true},
        {"XTerm", true},
        {"URxvt", true},
        {"Gnome-terminal", true},
        {"gnome-terminal-server", true},
        {"konsole", true},
        {"Alacritty", true},
        {"kitty", true},
        {"foot", true},
        {"st-256color", true},
        {"org.wezfurlong.wezterm", true},
        {"com.gexperts.Tilix", true},
        {"myterm", true},
        {"Mate-terminal", true},
        {"parlova_type_target", false},
        {"firefox", false},
        {"test", false},
        {"kittycat", false},
        {"xterminal", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_internal::isTerminalClass(c.windowClass, mine), c.terminal)
            << c.windowClass;
    }
    EXPECT_FALSE(desktop_internal::isTerminalClass("myterm"));
}

TEST_F(DesktopTest, TypesTextExactlyAndLineBreaksAsATerminalNeedsThem) {
    const std::string texts[] = {
        "Ahoj, jak se máš?",
        "Žluťoučký kůň úpěl ďábelské ódy.\nKonec",
        " „Uvozovky“ – ř, Ř; ASCII: `~!@#$%^&*()_+-=[]{}\\|;:'\",.<>/? 0123456789\n",
    };
    struct Case {
        TypingTarget::Kind kind;
        bool enterInTerminals;
        char lineBreak;  // as it arrives
    };
    const Case cases[] = {
        {TypingTarget::Kind::QtTextField, false, '\n'},
        {TypingTarget::Kind::Terminal, false, ' '},
        {TypingTarget::Kind::Terminal, true, '\n'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + (c.enterInTerminals ? ", Enter" : ""));
        const std::string before = keymap();
        {
            X11Options quickRestore;
            quickRestore.restoreDelayMs = 200;
            auto typer = desktop(quickRestore);
            auto window = target(c.kind);
            ASSERT_TRUE(session_->Focus(window->Window()));
            const TargetWindow focused = typer->FocusedWindow();
            ASSERT_EQ(focused.id, window->Window());
            TypingOptions options;
            options.lineBreaksAsEnterInTerminals = c.enterInTerminals;
            std::string expected;
            for (const std::string& text : texts) {
                const TypingReport report = TypeAndWait(*typer, focused, text, options);
                EXPECT_EQ(report.outcome, TypingOutcome::Typed) << report.message;
                EXPECT_EQ(report.typed, report.total);
                EXPECT_EQ(report.terminal, c.kind == TypingTarget::Kind::Terminal);
                std::string arrives = text;
                std::replace(arrives.begin(), arrives.end(), '\n', c.lineBreak);
                expected += arrives;
                EXPECT_EQ(window->WaitFor(expected), expected);
            }
            EXPECT_FALSE(typer->Typing());
            // The borrowed keycodes go back once the target has had time to read them.
            EXPECT_TRUE(WaitUntil([&] { return keymap() == before; }));
        }
        EXPECT_EQ(keymap(), before);
    }
}

// More characters the layout lacks than there are spare keycodes: the typer lends them anew
// once the target has read the keys typed with them, asking the target when it can answer and
// giving it a while when it cannot (xterm).
TEST_F(DesktopTest, LendsSpareKeysAnewWithoutLosingACharacter) {
    const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy. ĎŤŇ ÁÉÍÓÚŮÝ\nčšř";
    struct Case {
        TypingTarget::Kind kind;
        bool askTarget;
    };
    for (const Case& c :
         {Case{TypingTarget::Kind::QtTextField, true}, Case{TypingTarget::Kind::QtTextField, false},
          Case{TypingTarget::Kind::Terminal, true}}) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + (c.askTarget ? "" : ", not asked"));
        X11Options twoSpares;
        twoSpares.spareKeys = 2;
        twoSpares.askTarget = c.askTarget;
        auto typer = desktop(twoSpares);
        auto window = target(c.kind);
        ASSERT_TRUE(session_->Focus(window->Window()));
        TypingOptions options;
        options.lineBreaksAsEnterInTerminals = true;
        EXPECT_EQ(TypeAndWait(*typer, typer->FocusedWindow(), text, options).outcome,
                  TypingOutcome::Typed);
        EXPECT_EQ(window->WaitFor(text), text);
    }
}

// 1,500 characters that no layout has, each once: dozens of rounds of lending, while the
// window that asked keeps running (its timer ticks, the progress comes as it goes).
TEST_F(DesktopTest, ManyMissingCharactersArriveExactlyWhileTheWindowRuns) {
    const std::string text = MissingCharacters(1500);
    auto typer = desktop();
    auto window = target(TypingTarget::Kind::QtTextField);
    ASSERT_TRUE(session_->Focus(window->Window()));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    auto reports = StartTyping(*typer, typer->FocusedWindow(), text);
    EXPECT_TRUE(typer->Typing());
    EXPECT_LT(window->Received().size(), text.size()) << "Type returned only once all was typed";
    const TypingReport outcome = Outcome(*reports);
    EXPECT_EQ(outcome.outcome, TypingOutcome::Typed);
    EXPECT_TRUE(SameText(text, window->WaitFor(text)));
    EXPECT_GE(ticks, 2);
    ASSERT_FALSE(reports->progress.empty());
    for (size_t i = 1; i < reports->progress.size(); ++i) {
        EXPECT_GT(reports->progress[i].typed, reports->progress[i - 1].typed);
    }
    EXPECT_LT(reports->progress.back().typed, 1500u);
}

// The keys are typed while the target has the focus, and not one after: whatever was sent
// before arrives there, nothing arrives anywhere else, and the report says how far it got.
TEST_F(DesktopTest, StopsAtOnceWhenTheFocusMovesOrTheTargetCloses) {
    const std::string text = MissingCharacters(600) + std::string(3000, 'x');
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the target closes" : "the focus moves");
        auto typer = desktop();
        auto field = target(TypingTarget::Kind::QtTextField, "typed");
        auto other = target(TypingTarget::Kind::QtTextField, "other");
        // The other window lies beside the target, with the pointer over it: keys that go
        // where the pointer is would end up there once the target is gone.
        session_->Xdotool({"windowmove", std::to_string(other->Window()), "500", "0"});
        session_->Xdotool({"mousemove", "600", "100"});
        ASSERT_TRUE(session_->Focus(field->Window()));
        auto reports = StartTyping(*typer, typer->FocusedWindow(), text);
        ASSERT_TRUE(WaitUntil([&] { return field->Received().size() > 30; }));
        if (close) {
            field->Close();
        } else {
            ASSERT_TRUE(session_->Focus(other->Window()));
        }
        const TypingReport outcome = Outcome(*reports);
        EXPECT_EQ(outcome.outcome, close ? TypingOutcome::TargetGone : TypingOutcome::FocusLost);
        EXPECT_GT(outcome.typed, 0u);
        EXPECT_LT(outcome.typed, outcome.total);
        if (!close) {
            const std::string typed = Prefix(text, outcome.typed);
            EXPECT_TRUE(SameText(typed, field->WaitFor(typed)));
        }
        expectNothingMoreIn(*other, "");
    }
}

TEST_F(DesktopTest, WaitsUntilTheUserLetsGoOfEveryModifier) {
    X11Options shortWait;
    shortWait.releaseWait = std::chrono::milliseconds(1500);
    auto typer = desktop(shortWait);
    auto terminal = target(TypingTarget::Kind::Terminal);
    ASSERT_TRUE(session_->Focus(terminal->Window()));
    const std::string text = "Dobrý den, pane";

    // Held a while: typing waits, then the text comes whole, no Ctrl+D or Ctrl+O in it.
    session_->Xdotool({"keydown", "ctrl"});
    auto reports = StartTyping(*typer, typer->FocusedWindow(), text);
    QTimer::singleShot(800, [&] { session_->Xdotool({"keyup", "ctrl"}); });
    EXPECT_EQ(Outcome(*reports).outcome, TypingOutcome::Typed);
    EXPECT_EQ(terminal->WaitFor(text), text);

    // Held too long: nothing at all.
    session_->Xdotool({"keydown", "alt"});
    const TypingReport held = TypeAndWait(*typer, typer->FocusedWindow(), text);
    session_->Xdotool({"keyup", "alt"});
    EXPECT_EQ(held.outcome, TypingOutcome::KeysHeld);
    EXPECT_EQ(held.typed, 0u);
    expectNothingMoreIn(*terminal, text);
}

TEST_F(DesktopTest, CancelStopsALongTextAndTheTextsWaiting) {
    auto typer = desktop();
    auto field = target(TypingTarget::Kind::QtTextField);
    ASSERT_TRUE(session_->Focus(field->Window()));
    const std::string text = MissingCharacters(1000) + std::string(2000, 'y');
    auto first = StartTyping(*typer, typer->FocusedWindow(), text);
    auto second = StartTyping(*typer, typer->FocusedWindow(), "second");
    ASSERT_TRUE(WaitUntil([&] { return field->Received().size() > 30; }));
    typer->CancelTyping();
    const TypingReport outcome = Outcome(*first);
    EXPECT_EQ(outcome.outcome, TypingOutcome::Cancelled);
    EXPECT_LT(outcome.typed, outcome.total);
    EXPECT_EQ(Outcome(*second).outcome, TypingOutcome::Cancelled);
    EXPECT_FALSE(typer->Typing());
    const std::string typed = Prefix(text, outcome.typed);
    EXPECT_TRUE(SameText(typed, field->WaitFor(typed)));
    expectNothingMoreIn(*field, typed);

    // And the next text is typed as usual.
    EXPECT_EQ(TypeAndWait(*typer, typer->FocusedWindow(), "dál").outcome, TypingOutcome::Typed);
    EXPECT_TRUE(SameText(typed + "|dál", field->WaitFor(typed + "|dál")));
}

TEST_F(DesktopTest, WhatCannotBeTypedIsNotTypedAtAll) {
    auto typer = desktop();
    auto field = target(TypingTarget::Kind::QtTextField);
    ASSERT_TRUE(session_->Focus(field->Window()));
    const TargetWindow focused = typer->FocusedWindow();

    const TypingReport tooLong =
        TypeAndWait(*typer, focused, std::string(kMaxTypedCharacters + 1, 'a'));
    EXPECT_EQ(tooLong.outcome, TypingOutcome::TooLong);
    EXPECT_EQ(tooLong.total, kMaxTypedCharacters + 1);
    EXPECT_EQ(TypeAndWait(*typer, TargetWindow{}, "nikam").outcome, TypingOutcome::NoTarget);
    // The focus on the root window sends keys to whatever is under the pointer: no target.
    const unsigned long root = std::strtoul(
        session_->Xdotool({"search", "--maxdepth", "0", "--name", ".*"}).c_str(), nullptr, 10);
    ASSERT_TRUE(session_->Focus(root));
    EXPECT_FALSE(typer->FocusedWindow());
    EXPECT_EQ(TypeAndWait(*typer, TargetWindow{root}, "nikam").outcome, TypingOutcome::NoTarget);
    ASSERT_TRUE(session_->Focus(field->Window()));

    // The window that had the focus when the text was asked for has lost it since: it is not
    // given back, and nothing goes to the window that has it now.
    auto terminal = target(TypingTarget::Kind::Terminal);
    ASSERT_TRUE(session_->Focus(terminal->Window()));
    EXPECT_EQ(TypeAndWait(*typer, focused, "jinam").outcome, TypingOutcome::FocusLost);
    EXPECT_EQ(session_->FocusedWindow(), terminal->Window());

    TargetWindow gone;
    {
        auto closed = target(TypingTarget::Kind::QtTextField, "closed");
        ASSERT_TRUE(session_->Focus(closed->Window()));
        gone = typer->FocusedWindow();
    }
    EXPECT_EQ(TypeAndWait(*typer, gone, "nikam").outcome, TypingOutcome::TargetGone);
    expectNothingMoreIn(*field, "");
    expectNothingMoreIn(*terminal, "");
}

TEST_F(DesktopTest, TheShortcutWorksFromAnotherWindowWhateverTheLockKeys) {
    auto parlova = desktop();
    int pressed = 0;
    parlova->ShortcutPressed = [&] { ++pressed; };
    ASSERT_FALSE(parlova->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));
    auto terminal = target(TypingTarget::Kind::Terminal);
    ASSERT_TRUE(session_->Focus(terminal->Window()));

    struct Locks {
        const char* name;
        std::vector<std::string> toggle;
    };
    const Locks states[] = {{"no lock", {}},
                            {"Num Lock", {"Num_Lock"}},
                            {"Caps Lock", {"Caps_Lock"}},
                            {"Num Lock and Caps Lock", {"Num_Lock", "Caps_Lock"}}};
    for (const Locks& locks : states) {
        SCOPED_TRACE(locks.name);
        for (const std::string& key : locks.toggle) {
            session_->Xdotool({"key", key});
        }
        const int before = pressed;
        session_->Xdotool({"key", "ctrl+alt+space"});
        EXPECT_TRUE(WaitUntil([&] { return pressed == before + 1; }));
        for (const std::string& key : locks.toggle) {
            session_->Xdotool({"key", key});
        }
    }
    // The terminal saw none of it: the grab takes the keys away from the focused window.
    session_->Xdotool({"type", "x"});
    EXPECT_EQ(terminal->WaitFor("x"), "x");
    EXPECT_EQ(pressed, 4);

    // Held down for a second, so that it repeats, while a key pressed before it goes up: it
    // still counts once.
    session_->Xdotool({"keydown", "ctrl+alt+a"});
    session_->Xdotool({"keydown", "space"});
    EXPECT_TRUE(WaitUntil([&] { return pressed == 5; }));
    session_->Xdotool({"keyup", "a"});
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the user's hand, not a wait
    session_->Xdotool({"keyup", "ctrl+alt+space"});
    WaitUntil([&] { return pressed > 5; }, std::chrono::milliseconds(300));
    session_->Xdotool({"type", "y"});
    // Ctrl+Alt+A went to the terminal before the shortcut took the keyboard: U+0081.
    EXPECT_EQ(terminal->WaitFor("x\u0081y"), "x\u0081y");
    EXPECT_EQ(pressed, 5);

    // Let go, nothing fires any more, and the keys reach the window again.
    ASSERT_FALSE(parlova->SetShortcut(QKeySequence()));
    session_->Xdotool({"key", "ctrl+alt+space"});
    session_->Xdotool({"type", "z"});
    // xterm reads Ctrl+Alt+Space as NUL with the eighth bit set: U+0080.
    EXPECT_EQ(terminal->WaitFor("x\u0081y\u0080z"), "x\u0081y\u0080z");
    EXPECT_EQ(pressed, 5);
}

// The text's spaces are typed on a spare keycode, never the shortcut's own key; programs that
// look the key up (xdotool here, as a user's press) must still find the real one right after.
TEST_F(DesktopTest, TheShortcutWorksRightAfterATextFullOfItsKey) {
    auto parlova = desktop();
    int pressed = 0;
    parlova->ShortcutPressed = [&] { ++pressed; };
    ASSERT_FALSE(parlova->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));
    auto field = target(TypingTarget::Kind::QtTextField);
    ASSERT_TRUE(session_->Focus(field->Window()));
    const std::string text = "a b c d e";
    EXPECT_EQ(TypeAndWait(*parlova, parlova->FocusedWindow(), text).outcome, TypingOutcome::Typed);
    EXPECT_EQ(field->WaitFor(text), text);
    EXPECT_EQ(pressed, 0);
    session_->Xdotool({"key", "ctrl+alt+space"});
    EXPECT_TRUE(WaitUntil([&] { return pressed == 1; }));
    expectNothingMoreIn(*field, text);
}

TEST_F(DesktopTest, AShortcutThatAnotherProgramHoldsIsReported) {
    auto other = desktop();
    ASSERT_FALSE(other->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));

    auto parlova = desktop();
    const Error taken = parlova->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
    ASSERT_TRUE(taken);
    EXPECT_NE(taken.message.find("Ctrl+Alt+Space is already taken by another program"),
              std::string::npos)
        << taken.message;
    // Other modifiers are another shortcut, and once the other program lets go it is free.
    EXPECT_FALSE(parlova->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Space"))));
    ASSERT_FALSE(other->SetShortcut(QKeySequence()));
    EXPECT_FALSE(parlova->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));

    // Nothing of a refused grab is left behind: the other program can take it back later.
    ASSERT_FALSE(parlova->SetShortcut(QKeySequence()));
    EXPECT_FALSE(other->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))));
}

// Only one key with modifiers that leave the key itself to other programs, or a function key.
TEST_F(DesktopTest, AShortcutOfSeveralStepsOrOfAPlainKeyIsRefused) {
    auto parlova = desktop();
    struct Case {
        const char* keys;
        const char* refusal;  // nullptr: taken
    };
    const Case cases[] = {
        {"Ctrl+Alt+Space, Ctrl+Alt+X", "choose one key with modifiers"},
        {"A", "every other program would lose that key"},
        {"Shift+A", "every other program would lose that key"},
        {"Space", "every other program would lose that key"},
        {"F9", nullptr},
        {"Shift+Pause", nullptr},
        {"Meta+D", nullptr},
        {"Ctrl+Shift+K", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Error err = parlova->SetShortcut(QKeySequence(QString::fromLatin1(c.keys)));
        if (c.refusal == nullptr) {
            EXPECT_FALSE(err) << err.message;
        } else {
            EXPECT_NE(err.message.find(c.refusal), std::string::npos) << err.message;
        }
    }
}

TEST(DesktopAvailabilityTest, ElsewhereTheReasonIsGivenAndEveryOperationFailsWithIt) {
    XSession noXTest({"-extension", "XTEST"});
    REQUIRE_X(noXTest);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Desktop>()> make;
        const char* says;
        DesktopKind kind;  // an X11 session keeps its kind: nothing else binds the shortcut
    };
    const Case cases[] = {
        {"not on xcb", [] { return NewDesktop(); }, "\"offscreen\"", DesktopKind::None},
        {"no such display", [] { return NewX11Desktop({":4242"}); }, "Cannot open",
         DesktopKind::X11},
        {"no XTEST", [&] { return NewX11Desktop({noXTest.Display()}); }, "XTEST", DesktopKind::X11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = c.make();
        const std::string why = desktop->Unavailable();
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(desktop->Kind(), c.kind);
        EXPECT_EQ(desktop->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))).message,
                  why);
        const TypingReport report = TypeAndWait(*desktop, desktop->FocusedWindow(), "text");
        EXPECT_EQ(report.outcome, TypingOutcome::Failed);
        EXPECT_EQ(report.message, why);
        EXPECT_FALSE(desktop->SetShortcut(QKeySequence()));  // letting go never fails
    }
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The tests' own application runs offscreen; the desktop part talks to Xvfb by itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
