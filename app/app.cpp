#include "app/app.h"

#include <QApplication>
#include <QMainWindow>

namespace parlova {

int RunApp(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Parlova");
    window.resize(500, 600);
    window.show();
    return app.exec();
}

}  // namespace parlova
