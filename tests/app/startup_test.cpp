// The program as a whole: start-up, the running loop and the ways out, each test running the
// real RunApp with its own application object.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dialog_window.h"
#include "app/qt_text.h"
#include "common/version.h"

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
    int Run(const RecorderFactory& factory, const std::function<void(MainWindow&)>& drive,
            std::vector<std::string> options = {}) {
        std::vector<char*> argv{argv0()};
        for (std::string& option : options) {
            argv.push_back(option.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(argv.size()) - 1;
        // A test that fails to end the loop must not hang the suite.
        return RunApp(argc, argv.data(), factory, [drive](MainWindow& window) {
            QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
            drive(window);
        });
    }
};

// No audio at all: one line on standard output, and the window opens as usual, in Czech.
TEST_F(StartUp, WithoutAudioPrintsOneLineAndOpensTheWindow) {
    struct Seen {
        QString title, label, appName, version, desktopFile, domain;
        QSize size, room;
        bool shown = false, recording = true;
        QSize icon;
        bool windowIcon = false;
        QVariant build;
    } seen;
    ::testing::internal::CaptureStdout();
    const int rc = Run(NoAudio, [&](MainWindow& window) {
        seen.title = window.windowTitle();
        seen.size = window.size();
        seen.room = RoomOnScreen(&window).size();
        seen.shown = window.isVisible();
        seen.label = window.findChild<QLabel*>("SwitchLabel")->text();
        seen.appName = QCoreApplication::applicationName();
        seen.version = QCoreApplication::applicationVersion();
        seen.desktopFile = QGuiApplication::desktopFileName();
        seen.domain = QCoreApplication::organizationDomain();
        seen.build = qApp->property("buildNumber");
        // The embedded picture is the application's icon, and the window has none of its own.
        seen.icon = QImage(":/Icon.png").size();
        seen.windowIcon = window.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey() &&
                          !QApplication::windowIcon().isNull();
        // No recorder: Listen changes the look and records nothing. (A recorder on this machine
        // without a sound server would fail to start and say so in the text area.)
        QTest::mouseClick(window.findChild<QPushButton*>("ListenBtn"), Qt::LeftButton);
        seen.recording = !window.findChild<QPlainTextEdit*>("Entry")->toPlainText().isEmpty();
        window.close();  // the last window: the loop ends
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "Error init audio: miniaudio: No backend could be initialised.\n");
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.recording);
    EXPECT_EQ(seen.title, "Parlova");
    // 500 x 600 where the screen has room for it and its frame, else what fits.
    EXPECT_EQ(seen.size, QSize(500, 600).boundedTo(seen.room));
    EXPECT_EQ(seen.label, "Přepni do");
    EXPECT_EQ(seen.appName, "Parlova");
    EXPECT_EQ(seen.version, version::kShown);
    EXPECT_EQ(seen.desktopFile, "org.parlova.app");
    EXPECT_EQ(seen.domain, "org.parlova.app");
    EXPECT_EQ(seen.build.toInt(), version::kBuild);
    EXPECT_EQ(seen.icon, QSize(512, 512));
    EXPECT_TRUE(seen.windowIcon);
}

// Quit in the menu closes the menu and ends the program like closing the window; with a real
// recorder, which the way out closes.
TEST_F(StartUp, QuitFromTheMenuEndsTheLoop) {
    bool menuClosed = false;
    ::testing::internal::CaptureStdout();
    const int rc = Run(NewAudioRecorder, [&](MainWindow& window) {
        QTest::mouseClick(window.findChild<QPushButton*>("MenuBtn"), Qt::LeftButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* quit = menu->actions().last();
        ASSERT_EQ(Plain(quit->text()), "Konec");
        QObject::connect(menu, &QMenu::aboutToHide, [&] { menuClosed = true; });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(quit).center());
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(menuClosed);
    EXPECT_EQ(out.find("Error init audio"), std::string::npos) << out;
}

// The program takes no command line, and Qt's own options do not act on it either: -reverse
// would mirror the window.
TEST_F(StartUp, QtOptionsOnTheCommandLineAreIgnored) {
    Qt::LayoutDirection direction = Qt::RightToLeft;
    QStringList arguments;
    ::testing::internal::CaptureStdout();
    const int rc = Run(NoAudio,
                       [&](MainWindow& window) {
                           direction = window.layoutDirection();
                           arguments = QCoreApplication::arguments();
                           QuitApp();
                       },
                       {"-reverse", "-style", "windows"});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(direction, Qt::LeftToRight);
    EXPECT_EQ(arguments, QStringList{"parlova"});
}

// Every run begins in Czech, whatever the previous run switched to.
TEST_F(StartUp, EveryRunStartsInCzech) {
    for (int run = 0; run < 2; ++run) {
        std::string language;
        ::testing::internal::CaptureStdout();
        Run(NoAudio, [&](MainWindow& window) {
            language = window.State().Language.Load();
            QTest::mouseClick(window.findChild<QPushButton*>("LangToggle"), Qt::LeftButton);
            QuitApp();
        });
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(language, "cs-CZ");
    }
}

}  // namespace
}  // namespace parlova
