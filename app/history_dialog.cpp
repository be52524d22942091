// The History dialog: every kept text, newest first, each with a Copy button, and a button that
// clears the history.

#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/delivery.h"
#include "app/gui.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/widgets.h"
#include "history/history.h"

namespace parlova {

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* Note(const QString& text, const char* name) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The time of an entry in the local time zone; a time that cannot be read is shown as stored.
QString When(const std::string& stored, bool czech) {
    const QString text = QString::fromStdString(stored);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        return text;
    }
    return time.toLocalTime().toString(czech ? QStringLiteral("d. M. yyyy H:mm:ss")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QWidget* EntryRow(const HistoryEntry& entry, bool czech) {
    auto* row = Named(new QFrame, "HistoryEntry");
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 4, 0, 4);
    box->setSpacing(2);
    auto* when = Note(
        When(entry.time, czech) + QStringLiteral("  ·  ") + QString::fromStdString(entry.language),
        "HistoryTime");
    QPalette muted = when->palette();
    muted.setColor(QPalette::WindowText, theme::kMuted);
    when->setPalette(muted);
    const QString text = QString::fromStdString(entry.text);
    auto* body = Note(text, "HistoryText");
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copy = Named(new QPushButton(Q(texts::kCopy.Pick(czech))), "HistoryCopyBtn");
    QObject::connect(copy, &QPushButton::clicked,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(copy);
    box->addWidget(when);
    box->addWidget(body);
    box->addLayout(bottom);
    return row;
}

}  // namespace

void GUI::ShowHistoryDialog() {
    const bool czech = State->IsCzech();
    auto* dialog = Named(new QFrame, "Dialog");
    dialog->setMinimumSize(380, 440);
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(20, 16, 20, 16);
    box->setSpacing(8);
    box->addWidget(DialogTitle(Q(texts::kHistory.Pick(czech))));

    // Why nothing new is being kept, when that is so; the entries already kept are still shown.
    QString problem;
    if (!HistoryProblem().empty()) {
        problem = Q(texts::kHistoryNotKept.Pick(czech)) + QString::fromStdString(HistoryProblem());
    } else if (History != nullptr && !History->Enabled()) {
        problem = Q(texts::kHistoryOff.Pick(czech));
    }
    auto* status = Note(problem, "HistoryProblem");
    status->setVisible(!problem.isEmpty());
    box->addWidget(status);

    HistoryContents contents;
    if (History != nullptr) {
        auto [read, err] = History->Read();
        if (err) {
            status->setText(QString::fromStdString(err.message));
            status->show();
        }
        contents = std::move(read);
    }
    if (contents.damagedLines > 0) {
        box->addWidget(
            Note(Q(texts::kHistoryDamaged.Pick(czech)) + QString::number(contents.damagedLines),
                 "HistoryDamaged"));
    }

    auto* list = Named(new QWidget, "HistoryList");
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(4);
    for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
        rows->addWidget(EntryRow(*it, czech));
    }
    auto* empty = Note(Q(texts::kHistoryEmpty.Pick(czech)), "HistoryEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setVisible(contents.entries.empty());
    rows->addWidget(empty);
    rows->addStretch(1);
    auto* scroll = Named(new QScrollArea, "HistoryScroll");
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(scroll, 1);

    auto* clear = Named(new QPushButton(Q(texts::kClearHistory.Pick(czech))), "HistoryClearBtn");
    clear->setEnabled(History != nullptr);
    QObject::connect(clear, &QPushButton::clicked, [this, list, empty, status] {
        if (Error err = History->Clear()) {
            status->setText(QString::fromStdString(err.message));
            status->show();
            return;
        }
        for (auto* row : list->findChildren<QFrame*>(QStringLiteral("HistoryEntry"),
                                                     Qt::FindDirectChildrenOnly)) {
            row->hide();
            row->deleteLater();
        }
        empty->show();
    });
    auto* close = Named(new QPushButton(Q(texts::kClose)), "CloseBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(close);
    box->addLayout(buttons);

    ShowModal(Window, content_, dialog, close);
}

}  // namespace parlova
