// The cue outside the window: the tray icon, or the window's title.

#include "app/status_cue.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/qt_text.h"
#include "app/texts.h"

namespace parlova {

namespace {

const texts::Pair& nameOf(CueState state) {
    switch (state) {
        case CueState::Listening:
            return texts::kCueListening;
        case CueState::Thinking:
            return texts::kCueThinking;
        case CueState::Failed:
            return texts::kCueFailed;
        case CueState::Idle:
            break;
    }
    return texts::kCueIdle;
}

// A disk in the state's colour: a tray shows icons of 16 to 24 pixels, where a colour reads
// better than a drawing. Each state also has a mark of its own for those who cannot tell the
// colours apart.
QPixmap picture(CueState state, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    switch (state) {
        case CueState::Idle:
            fill = QColor(0x60, 0x7D, 0x8B);
            break;
        case CueState::Listening:
            fill = QColor(0xD3, 0x2F, 0x2F);
            break;
        case CueState::Thinking:
            fill = QColor(0xF9, 0xA8, 0x25);
            break;
        case CueState::Failed:
            fill = QColor(0x42, 0x42, 0x42);
            break;
    }
    const qreal s = side;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    p.setBrush(Qt::white);
    switch (state) {
        case CueState::Idle:  // a ring: ready
            p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
            p.setBrush(fill);
            p.drawEllipse(QRectF(s * 0.4, s * 0.4, s * 0.2, s * 0.2));
            break;
        case CueState::Listening:  // a dot: recording
            p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
            break;
        case CueState::Thinking:  // three dots
            for (int i = 0; i < 3; ++i) {
                p.drawEllipse(QRectF(s * (0.2 + 0.22 * i), s * 0.43, s * 0.15, s * 0.15));
            }
            break;
        case CueState::Failed:  // an exclamation mark
            p.drawRoundedRect(QRectF(s * 0.43, s * 0.2, s * 0.14, s * 0.4), s * 0.05, s * 0.05);
            p.drawEllipse(QRectF(s * 0.43, s * 0.66, s * 0.14, s * 0.14));
            break;
    }
    return pixmap;
}

}  // namespace

QIcon StatusCue::IconOf(CueState state) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(picture(state, side));
    }
    return icon;
}

StatusCue::StatusCue(QWidget* window, Hooks hooks) : window_(window), hooks_(std::move(hooks)) {
    // Made even while no tray is there: Qt docks it when a tray appears later.
    tray_ = new QSystemTrayIcon(this);
    auto* menu = new QMenu(window_);
    menu->setObjectName(QStringLiteral("CueMenu"));
    QAction* open = menu->addAction(QString());
    open->setObjectName(QStringLiteral("OpenWindow"));
    QObject::connect(open, &QAction::triggered, this, [this] { openWindow(); });
    tray_->setContextMenu(menu);
    QObject::connect(tray_, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason why) {
                         // Every click toggles: Qt reports a second one soon after the first
                         // only as a double click, but to the user it is Stop.
                         const bool click =
                             why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick;
                         if (click && hooks_.toggle) {
                             hooks_.toggle();
                         }
                     });
    show();
    tray_->show();
}

StatusCue::~StatusCue() = default;

CueState StatusCue::State() const {
    if (listening_) {
        return CueState::Listening;
    }
    if (awaited_ > 0) {
        return CueState::Thinking;
    }
    return failed_ ? CueState::Failed : CueState::Idle;
}

void StatusCue::Listening() {
    listening_ = true;
    failed_ = false;
    show();
}

void StatusCue::Stopped(bool textComes) {
    listening_ = false;
    if (textComes) {
        ++awaited_;
    }
    show();
}

void StatusCue::Retrying() {
    ++awaited_;
    failed_ = false;
    show();
}

void StatusCue::Outcome(bool failed) {
    if (awaited_ > 0) {
        --awaited_;
    }
    failed_ = failed;
    show();
}

void StatusCue::StartFailed() {
    listening_ = false;
    failed_ = true;
    show();
}

void StatusCue::Refresh() {
    show();
}

void StatusCue::show() {
    const bool czech = hooks_.czech && hooks_.czech();
    const CueState state = State();
    const QString name = Q(nameOf(state).Pick(czech));
    const QString app = QStringLiteral("Parlova");
    tray_->setIcon(IconOf(state));
    tray_->setToolTip(app + QStringLiteral(": ") + name);
    tray_->contextMenu()->actions().front()->setText(Q(texts::kOpenWindow.Pick(czech)));
    // Without a tray the title is the one place left that the taskbar shows.
    const bool titled = !QSystemTrayIcon::isSystemTrayAvailable() && state != CueState::Idle;
    window_->setWindowTitle(titled ? app + QStringLiteral(" \u2013 ") + name : app);
}

void StatusCue::openWindow() {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

}  // namespace parlova
