// A window to type into: a Qt text field that writes everything it holds to a file each time
// it changes, and its window id to another file once it is shown.

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString ready = QString::fromLocal8Bit(argv[2]);
    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Typing target"));
    field.resize(400, 300);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
        QSaveFile file(out);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(field.toPlainText().toUtf8());
            file.commit();
        }
    });
    field.show();
    QTimer::singleShot(0, [&] {
        QSaveFile file(ready);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(static_cast<qulonglong>(field.winId())));
            file.commit();
        }
    });
    return QApplication::exec();
}
