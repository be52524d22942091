// The cue outside the window, on a real X server: with a tray host (trayer) running, Parlova's
// icon docks into it and shows each state as the screen shows it, a click on it toggles
// listening and its menu opens the window; without a tray the window's title says the state.
// Each test is a process of its own (ctest), so each starts its own X server.

#include "app/status_cue.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/display_main.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/x11/x_session.h"

namespace parlova::testing {
namespace {

XSession* session = nullptr;  // started by main before the application object

// A pixel well inside the disk of the state's picture, outside its mark: its colour there.
QRgb fillOf(CueState state) {
    const QImage image = StatusCue::IconOf(state).pixmap(64).toImage();
    return image.pixel(8, 32) & 0xFFFFFF;
}

class TrayCue : public ::testing::Test {
protected:
    void SetUp() override {
        if (session == nullptr || session->Missing()) {
            GTEST_SKIP() << (session != nullptr ? session->Why() : "no X server");
        }
        ASSERT_TRUE(session->Why().empty()) << session->Why();
    }
    void TearDown() override {
        shell_.reset();
        stub_.reset();
        tray_ = Child();
    }

    // The app, with or without a tray host on the desktop; its window hidden, as while the
    // user works elsewhere.
    void Start(bool withTray) {
        if (withTray) {
            tray_ = Child({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                           "--width", "200", "--height", "32", "--transparent", "false"},
                          session->Environment());
            ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
                << "the tray host did not come up";
        } else {
            // Run after a test with a tray, in one process, Qt sees it go only a moment later.
            ASSERT_TRUE(WaitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
        }
        stub_ = StartStandInService();
        auto source = std::make_unique<FedSource>();
        source_ = source.get();
        shell_ = std::make_unique<Shell>(std::move(source));
        gui().SetRetryDelays({});
        shell_->Window().hide();
    }
    MainWindow& gui() { return shell_->Window(); }
    StatusCue& cue() { return gui().Cue(); }

    // Where the screen shows the colour of `state`'s icon: the centre of those pixels.
    std::optional<QPoint> ShownAt(CueState state) const {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRgb want = fillOf(state);
        QRect found;
        for (int y = 0; y < screen.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == want) {
                    found |= QRect(x, y, 1, 1);
                }
            }
        }
        return found.isEmpty() ? std::nullopt : std::optional(found.center());
    }
    bool Shows(CueState state) const {
        return WaitUntil([&] { return ShownAt(state).has_value(); });
    }
    // A click, and the pointer moved away, as a user's hand goes back: left resting on the
    // icon, it would bring up its tip, which takes the next click.
    void ClickAt(QPoint at, int button) {
        session->Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                          std::to_string(button), "mousemove", "1000", "700"});
    }

    QString Text() { return gui().findChild<QPlainTextEdit*>("Entry")->toPlainText(); }

    Child tray_;
    std::unique_ptr<SpeechStub> stub_;
    FedSource* source_ = nullptr;
    std::unique_ptr<Shell> shell_;
};

// The docked icon as the screen shows it follows the cycle: idle, listening, thinking while the
// service holds its answer, idle with the text, failed when the service fails.
TEST_F(TrayCue, TheDockedIconShowsEachState) {
    Start(true);
    ASSERT_TRUE(Shows(CueState::Idle)) << "the icon did not dock";

    gui().ToggleListening();
    ASSERT_EQ(cue().State(), CueState::Listening);
    EXPECT_TRUE(Shows(CueState::Listening));
    ASSERT_TRUE(source_->WaitUntilRecording());
    source_->Feed(Tone(440, 0.5));
    StubAnswer held = TranscriptAnswer("ahoj");
    held.hold = true;
    stub_->Push(held);
    gui().ToggleListening();
    EXPECT_EQ(cue().State(), CueState::Thinking);
    EXPECT_TRUE(Shows(CueState::Thinking));
    ASSERT_TRUE(stub_->WaitForRequests(1, std::chrono::seconds(30)));
    stub_->Release();
    ASSERT_TRUE(WaitUntil([&] { return Text() == "Ahoj"; }));
    EXPECT_EQ(cue().State(), CueState::Idle);
    EXPECT_TRUE(Shows(CueState::Idle));

    stub_->Push(StubAnswer{500, "{}"});
    gui().ToggleListening();
    ASSERT_TRUE(source_->WaitUntilRecording());
    source_->Feed(Tone(440, 0.5));
    gui().ToggleListening();
    ASSERT_TRUE(WaitUntil([&] { return cue().State() == CueState::Failed; }));
    EXPECT_TRUE(Shows(CueState::Failed));
    // With a tray, the title stays the program's name.
    EXPECT_EQ(shell_->Window().windowTitle(), "Parlova");
}

