#pragma once

#include <QObject>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace parlova {

class History;

// The History dialog: every kept text, newest first, each with a Copy button, and a button that
// clears the history. It lives as long as its in-window dialog.
class HistoryDialog : public QObject {
    Q_OBJECT
public:
    // Shows the dialog, modal to `window`. `history` may be null (no folder to keep it in);
    // `problem` says why nothing new is kept, if so.
    static void Show(QWidget* window, History* history, const std::string& problem, bool czech);

private:
    HistoryDialog(History* history, bool czech, QWidget* dialog);
    // Adds the widgets to `dialog` and makes the row of buttons.
    void build(QWidget* dialog, const std::string& problem);
    void askToClear();
    void clear();

    History* history_;
    bool czech_;
    QLabel* status_ = nullptr;
    QWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace parlova
