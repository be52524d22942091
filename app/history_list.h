#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <vector>

#include "history/history.h"

namespace parlova {

// The History dialog's list, one widget for any number of entries: a model of the kept
// entries, a delegate that draws each one, and the view. Only the rows in view are drawn, and
// each row's height is measured once for a width, so ten thousand entries open as fast as ten.

// The entries newest first. What a row shows: its time and language (TimeRole), the first
// kPreviewChars characters of its text followed by "…" when there is more (Qt::DisplayRole),
// and its Copy button's label (CopyLabelRole); Copy takes FullTextRole.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPreviewChars = 500;
    enum Role {
        TimeRole = Qt::UserRole + 1,  // "16. 12. 2026 7:33:32  ·  cs-CZ", and a cut entry's mark
        FullTextRole,                 // the whole text as kept
        CutRole,                      // bool: the history kept only the start of the text
        CopyLabelRole,                // "Kopírovat", or "Zkopírováno" for a moment after a copy
    };

    explicit HistoryModel(bool czech, QObject* parent = nullptr);

    // Replaces the entries with these (oldest first, as History::Read gives them).
    void SetEntries(std::vector<HistoryEntry> oldestFirst);
    // The row's Copy button says "Copied" for a moment.
    void MarkCopied(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void unmarkCopied();

    bool czech_;
    std::vector<HistoryEntry> entries_;  // newest first
    int copiedRow_ = -1;
    QTimer copiedTimer_;
};

// Draws a row: the time line in the muted colour, the text wrapped at word boundaries and,
// within a word too long for the line, anywhere (a long address never widens the row), and a
// Copy button at the bottom right, which a click presses.
class HistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryDelegate(QAbstractItemView* view);

    // Where a row drawn in `row` has its Copy button.
    QRect CopyRect(const QRect& row) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void CopyClicked(const QModelIndex& index);

private:
    int textWidth(int rowWidth) const;

    QAbstractItemView* view_;
    // Each row's height at heightsWidth_; measured again once the width changes.
    mutable QHash<int, int> heights_;
    mutable int heightsWidth_ = -1;
};

// The list: reached by Tab, moved through by the arrows, and Ctrl+C (the platform's Copy key)
// asks for the current entry's whole text rather than the shown start of it.
class HistoryView : public QListView {
    Q_OBJECT
public:
    explicit HistoryView(QWidget* parent = nullptr);

signals:
    void CopyRequested(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace parlova
