// Dictating into another application on Wayland, end to end: the app's window runs on headless
// sway with a real recorder on the virtual microphone and the stand-in service; what a
// `parlova --toggle` bound in the compositor does (the window's toggle, as the instance link
// calls it) starts and stops listening while a Qt text field has the focus, and the text must
// arrive there through the virtual keyboard.

#include <QGuiApplication>

#include "desktop/desktop.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/display_main.h"
#include "tests/support/wayland/sway_session.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

SwaySession* session = nullptr;  // started by main before the application object

class WaylandDictation : public DictationTest {
protected:
    void SetUp() override {
        if (session == nullptr || session->Missing()) {
            GTEST_SKIP() << (session != nullptr ? session->Why() : "no compositor");
        }
        ASSERT_TRUE(session->Why().empty()) << session->Why();
        std::string dir = (fs::temp_directory_path() / "parlova-wl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        configHome_ = dir;
        DictationTest::SetUp();
        ASSERT_EQ(window()->DesktopUnavailable(), "");
    }
    void TearDown() override {
        DictationTest::TearDown();
        if (!configHome_.empty()) {
            fs::remove_all(configHome_);
        }
    }
    void Toggle(bool listeningAfter) {
        window()->ToggleFromShortcut();
        ASSERT_TRUE(WaitUntil([&] { return window()->State().IsListening == listeningAfter; }));
    }
    void DictateWithToggle(const std::string& transcript, const std::string& finished) {
        stub_->Push(TranscriptAnswer(transcript));
        Toggle(true);
        mic_->Play(Tone(440, 0.5));
        ASSERT_TRUE(mic_->WaitUntilPlayed(std::chrono::seconds(20)));
        Toggle(false);
        ASSERT_TRUE(TextBecomes(finished)) << Str(Text());
    }
};

// The text goes to the window the user works in, each dictation after the one before; a line
// break is a space there (no program on Wayland can tell a terminal from an editor), the
// clipboard holds the text as the window shows it, and the shortcut is left to the compositor.
TEST_F(WaylandDictation, TheToggleTypesEachFinishedTextIntoTheFocusedWindow) {
    // No portal here: the compositor binds `parlova --toggle`, and Parlova takes no key.
    EXPECT_TRUE(window()->ShortcutBoundByDesktop());
    EXPECT_EQ(window()->ShortcutProblem(), "");
    WaylandTarget field(*session, "editor");
    ASSERT_TRUE(field.Ready());
    ASSERT_TRUE(WaitUntil([] { return QGuiApplication::focusWindow() == nullptr; }))
        << "Parlova never saw that it lost the focus";

    const std::string first = "Ahoj, jak se máš?";
    DictateWithToggle("ahoj čárka jak se máš otazník", first);
    EXPECT_EQ(field.WaitFor(first), first);
    // The binding pressed while a text is still being typed would stop it: the user waits
    // until it is done, as a person does.
    ASSERT_TRUE(WaitUntil([&] { return !shell_->DesktopSession()->Typing(); }));
    DictateWithToggle("žluťoučký kůň tečka nový řádek konec", "Žluťoučký kůň.\nKonec");
    const std::string both = first + "Žluťoučký kůň. Konec";
    EXPECT_EQ(field.WaitFor(both), both);
    EXPECT_EQ(Clipboard(), "Žluťoučký kůň.\nKonec");
    EXPECT_EQ(window()->TypingProblem(), "");
}

}  // namespace
}  // namespace parlova::testing

int main(int argc, char** argv) {
    return parlova::testing::RunOnDisplayOfTheirOwn<parlova::testing::SwaySession>(
        argc, argv, parlova::testing::session, [](const parlova::testing::SwaySession& sway) {
            qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(sway.Socket()));
            qputenv("QT_QPA_PLATFORM", "wayland");
        });
}