// A click on the icon is the Listen button, however soon after the last one (Qt calls the second
// a double click); its menu brings the hidden window back.
TEST_F(TrayCue, AClickTogglesListeningAndTheMenuOpensTheWindow) {
    Start(true);
    const auto idle = [&] { return ShownAt(CueState::Idle); };
    ASSERT_TRUE(WaitUntil([&] { return idle().has_value(); }));
    ClickAt(*idle(), 1);
    ASSERT_TRUE(WaitUntil([&] { return gui().State().IsListening; }));
    ASSERT_TRUE(Shows(CueState::Listening));
    stub_->Push(TranscriptAnswer("ahoj"));
    ASSERT_TRUE(source_->WaitUntilRecording());
    source_->Feed(Tone(440, 0.5));
    ClickAt(*ShownAt(CueState::Listening), 1);
    ASSERT_TRUE(WaitUntil([&] { return !gui().State().IsListening; }));
    ASSERT_TRUE(WaitUntil([&] { return Text() == "Ahoj"; }));
    EXPECT_FALSE(shell_->Window().isVisible());

    ASSERT_TRUE(Shows(CueState::Idle));
    ClickAt(*idle(), 3);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* open = menu->findChild<QAction*>("OpenWindow");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Otevřít okno");
    ClickAt(menu->mapToGlobal(menu->actionGeometry(open).center()), 1);
    EXPECT_TRUE(WaitUntil([&] { return shell_->Window().isVisible(); }));
    EXPECT_FALSE(gui().State().IsListening);
}

// On a desktop with no tray the title is where the state shows, in the window's language.
TEST_F(TrayCue, WithoutATrayTheTitleTellsTheState) {
    Start(false);
    QWidget& window = shell_->Window();
    EXPECT_EQ(window.windowTitle(), "Parlova");
    gui().ToggleListening();
    EXPECT_EQ(window.windowTitle(), "Parlova \u2013 Poslouchám");
    gui().ToggleLanguage();
    EXPECT_EQ(window.windowTitle(), "Parlova \u2013 Listening");
    StubAnswer held = TranscriptAnswer("hello");
    held.hold = true;
    stub_->Push(held);
    ASSERT_TRUE(source_->WaitUntilRecording());
    source_->Feed(Tone(440, 0.5));
    gui().ToggleListening();
    EXPECT_EQ(window.windowTitle(), "Parlova \u2013 Thinking");
    ASSERT_TRUE(stub_->WaitForRequests(1, std::chrono::seconds(30)));
    stub_->Release();
    ASSERT_TRUE(WaitUntil([&] { return Text() == "Hello"; })) << Str(Text());
    EXPECT_EQ(window.windowTitle(), "Parlova");
}

}  // namespace
}  // namespace parlova::testing

int main(int argc, char** argv) {
    // Without a session bus Qt docks the icon by the X11 tray protocol, which trayer serves.
    return parlova::testing::RunOnDisplayOfTheirOwn<parlova::testing::XSession>(
        argc, argv, parlova::testing::session, [](const parlova::testing::XSession& x) {
            qputenv("DISPLAY", QByteArray::fromStdString(x.Display()));
            qputenv("QT_QPA_PLATFORM", "xcb");
        });
}
