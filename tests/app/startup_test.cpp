// The program as a whole: start-up, the running loop and the ways out, each test running the
// real RunApp with its own application object.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app.h"

namespace parlova {
namespace {

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    static Result<std::unique_ptr<AudioRecorder>> NoAudio() {
        return {nullptr, Error{"miniaudio: No backend could be initialised."}};
    }
    static char* argv0() {
        static char name[] = "parlova";
        return name;
    }
    int Run(const RecorderFactory& factory, const std::function<void(GUI&)>& drive) {
        int argc = 1;
        char* argv[] = {argv0(), nullptr};
        // A test that fails to end the loop must not hang the suite.
        return RunApp(argc, argv, factory, [drive](GUI& gui) {
            QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
            drive(gui);
        });
    }
};

// No audio at all: one line on standard output, and the window opens as usual, in Czech.
TEST_F(StartUp, WithoutAudioPrintsOneLineAndOpensTheWindow) {
    struct Seen {
        QString title, label, appName, version, desktopFile, domain;
        QSize size;
        bool shown = false, recorder = true;
        QSize icon;
        bool windowIcon = false;
        QVariant build;
    } seen;
    ::testing::internal::CaptureStdout();
    const int rc = Run(NoAudio, [&](GUI& gui) {
        seen.title = gui.Window->windowTitle();
        seen.size = gui.Window->size();
        seen.shown = gui.Window->isVisible();
        seen.label = gui.SwitchLabel->text();
        seen.recorder = gui.Recorder != nullptr;
        seen.appName = QCoreApplication::applicationName();
        seen.version = QCoreApplication::applicationVersion();
        seen.desktopFile = QGuiApplication::desktopFileName();
        seen.domain = QCoreApplication::organizationDomain();
        seen.build = qApp->property("buildNumber");
        // The embedded picture is the application's icon, and the window has none of its own.
        seen.icon = QImage(":/Icon.png").size();
        seen.windowIcon =
            gui.Window->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey() &&
            !QApplication::windowIcon().isNull();
        gui.Window->close();  // the last window: the loop ends
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "Error init audio: miniaudio: No backend could be initialised.\n");
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.recorder);
    EXPECT_EQ(seen.title, "Parlova");
    EXPECT_EQ(seen.size, QSize(500, 600));
    EXPECT_EQ(seen.label, "Přepni do");
    EXPECT_EQ(seen.appName, "Parlova");
    EXPECT_EQ(seen.version, "1.4");
    EXPECT_EQ(seen.desktopFile, "org.parlova.app");
    EXPECT_EQ(seen.domain, "org.parlova.app");
    EXPECT_EQ(seen.build.toInt(), 2040);
    EXPECT_EQ(seen.icon, QSize(512, 512));
    EXPECT_TRUE(seen.windowIcon);
}

// Quit in the menu closes the menu and ends the program like closing the window; with a real
// recorder, which the way out closes.
TEST_F(StartUp, QuitFromTheMenuEndsTheLoop) {
    bool menuClosed = false;
    ::testing::internal::CaptureStdout();
    const int rc = Run(NewAudioRecorder, [&](GUI& gui) {
        QTest::mouseClick(gui.MenuBtn, Qt::LeftButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().at(3)->text(), "Konec");
        QObject::connect(menu, &QMenu::aboutToHide, [&] { menuClosed = true; });
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(menu->actions().at(3)).center());
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(menuClosed);
    EXPECT_EQ(out.find("Error init audio"), std::string::npos) << out;
}

// Every run begins in Czech, whatever the previous run switched to.
TEST_F(StartUp, EveryRunStartsInCzech) {
    for (int run = 0; run < 2; ++run) {
        std::string language;
        ::testing::internal::CaptureStdout();
        Run(NoAudio, [&](GUI& gui) {
            language = gui.State->Language.Load();
            QTest::mouseClick(gui.LangToggle, Qt::LeftButton);
            QuitApp();
        });
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(language, "cs-CZ");
    }
}

}  // namespace
}  // namespace parlova
