// The floor for the start-up figures: the smallest Qt Widgets program that opens a 500 x 600
// window, built like the app.

#include <QApplication>
#include <QWidget>

#include "bench/app/first_paint.h"

static void InstallProbe() { parlova::bench::FirstPaintProbe::Install(); }
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Parlova"));
    window.resize(500, 600);
    window.show();
    return QApplication::exec();
}
