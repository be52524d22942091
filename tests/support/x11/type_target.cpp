// A window to type into: a Qt text field that writes everything it holds to a file each time
// it changes, and its window id to another file once it is shown. Each write goes to a fresh
// file renamed over the old one, so a reader never sees half of it; without a sync to disk,
// which would cost each keystroke milliseconds and slow the target down.

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>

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
    // Written once the keys that have arrived are handled, not at every one of them: the field
    // should read keys about as fast as an editor does.
    QTimer writer;
    writer.setSingleShot(true);
    writer.setInterval(0);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        const QString temporary = out + QStringLiteral(".tmp");
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(field.toPlainText().toUtf8());
            file.close();
            std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(out).constData());
        }
    });
    QObject::connect(&field, &QPlainTextEdit::textChanged, &writer,
                     static_cast<void (QTimer::*)()>(&QTimer::start));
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
