#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QWidget>
#include <initializer_list>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace parlova {

// Reads a PNG file (or resource). Naming the format up front keeps Qt from loading every image
// plugin to guess it, which would cost start-up several milliseconds. A file that is not a PNG
// gives a null image.
QImage ReadPng(const QString& path);

// Reads a picture in any format Qt can decode, recognised by its content rather than its name.
// A missing or unreadable file gives a null image, and nothing is printed: a broken file is not
// worth a message on every start.
QImage ReadPicture(const QString& path);

// A picture read from a file, scaled to fit inside the widget with its aspect ratio kept and
// centred. When the file is missing or not an image, the picture comes from `fallback` (a
// resource) instead.
class HeaderImage : public QWidget {
    Q_OBJECT
public:
    HeaderImage(const QString& path, const QString& fallback, QSize minimum,
                QWidget* parent = nullptr);
    QSize sizeHint() const override { return minimumSize(); }
    bool HasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QImage picture_;  // a copy of modest size to scale from
    QPixmap scaled_;
};

// A plain filled rectangle.
class FilledRect : public QWidget {
    Q_OBJECT
public:
    FilledRect(QColor fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
};

// Lays out the text area's document like QPlainTextEdit's own layout, with one guard: Qt's
// wrapping at word boundaries takes time that grows with the square of a run without spaces
// (a 300 KB one-line error answer kept the window busy for half a minute). While the document
// holds such a run, lines break anywhere instead, which lays out any text in linear time; text
// without one wraps at spaces as the text area asks.
class TextAreaLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    // Runs longer than this many characters switch the wrapping.
    static constexpr int kLongestRun = 4096;
    // `entry` is the text area whose document this lays out; its word-wrap mode is the one
    // used while no long run is present.
    TextAreaLayout(QTextDocument* document, QPlainTextEdit* entry);
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool hasLongRun() const;

    QPlainTextEdit* entry_;
    bool adjusting_ = false;
};

// Gives the text area a document laid out by TextAreaLayout.
void GuardTextLayout(QPlainTextEdit* entry);

// Sets the prompt that an empty text area shows, and shows it at once. (QPlainTextEdit takes a
// new placeholder without repainting, so the old prompt stayed until something else redrew it.)
void ShowPrompt(QPlainTextEdit* entry, const QString& prompt);

// The level meter: a track with the bar drawn over it. The track always fills the meter; the
// bar's width is set by the level handler, and a resized meter keeps the bar's share of it.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;
    LevelMeter(QWidget* track, QWidget* bar, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* track_;
    QWidget* bar_;
};

// The dialogs' heading: 24 device-independent pixels, bold, centred.
QLabel* DialogTitle(const char* text);
QLabel* DialogTitle(const QString& text);
// A bold line that opens a group of fields in a dialog.
QLabel* SectionHeading(const QString& text, const char* objectName);

// Marks a dialog's field whose value cannot be kept: tinted in the error colour, with `why` as
// its tooltip and the "refused" property set. An empty `why` takes the mark away, and the
// field's note (SetFieldNote) is its tooltip again.
void MarkRefused(QWidget* field, const QString& why);
// A question inside a dialog, hidden until asked: its text ("<name>Text") above its buttons,
// the whole named "<name>Question".
QWidget* QuestionRow(const QString& name, const QString& question,
                     std::initializer_list<QPushButton*> buttons);

// Says why a field is as it is (set by the environment, off for another service): its tooltip
// whenever it is not marked refused. An empty `note` says nothing.
void SetFieldNote(QWidget* field, const QString& note);

}  // namespace parlova
