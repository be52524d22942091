#include "desktop/desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <string>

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

    std::unique_ptr<Desktop> desktop(int spareKeys = -1, int restoreDelayMs = 1000) const {
        auto made = NewX11Desktop({session_->Display(), spareKeys, restoreDelayMs});
        EXPECT_EQ(made->Unavailable(), "");
        return made;
    }
    std::unique_ptr<TypingTarget> target(TypingTarget::Kind kind) const {
        auto made = std::make_unique<TypingTarget>(*session_, kind, folder_);
        EXPECT_TRUE(made->Ready()) << KindName(kind) << " did not come up";
        return made;
    }
    // The keyboard mapping as text, to see that borrowed keys were given back.
    std::string keymap() const {
        return testing::RunToEnd({"xmodmap", "-pke"}, session_->Environment());
    }

    static XSession* session_;
    fs::path folder_;
};

XSession* DesktopTest::session_ = nullptr;

constexpr TypingTarget::Kind kKinds[] = {TypingTarget::Kind::QtTextField,
                                         TypingTarget::Kind::Terminal};

TEST_F(DesktopTest, TypesCzechTextExactlyIntoAFieldAndATerminal) {
    const std::string texts[] = {
        "Ahoj, jak se máš?",
        "Žluťoučký kůň úpěl ďábelské ódy.\nKonec",
        " „Uvozovky“ – ř, Ř; ASCII: `~!@#$%^&*()_+-=[]{}\\|;:'\",.<>/? 0123456789\n",
    };
    for (TypingTarget::Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        const std::string before = keymap();
        {
            auto typer = desktop(-1, 200);
            auto window = target(kind);
            ASSERT_TRUE(session_->Focus(window->Window()));
            const TargetWindow focused = typer->FocusedWindow();
            ASSERT_EQ(focused.id, window->Window());
            std::string expected;
            for (const std::string& text : texts) {
                ASSERT_FALSE(typer->Type(focused, text));
                expected += text;
                EXPECT_EQ(window->WaitFor(expected), expected);
            }
            // The borrowed keycodes go back once the target has had time to read them.
            EXPECT_TRUE(WaitUntil([&] { return keymap() == before; }));
        }
        EXPECT_EQ(keymap(), before);
    }
}

TEST_F(DesktopTest, ReusesSpareKeysWhenTheyRunOut) {
    // Two spare keycodes for a dozen characters that the layout lacks: the typer has to wait
    // for the target and map them afresh, more than once, without losing a character.
    const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy. ĎŤŇ ÁÉÍÓÚŮÝ\nčšř";
    for (TypingTarget::Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        auto typer = desktop(2);
        auto window = target(kind);
        ASSERT_TRUE(session_->Focus(window->Window()));
        ASSERT_FALSE(typer->Type(typer->FocusedWindow(), text));
        EXPECT_EQ(window->WaitFor(text), text);
    }
}

TEST_F(DesktopTest, TypesIntoTheWindowThatHadTheFocusEvenAfterItMoved) {
    auto typer = desktop();
    auto field = target(TypingTarget::Kind::QtTextField);
    auto terminal = target(TypingTarget::Kind::Terminal);
    ASSERT_TRUE(session_->Focus(field->Window()));
    const TargetWindow stopped = typer->FocusedWindow();
    ASSERT_TRUE(session_->Focus(terminal->Window()));

    ASSERT_FALSE(typer->Type(stopped, "zpět do pole"));
    EXPECT_EQ(field->WaitFor("zpět do pole"), "zpět do pole");
    EXPECT_EQ(terminal->Received(), "");
}

TEST_F(DesktopTest, AWindowThatIsGoneIsAnErrorNotACrash) {
    auto typer = desktop();
    TargetWindow gone;
    {
        auto field = target(TypingTarget::Kind::QtTextField);
        ASSERT_TRUE(session_->Focus(field->Window()));
        gone = typer->FocusedWindow();
    }
    ASSERT_TRUE(WaitUntil([&] { return session_->FocusedWindow() != gone.id; }));
    const Error err = typer->Type(gone, "nikam");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find("gone"), std::string::npos) << err.message;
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

    // Let go, nothing fires any more, and the keys reach the window again.
    ASSERT_FALSE(parlova->SetShortcut(QKeySequence()));
    session_->Xdotool({"key", "ctrl+alt+space"});
    session_->Xdotool({"type", "y"});
    // xterm reads Ctrl+Alt+Space as NUL with the eighth bit set: U+0080.
    EXPECT_EQ(terminal->WaitFor("x\u0080y"), "x\u0080y");
    EXPECT_EQ(pressed, 4);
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
    };
    const Case cases[] = {
        {"not on xcb", [] { return NewDesktop(); }, "\"offscreen\""},
        {"no such display", [] { return NewX11Desktop({":4242"}); }, "Cannot open"},
        {"no XTEST", [&] { return NewX11Desktop({noXTest.Display()}); }, "XTEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = c.make();
        const std::string why = desktop->Unavailable();
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(desktop->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))).message,
                  why);
        EXPECT_EQ(desktop->Type(desktop->FocusedWindow(), "text").message, why);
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
