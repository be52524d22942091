#include "app/widgets.h"

#include <QEvent>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

#include "app/theme.h"

namespace parlova {

QImage ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

HeaderImage::HeaderImage(const QString& path, QSize minimum, QWidget* parent) : QWidget(parent) {
    // The picture is shown small: keep a copy a few times the size it is drawn at, not the
    // whole file's worth of pixels.
    const int keep = 4 * std::max(minimum.width(), minimum.height());
    picture_ = ReadPng(path);
    if (picture_.width() > keep || picture_.height() > keep) {
        picture_ = picture_.scaled(keep, keep, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setMinimumSize(minimum);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void HeaderImage::resizeEvent(QResizeEvent*) {
    scaled_ = QPixmap();
    if (picture_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // Scaled once per size, smoothly and at the screen's pixel density, rather than on every
    // paint.
    const qreal dpr = devicePixelRatioF();
    scaled_ = QPixmap::fromImage(
        picture_.scaled(size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(dpr);
}

void HeaderImage::paintEvent(QPaintEvent*) {
    if (scaled_.isNull()) {
        return;
    }
    QPainter p(this);
    const QSizeF shown = scaled_.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), scaled_);
}

FilledRect::FilledRect(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FilledRect::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), fill_);
}

LevelMeter::LevelMeter(QWidget* track, QWidget* bar, QWidget* parent)
    : QWidget(parent), track_(track), bar_(bar) {
    track_->setParent(this);
    bar_->setParent(this);
    bar_->raise();
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::resizeEvent(QResizeEvent* event) {
    track_->setGeometry(rect());
    const int oldWidth = event->oldSize().width();
    if (oldWidth > 0 && oldWidth != width()) {
        bar_->resize(bar_->width() * width() / oldWidth, bar_->height());
    }
}

ModalOverlay::ModalOverlay(QWidget* window, QWidget* content, QFrame* dialog)
    : QWidget(window), window_(window), content_(content), dialog_(dialog) {
    setObjectName(QStringLiteral("ModalOverlay"));
    dialog_->setParent(this);
    content_->setEnabled(false);
    window_->installEventFilter(this);
    setGeometry(window_->rect());
    placeDialog();
    raise();
    show();
}

void ModalOverlay::Dismiss() {
    hide();
    deleteLater();
    window_->removeEventFilter(this);
    bool othersUp = false;
    for (auto* other : window_->findChildren<ModalOverlay*>(Qt::FindDirectChildrenOnly)) {
        othersUp |= other != this && other->isVisible();
    }
    if (!othersUp) {
        content_->setEnabled(true);
    }
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        placeDialog();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::placeDialog() {
    const int margin = 12;
    QSize size = dialog_->sizeHint().expandedTo(dialog_->minimumSize());
    size = size.boundedTo(this->size() - QSize(2 * margin, 2 * margin));
    dialog_->resize(size);
    dialog_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::kShadow);
    // The dialog's own panel: the dialog widget itself is transparent.
    DrawPanel(&painter, dialog_->geometry(), theme::kPanel, theme::kPanelBorder, 12);
}

// Clicks on the shadow are taken and dropped: they neither close the dialog nor reach the window.
void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void ModalOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void ModalOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void ModalOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

QLabel* DialogHeading(const QString& text) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("DialogTitle"));
    QFont font = title->font();
    font.setPixelSize(24);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme::kForeground);
    title->setPalette(palette);
    return title;
}

void ShowModal(QWidget* window, QWidget* content, QFrame* dialog, QPushButton* close) {
    auto* overlay = new ModalOverlay(window, content, dialog);
    QObject::connect(close, &QPushButton::clicked, overlay, &ModalOverlay::Dismiss);
    // Keyboard focus moves into the dialog, now and again once a closing menu has finished
    // handing focus back (it would hand it to the disabled window behind).
    close->setFocus(Qt::PopupFocusReason);
    QTimer::singleShot(0, close, [close] { close->setFocus(Qt::PopupFocusReason); });
}

}  // namespace parlova
