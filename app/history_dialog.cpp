#include "app/history_dialog.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

#include "app/dialog_window.h"
#include "app/history_list.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "history/history.h"

namespace parlova {

namespace {

QLabel* note(const QString& text, const char* name) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// What the reading thread found, handed to the UI thread behind a lock; the wake-up that
// follows carries nothing.
struct ReadSlot {
    std::mutex mu;
    Result<HistoryContents> read;
};

}  // namespace

void HistoryDialog::Show(QWidget* window, History* history, const std::string& problem,
                         bool czech) {
    auto* body = Named(new QFrame, "Dialog");
    auto* self = new HistoryDialog(history, czech, body);
    self->build(body, problem);
    auto* dialog = new DialogWindow(window, Q(texts::kDialogTitle), body, self->buttons_,
                                    self->close_, self->close_);
    dialog->Open(nullptr, QSize(380, 440));
    self->startReading();
}

HistoryDialog::HistoryDialog(History* history, bool czech, QWidget* dialog)
    : QObject(dialog), history_(history), czech_(czech) {}

void HistoryDialog::build(QWidget* dialog, const std::string& problem) {
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(20, 16, 20, 16);
    box->setSpacing(8);
    box->addWidget(DialogTitle(Plain(texts::kHistory.Pick(czech_))));

    // Why nothing new is being kept, when that is so; the entries already kept are still shown.
    QString why;
    if (!problem.empty()) {
        why = Q(texts::kHistoryNotKeptNow.Pick(czech_));
    } else if (history_ != nullptr && !history_->Enabled()) {
        why = Q(texts::kHistoryOff.Pick(czech_));
    }
    status_ = note(why, "HistoryProblem");
    status_->setToolTip(Q(problem));  // the library's own words, for whoever needs them
    status_->setVisible(!why.isEmpty());
    box->addWidget(status_);
    damaged_ = note({}, "HistoryDamaged");
    damaged_->hide();
    box->addWidget(damaged_);
    loading_ = note(Q(texts::kHistoryLoading.Pick(czech_)), "HistoryLoading");
    loading_->setAlignment(Qt::AlignCenter);
    box->addWidget(loading_);

    model_ = new HistoryModel(czech_, this);
    list_ = Named(new HistoryView, "HistoryList");
    list_->setModel(model_);
    auto* delegate = new HistoryDelegate(list_);
    list_->setItemDelegate(delegate);
    list_->setAccessibleName(Q(texts::kHistoryListName.Pick(czech_)));
    list_->hide();  // until there is something to list
    connect(delegate, &HistoryDelegate::CopyClicked, this, &HistoryDialog::copy);
    connect(list_, &HistoryView::CopyRequested, this, &HistoryDialog::copy);
    box->addWidget(list_, 1);
    empty_ = note(Q(texts::kHistoryEmpty.Pick(czech_)), "HistoryEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    box->addWidget(empty_);
    box->addStretch(0);

    clear_ = Named(new QPushButton(Q(texts::kClearHistory.Pick(czech_))), "HistoryClearBtn");
    clear_->setEnabled(false);  // once the file has been read
    connect(clear_, &QPushButton::clicked, this, &HistoryDialog::askToClear);
    copy_ = Named(new QPushButton(Q(texts::kCopySelected.Pick(czech_))), "HistoryCopyBtn");
    copy_->setEnabled(false);
    connect(copy_, &QPushButton::clicked, this, [this] { copy(list_->currentIndex()); });
    close_ = Named(new QPushButton(Q(texts::kClose.Pick(czech_))), "CloseBtn");
    buttons_ = new QHBoxLayout;
    buttons_->addWidget(clear_);
    buttons_->addStretch(1);
    buttons_->addWidget(copy_);
    buttons_->addWidget(close_);
}

void HistoryDialog::startReading() {
    if (history_ == nullptr) {
        show({}, {});
        return;
    }
    // The thread reads a copy of the History, so the window's may go on appending (or go away)
    // meanwhile. A read that ends after the dialog has closed finds no one to tell: the
    // connection died with the dialog, and the thread object deletes itself.
    auto slot = std::make_shared<ReadSlot>();
    QThread* reader = QThread::create([slot, history = *history_] {
        Result<HistoryContents> read = history.Read();
        std::lock_guard lock(slot->mu);
        slot->read = std::move(read);
    });
    connect(reader, &QThread::finished, this, [this, slot] {
        Result<HistoryContents> read;
        {
            std::lock_guard lock(slot->mu);
            read = std::move(slot->read);
        }
        show(std::move(read.value), read.error.message);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start();
}

void HistoryDialog::show(HistoryContents contents, const std::string& error) {
    loading_->hide();
    if (!error.empty()) {
        status_->setText(Q(error));
        status_->show();
    }
    if (contents.damagedLines > 0) {
        damaged_->setText(Q(texts::kHistoryDamaged.Pick(czech_)) +
                          QString::number(contents.damagedLines));
        damaged_->show();
    }
    const bool any = !contents.entries.empty();
    model_->SetEntries(std::move(contents.entries));
    list_->setVisible(any);
    empty_->setVisible(!any);
    clear_->setEnabled(history_ != nullptr);
    copy_->setEnabled(any);
    if (any) {
        list_->setCurrentIndex(model_->index(0));
    }
}

void HistoryDialog::copy(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    QGuiApplication::clipboard()->setText(index.data(HistoryModel::FullTextRole).toString());
    // A sign that it happened, on the entry's own button whichever way it was copied. The
    // dialog's button keeps its text, and so its mnemonic.
    model_->MarkCopied(index.row());
}

void HistoryDialog::askToClear() {
    // Nothing goes before the user says so; the question is in the window's language.
    auto* ask = new QMessageBox(QMessageBox::Question, Q(texts::kDialogTitle),
                                Q(texts::kClearQuestion.Pick(czech_)), QMessageBox::NoButton,
                                list_->window());
    ask->setObjectName(QStringLiteral("ClearQuestion"));
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes =
        ask->addButton(Q(texts::kClearConfirm.Pick(czech_)), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("ClearConfirmBtn"));
    QPushButton* no = ask->addButton(Q(texts::kCancel.Pick(czech_)), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("ClearCancelBtn"));
    ask->setDefaultButton(no);
    ask->setEscapeButton(no);
    connect(ask, &QMessageBox::finished, this, [this, ask, yes] {
        if (ask->clickedButton() == yes) {
            clear();
        }
    });
    ask->open();
}

void HistoryDialog::clear() {
    if (Error err = history_->Clear()) {
        status_->setText(Q(err.message));
        status_->show();
        return;
    }
    model_->SetEntries({});
    list_->hide();
    empty_->show();
    copy_->setEnabled(false);
}

}  // namespace parlova
