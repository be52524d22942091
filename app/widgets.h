#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace parlova {

// Reads a PNG file (or resource). Naming the format up front keeps Qt from loading every image
// plugin to guess it, which would cost start-up several milliseconds. A file that is not a PNG
// gives a null image.
QImage ReadPng(const QString& path);

// A picture read from a file, scaled to fit inside the widget with its aspect ratio kept and
// centred. A file that is missing or not an image leaves the place empty.
class HeaderImage : public QWidget {
    Q_OBJECT
public:
    HeaderImage(const QString& path, QSize minimum, QWidget* parent = nullptr);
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

// An in-window modal: a shadow over the whole window that swallows every click, with the dialog
// centred on it. While it is up, the window's content is disabled, so neither the mouse nor the
// keyboard reaches anything behind it. It goes away only through Dismiss().
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // `content` is the window's own content, disabled while the modal is up.
    ModalOverlay(QWidget* window, QWidget* content, QFrame* dialog);
    QFrame* Dialog() const { return dialog_; }
    void Dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeDialog();

    QWidget* window_;
    QWidget* content_;
    QFrame* dialog_;
};

// The dialogs' heading: 24 device-independent pixels, bold, centred, in the foreground colour.
QLabel* DialogHeading(const QString& text);

// Wraps a dialog's body in the in-window modal and wires its Close button.
void ShowModal(QWidget* window, QWidget* content, QFrame* dialog, QPushButton* close);

}  // namespace parlova
