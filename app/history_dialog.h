#pragma once

#include <QObject>
#include <string>

class QHBoxLayout;
class QLabel;
class QModelIndex;
class QPushButton;
class QWidget;

namespace parlova {

class History;
struct HistoryContents;
class HistoryModel;
class HistoryView;

// The History dialog: every kept text, newest first, in one list (history_list.h), each with
// a Copy button; a Copy button for the selected entry, and a button that clears the history.
// The file is read on a thread of its own, so that a large or hostile file never holds the
// window; the list fills in when it has been read. It lives as long as its in-window dialog.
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
    // Reads the file on a thread of its own; show() takes what it found.
    void startReading();
    void show(HistoryContents contents, const std::string& error);
    void copy(const QModelIndex& index);
    void askToClear();
    void clear();

    History* history_;
    bool czech_;
    QLabel* status_ = nullptr;
    QLabel* damaged_ = nullptr;
    QLabel* loading_ = nullptr;
    HistoryModel* model_ = nullptr;
    HistoryView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace parlova
