// Starts the real app, walks it through the states worth showing and saves a picture of each.
// Run by scripts/screenshots under Xvfb (a real X server, so pop-up menus are on the picture).
//
// usage: parlova_screenshots <output folder>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/app.h"
#include "tests/support/speech/speech_stub.h"

namespace {

using parlova::MainWindow;

QString outDir;
int failures = 0;

// Everything on screen that belongs to the app: the window and an open pop-up menu.
void Shoot(MainWindow& window, const char* name) {
    QRect area = window.frameGeometry();
    if (QWidget* popup = QApplication::activePopupWidget()) {
        area = area.united(popup->frameGeometry());
    }
    QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(outDir).filePath(QString::fromLatin1(name) + ".png");
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "screenshots: could not save %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void TriggerMenuItem(int index) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QList<QAction*> items;  // the separators left out
    for (QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>{}) {
        if (!action->isSeparator()) {
            items << action;
        }
    }
    if (menu == nullptr || items.size() <= index) {
        std::fprintf(stderr, "screenshots: the menu is not open\n");
        ++failures;
        return;
    }
    items.at(index)->trigger();
    menu->close();
}

void CloseDialog(MainWindow& window, const char* button = "CloseBtn") {
    if (auto* close = window.findChild<QPushButton*>(QString::fromLatin1(button))) {
        close->click();
    }
}

// Runs the steps one after another, each `delay` ms after the previous one, so that every
// change has been laid out and painted before the next picture.
void RunSteps(std::vector<std::function<void()>> steps, int delay) {
    auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [shared, next, delay](size_t i) {
        if (i >= shared->size()) {
            return;
        }
        (*shared)[i]();
        QTimer::singleShot(delay, [next, i] { (*next)(i + 1); });
    };
    QTimer::singleShot(delay, [next] { (*next)(0); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    // A stand-in speech service on 127.0.0.1 answers the one dictation, so the pictures show
    // real finished text. Settings go in before any thread starts.
    parlova::SpeechStub stub;
    if (!stub.Running()) {
        std::fprintf(stderr, "screenshots: the stand-in speech service did not start\n");
        return 1;
    }
    stub.SetDefaultAnswer(parlova::TranscriptAnswer(
        "dobrý den čárka tohle je ukázka diktování tečka parlova převádí řeč na text a sama "
        "doplní interpunkci vykřičník čeština dostane i svou typografii dvojtečka uvozovky "
        "dole takhle uvozovky nahoře tečka stačí stisknout poslouchat a mluvit tečka"));
    const QString config = QDir(outDir).filePath(QStringLiteral(".config"));
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.toLocal8Bit());
    qputenv("PARLOVA_API_KEY", "screenshots");
    qputenv("PARLOVA_ENDPOINT", QByteArray::fromStdString(stub.Endpoint()));

    int rc = parlova::RunApp(argc, argv, parlova::NewAudioRecorder, [](MainWindow& window) {
        const int settle = 600;
        RunSteps({
                     [&window] { window.move(40, 40); },
                     [&window] { Shoot(window, "cs-idle"); },
                     [&window] { window.findChild<QPushButton*>("MenuBtn")->click(); },
                     [&window] { Shoot(window, "cs-menu"); },
                     [] { TriggerMenuItem(0); },
                     [&window] { Shoot(window, "cs-about"); },
                     [&window] { CloseDialog(window); },
                     [&window] { window.findChild<QPushButton*>("MenuBtn")->click(); },
                     [] { TriggerMenuItem(1); },
                     [&window] { Shoot(window, "cs-help"); },
                     [&window] { CloseDialog(window); },
                     [&window] { window.findChild<QPushButton*>("ListenBtn")->click(); },
                     [] {},  // speak for a moment
                     [&window] { window.findChild<QPushButton*>("ListenBtn")->click(); },
                     [] {},  // the answer comes back
                     [&window] { Shoot(window, "cs-result"); },
                     // After a dictation the menu also offers Save recording: History is the
                     // fourth item, Settings the fifth.
                     [&window] { window.findChild<QPushButton*>("MenuBtn")->click(); },
                     [] { TriggerMenuItem(3); },
                     [&window] { Shoot(window, "cs-history"); },
                     [&window] { CloseDialog(window); },
                     [&window] { window.findChild<QPushButton*>("MenuBtn")->click(); },
                     [] { TriggerMenuItem(4); },
                     [&window] { Shoot(window, "cs-settings"); },
                     [&window] { CloseDialog(window, "CancelBtn"); },
                     [&window] { window.findChild<QPushButton*>("LangToggle")->click(); },
                     [&window] { window.findChild<QPushButton*>("ListenBtn")->click(); },
                     [] {},  // let the meter pick up the signal
                     [] {},
                     [&window] { Shoot(window, "en-listening"); },
                     [] { parlova::QuitApp(); },
                 },
                 settle);
    });
    return rc != 0 ? rc : (failures != 0 ? 1 : 0);
}
