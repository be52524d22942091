#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QLayout;
class QPushButton;
class QScrollArea;

namespace parlova {

// A dialog of the window as a window of its own, modal to the main window: its body scrolls
// where the screen is too small for it, its buttons stay under the body, always in view.
// Escape closes it (its Cancel or Close), Enter presses the default button (or the focused
// one). Once it closes, the widget that had the focus when it opened has it again, and the
// dialog is deleted.
class DialogWindow : public QDialog {
    Q_OBJECT
public:
    // `body` (the dialog's fields, named "Dialog") and the row of `buttons` are taken over.
    // `close` rejects the dialog; `defaultButton`, if given, is what Enter presses.
    DialogWindow(QWidget* window, const QString& title, QFrame* body, QLayout* buttons,
                 QPushButton* close, QPushButton* defaultButton = nullptr);

    QFrame* Dialog() const { return body_; }
    // Sizes the dialog to its content within the screen, centres it over the main window and
    // shows it with the focus on `focus` (the default button when null). `preferred` is the
    // size the body would like beyond its own hint, where the screen has room.
    void Open(QWidget* focus = nullptr, QSize preferred = {});
    // Closes it as Cancel or Close does.
    void Dismiss() { reject(); }

private:
    QSize fittingSize(QSize preferred) const;

    QWidget* window_;
    QFrame* body_;
    QScrollArea* scroll_;
    QPushButton* default_;
    QPointer<QWidget> opener_;  // had the focus when the dialog opened
};

// The room a window of the app may take on the screen that `near` is on (or the primary
// screen): the screen's available area less a margin for the window manager's frame.
QRect RoomOnScreen(const QWidget* near);

}  // namespace parlova
