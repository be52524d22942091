#include "app/dialog_window.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace parlova {

namespace {

constexpr int kOuterMargin = 16;
// Left for a window manager's frame: a title bar above, a border at the sides and below. The
// offscreen platform draws none, a desktop draws one we cannot measure before showing.
constexpr int kFrameSide = 8;
constexpr int kFrameTop = 40;

}  // namespace

QRect RoomOnScreen(const QWidget* near) {
    QScreen* screen = near != nullptr ? near->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    return available.adjusted(kFrameSide, kFrameTop, -kFrameSide, -kFrameSide);
}

DialogWindow::DialogWindow(QWidget* window, const QString& title, QFrame* body, QLayout* buttons,
                           QPushButton* close, QPushButton* defaultButton)
    : QDialog(window), window_(window), body_(body), default_(defaultButton) {
    setObjectName(QStringLiteral("DialogWindow"));
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    // Whatever had the focus in the main window gets it back; a dialog opened from the menu
    // finds the menu button there once the menu has closed.
    QWidget* focused = QApplication::focusWidget();
    opener_ = focused != nullptr && window->isAncestorOf(focused) ? focused : window->focusWidget();

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("DialogScroll"));
    scroll_->setWidget(body_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    box->setSpacing(10);
    box->addWidget(scroll_, 1);
    box->addLayout(buttons);

    // Every button presses on Enter when it has the focus; the default one also from a field.
    for (auto* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(true);
    }
    if (default_ != nullptr) {
        default_->setDefault(true);
    }
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this] {
        if (window_ != nullptr) {
            window_->activateWindow();
        }
        if (opener_ != nullptr && opener_->isEnabled() && opener_->isVisible()) {
            opener_->setFocus(Qt::OtherFocusReason);
        }
    });
}

QSize DialogWindow::fittingSize(QSize preferred) const {
    const QRect room = RoomOnScreen(window_);
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // The body's own width (a scroll bar's room added), its height at that width.
    const QSize hint = body_->sizeHint().expandedTo(body_->minimumSize()).expandedTo(preferred);
    const int bodyWidth = hint.width();
    const int width = std::min(bodyWidth + bar + margins.left() + margins.right(), room.width());
    const int inner = width - margins.left() - margins.right() - bar;
    const int bodyHeight = body_->hasHeightForWidth()
                               ? std::max(body_->heightForWidth(inner), hint.height())
                               : hint.height();
    const QSize buttons = layout()->itemAt(1)->sizeHint();
    const int height =
        bodyHeight + layout()->spacing() + buttons.height() + margins.top() + margins.bottom();
    return QSize(std::max(width, buttons.width() + margins.left() + margins.right()), height)
        .boundedTo(room.size());
}

void DialogWindow::Open(QWidget* focus, QSize preferred) {
    ensurePolished();
    body_->ensurePolished();
    const QRect room = RoomOnScreen(window_);
    const QSize size = fittingSize(preferred);
    resize(size);
    // Centred over the main window, pulled back inside the screen.
    QPoint at = window_->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    move(at);
    show();
    activateWindow();
    QWidget* first = focus != nullptr ? focus : default_;
    if (first != nullptr) {
        first->setFocus(Qt::PopupFocusReason);
        // Again once a closing menu has finished handing the focus back to the main window.
        QTimer::singleShot(0, first, [first] { first->setFocus(Qt::PopupFocusReason); });
    }
}

}  // namespace parlova
