#include "app/history_list.h"

#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/qt_text.h"
#include "app/texts.h"
#include "app/theme.h"

namespace parlova {

namespace {

// Inside a row: its margins, the gaps between its lines, and the button's padding.
constexpr int kSide = 8;
constexpr int kTop = 6;
constexpr int kGap = 4;
constexpr int kButtonPad = 12;
// A row never grows past this many lines of text, however narrow the window; nor does its
// preview keep more than this many line breaks.
constexpr int kMostLines = 20;
constexpr int kMostBreaks = 10;
constexpr int kCopiedFor = 1500;  // ms that a Copy button says "Copied"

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

// The first kPreviewChars characters of a text, "…" after them when there is more. Only the
// bytes that can hold them are converted, however long the text. Line breaks become breaks of
// the layout (a few of them; later ones spaces), other control characters spaces.
QString preview(const std::string& text) {
    constexpr size_t kBytes = 4 * HistoryModel::kPreviewChars;
    const std::string_view start = Utf8Prefix(text, kBytes);
    const QString converted = Q(start);
    QString shown;
    shown.reserve(HistoryModel::kPreviewChars + 1);
    int chars = 0;
    int breaks = 0;
    qsizetype i = 0;
    for (; i < converted.size() && chars < HistoryModel::kPreviewChars; ++i, ++chars) {
        QChar c = converted[i];
        if (c.isHighSurrogate() && i + 1 < converted.size()) {
            shown += c;
            shown += converted[++i];
            continue;
        }
        if (c == QLatin1Char('\n') && ++breaks <= kMostBreaks) {
            c = QChar::LineSeparator;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = QLatin1Char(' ');
        }
        shown += c;
    }
    if (i < converted.size() || start.size() < text.size()) {
        shown += QChar(0x2026);
    }
    return shown;
}

// Lays `text` out in lines of `width`, at most kMostLines of them; returns the height.
int layOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (int lines = 0; lines < kMostLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

int buttonHeight(const QFontMetrics& metrics) {
    return metrics.height() + 10;
}

}  // namespace

// ---- The model ---------------------------------------------------------------------------------

HistoryModel::HistoryModel(bool czech, QObject* parent)
    : QAbstractListModel(parent), czech_(czech) {
    copiedTimer_.setSingleShot(true);
    copiedTimer_.setInterval(kCopiedFor);
    connect(&copiedTimer_, &QTimer::timeout, this, &HistoryModel::unmarkCopied);
}

void HistoryModel::SetEntries(std::vector<HistoryEntry> oldestFirst) {
    beginResetModel();
    entries_ = std::move(oldestFirst);
    std::reverse(entries_.begin(), entries_.end());
    copiedRow_ = -1;
    endResetModel();
}

void HistoryModel::MarkCopied(int row) {
    unmarkCopied();
    if (row < 0 || row >= rowCount()) {
        return;
    }
    copiedRow_ = row;
    emit dataChanged(index(row), index(row), {CopyLabelRole});
    copiedTimer_.start();
}

void HistoryModel::unmarkCopied() {
    const int row = std::exchange(copiedRow_, -1);
    if (row >= 0 && row < rowCount()) {
        emit dataChanged(index(row), index(row), {CopyLabelRole});
    }
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const HistoryEntry& entry = entries_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return preview(entry.text);
        case TimeRole: {
            QString line = when(entry.time, czech_) + QStringLiteral("  ·  ") + Q(entry.language);
            if (entry.cut) {
                line += QStringLiteral("  ·  ") + Q(texts::kHistoryCut.Pick(czech_));
            }
            return line;
        }
        case FullTextRole:
            return Q(entry.text);
        case CutRole:
            return entry.cut;
        case CopyLabelRole:
            return Q((index.row() == copiedRow_ ? texts::kCopied : texts::kCopy).Pick(czech_));
        default:
            return {};
    }
}

// ---- The delegate ------------------------------------------------------------------------------

HistoryDelegate::HistoryDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {
    // Heights belong to the entries they were measured for.
    auto forget = [this] { heights_.clear(); };
    connect(view->model(), &QAbstractItemModel::modelReset, this, forget);
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, forget);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, forget);
}

