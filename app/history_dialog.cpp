#include "app/history_dialog.h"

#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialog_window.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/theme.h"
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

// The time of an entry in the local time zone; a time that cannot be read is shown as stored.
QString when(const std::string& stored, bool czech) {
    const QString text = Q(stored);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        return text;
    }
    return time.toLocalTime().toString(czech ? QStringLiteral("d. M. yyyy H:mm:ss")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QWidget* entryRow(const HistoryEntry& entry, bool czech) {
    auto* row = Named(new QFrame, "HistoryEntry");
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 4, 0, 4);
    box->setSpacing(2);
    auto* time =
        note(when(entry.time, czech) + QStringLiteral("  ·  ") + Q(entry.language), "HistoryTime");
    QPalette muted = time->palette();
    muted.setColor(QPalette::WindowText, theme::kMuted);
    time->setPalette(muted);
    const QString text = Q(entry.text);
    auto* body = note(text, "HistoryText");
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copy = Named(new QPushButton(Q(texts::kCopy.Pick(czech))), "HistoryCopyBtn");
    QObject::connect(copy, &QPushButton::clicked, copy, [copy, text, czech] {
        QGuiApplication::clipboard()->setText(text);
        // A sign that it happened, then the button as it was.
        copy->setText(Q(texts::kCopied.Pick(czech)));
        QTimer::singleShot(1500, copy,
                           [copy, czech] { copy->setText(Q(texts::kCopy.Pick(czech))); });
    });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(copy);
    box->addWidget(time);
    box->addWidget(body);
    box->addLayout(bottom);
    return row;
}

}  // namespace

void HistoryDialog::Show(QWidget* window, History* history, const std::string& problem,
                         bool czech) {
    auto* body = Named(new QFrame, "Dialog");
    auto* self = new HistoryDialog(history, czech, body);
    self->build(body, problem);
    auto* dialog = new DialogWindow(window, Q(texts::kDialogTitle), body, self->buttons_,
                                    self->close_, self->close_);
    dialog->Open(nullptr, QSize(380, 440));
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
        why = Q(texts::kHistoryNotKept.Pick(czech_)) + Q(problem);
    } else if (history_ != nullptr && !history_->Enabled()) {
        why = Q(texts::kHistoryOff.Pick(czech_));
    }
    status_ = note(why, "HistoryProblem");
    status_->setVisible(!why.isEmpty());
    box->addWidget(status_);

    HistoryContents contents;
    if (history_ != nullptr) {
        auto [read, err] = history_->Read();
        if (err) {
            status_->setText(Q(err.message));
            status_->show();
        }
        contents = std::move(read);
    }
    if (contents.damagedLines > 0) {
        box->addWidget(
            note(Q(texts::kHistoryDamaged.Pick(czech_)) + QString::number(contents.damagedLines),
                 "HistoryDamaged"));
    }

    list_ = Named(new QWidget, "HistoryList");
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(4);
    for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
        rows->addWidget(entryRow(*it, czech_));
    }
    empty_ = note(Q(texts::kHistoryEmpty.Pick(czech_)), "HistoryEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setVisible(contents.entries.empty());
    rows->addWidget(empty_);
    rows->addStretch(1);
    auto* scroll = Named(new QScrollArea, "HistoryScroll");
    scroll->setWidget(list_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(scroll, 1);

    auto* clearBtn =
        Named(new QPushButton(Q(texts::kClearHistory.Pick(czech_))), "HistoryClearBtn");
    clearBtn->setEnabled(history_ != nullptr);
    connect(clearBtn, &QPushButton::clicked, this, &HistoryDialog::askToClear);
    close_ = Named(new QPushButton(Q(texts::kClose.Pick(czech_))), "CloseBtn");
    buttons_ = new QHBoxLayout;
    buttons_->addWidget(clearBtn);
    buttons_->addStretch(1);
    buttons_->addWidget(close_);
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
    for (auto* row :
         list_->findChildren<QFrame*>(QStringLiteral("HistoryEntry"), Qt::FindDirectChildrenOnly)) {
        row->hide();
        row->deleteLater();
    }
    empty_->show();
}

}  // namespace parlova