int HistoryDelegate::textWidth(int rowWidth) const {
    return std::max(40, rowWidth - 2 * kSide);
}

QRect HistoryDelegate::CopyRect(const QRect& row) const {
    const QFontMetrics metrics(view_->font());
    int width = 0;
    for (const texts::Pair* label : {&texts::kCopy, &texts::kCopied}) {
        for (const bool czech : {true, false}) {
            width = std::max(width, metrics.horizontalAdvance(Q(label->Pick(czech))));
        }
    }
    // The same width whatever it says, so that "Copied" does not make it jump.
    const QSize size(width + 2 * kButtonPad, buttonHeight(metrics));
    return QRect(
        QPoint(row.right() - kSide - size.width() + 1, row.bottom() - kTop - size.height() + 1),
        size);
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The row takes the viewport's width, whatever width the view asks about.
    const int width = view_->viewport()->width();
    if (width != heightsWidth_) {
        heights_.clear();
        heightsWidth_ = width;
    }
    auto known = heights_.constFind(index.row());
    if (known == heights_.constEnd()) {
        const QFontMetrics metrics(option.font);
        QTextLayout layout(index.data(Qt::DisplayRole).toString(), option.font);
        const int text = layOut(layout, textWidth(width));
        const int height =
            kTop + metrics.height() + kGap + text + kGap + buttonHeight(metrics) + kTop;
        known = heights_.insert(index.row(), height);
    }
    return QSize(width, *known);
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    if (selected) {
        QColor fill = theme::kPrimary;
        fill.setAlpha(60);
        painter->fillRect(row, fill);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(theme::kPrimary);
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    } else {
        painter->setPen(theme::kBorder);
        painter->drawLine(row.bottomLeft(), row.bottomRight());
    }

    const QFontMetrics metrics(option.font);
    const int left = row.left() + kSide;
    const int width = textWidth(row.width());
    painter->setFont(option.font);
    painter->setPen(theme::kMuted);
    const QString time =
        metrics.elidedText(index.data(HistoryModel::TimeRole).toString(), Qt::ElideRight, width);
    painter->drawText(QRect(left, row.top() + kTop, width, metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, time);

    QTextLayout layout(index.data(Qt::DisplayRole).toString(), option.font);
    layOut(layout, width);
    painter->setPen(palette.color(QPalette::Text));
    const int textTop = row.top() + kTop + metrics.height() + kGap;
    // Clipped to its row: a row that is still to be measured again never draws over the next.
    painter->setClipRect(row);
    layout.draw(painter, QPointF(left, textTop));

    QStyleOptionButton button;
    button.initFrom(view_);
    button.rect = CopyRect(row);
    button.text = index.data(HistoryModel::CopyLabelRole).toString();
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if ((option.state & QStyle::State_MouseOver) &&
        button.rect.contains(view_->viewport()->mapFromGlobal(QCursor::pos()))) {
        button.state |= QStyle::State_MouseOver;
    }
    view_->style()->drawControl(QStyle::CE_PushButton, &button, painter, view_);
    painter->restore();
}

bool HistoryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            CopyRect(option.rect).contains(mouse->position().toPoint())) {
            emit CopyClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- The view ----------------------------------------------------------------------------------

HistoryView::HistoryView(QWidget* parent) : QListView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so that it never takes width from the rows after they were measured.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(true);  // rows are measured again when the width changes
    setResizeMode(QListView::Adjust);
    // Rows are measured a batch at a time between events: the list shows at once, and the
    // scroll bar settles as the rest are measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setUniformItemSizes(false);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
}

void HistoryView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        emit CopyRequested(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace parlova
