#include "app/theme.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QSvgRenderer>
#include <algorithm>
#include <memory>

namespace parlova {

namespace {

QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QPalette darkPalette() {
    using theme::kBackground, theme::kSurface, theme::kForeground, theme::kMuted, theme::kPrimary;
    const QColor& button = theme::kButton;
    QPalette p;
    p.setColor(QPalette::Window, kBackground);
    p.setColor(QPalette::WindowText, kForeground);
    p.setColor(QPalette::Base, kSurface);
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::Text, kForeground);
    p.setColor(QPalette::PlaceholderText, kMuted);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, kForeground);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, kPrimary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, kForeground);
    p.setColor(QPalette::Link, kPrimary.lighter(135));
    p.setColor(QPalette::LinkVisited, kPrimary.lighter(135));
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, kBackground.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, kMuted);
    }
    return p;
}

const char* kImportanceProperty = "importance";

// Fusion with the app's own touches: buttons are flat rounded fills whose colour tells their
// importance, the text area and dialogs are rounded panels. Painting them here rather than
// through a style sheet keeps start-up quick and light.
class ParlovaStyle : public QProxyStyle {
public:
    ParlovaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        if (element == CE_PushButtonBevel && button != nullptr) {
            drawButton(option, painter, button);
            return;
        }
        if (element == CE_PushButtonLabel && button != nullptr) {
            // Text and icon in white on the coloured fills, the theme's foreground elsewhere.
            QStyleOptionButton label = *qstyleoption_cast<const QStyleOptionButton*>(option);
            if (ImportanceOf(button) != Importance::Medium && (option->state & State_Enabled)) {
                label.palette.setColor(QPalette::ButtonText, Qt::white);
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        if (element == CE_ShapedFrame && widget != nullptr &&
            widget->objectName() == QLatin1String("Entry")) {
            drawPanel(painter, option->rect, theme::kSurface,
                      widget->hasFocus() ? theme::kPrimary : theme::kBorder, 10);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Buttons show focus through their border instead of a dotted rectangle.
        if (element == PE_FrameFocusRect && qobject_cast<const QPushButton*>(widget) != nullptr) {
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_PushButton) {
            result = QSize(size.width() + 28, std::max(size.height() + 14, 32));
        } else if (type == CT_MenuItem) {
            result += QSize(24, 10);  // roomier menu rows than Fusion's
        }
        return result;
    }

    static void drawPanel(QPainter* painter, const QRect& rect, const QColor& fill,
                          const QColor& border, qreal radius) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->restore();
    }

private:
    static void drawButton(const QStyleOption* option, QPainter* painter,
                           const QPushButton* button) {
        if (button->isFlat()) {
            return;  // a link-like button: text only
        }
        const bool enabled = option->state & State_Enabled;
        const bool down = option->state & (State_Sunken | State_On);
        const bool hover = option->state & State_MouseOver;
        const Importance importance = ImportanceOf(button);
        QColor fill = importance == Importance::High     ? theme::kPrimary
                      : importance == Importance::Danger ? theme::kError
                                                         : theme::kButton;
        if (!enabled) {
            fill = fill.darker(140);
        } else if (down) {
            fill = fill.darker(115);
        } else if (hover) {
            fill = fill.lighter(importance == Importance::Medium ? 118 : 110);
        }
        QColor border = importance == Importance::Medium ? theme::kBorder : fill;
        if (enabled && (option->state & State_HasFocus)) {
            border = importance == Importance::Medium ? theme::kPrimary : theme::kForeground;
        }
        const qreal radius = std::min(9.0, option->rect.height() / 4.0);
        drawPanel(painter, option->rect, fill, border, radius);
    }
};

// Draws one of the app's SVG icons at any size, with "currentColor" bound to the theme's
// foreground, so the icons stay crisp at every scale and need no image plugin.
class TintedSvgEngine : public QIconEngine {
public:
    explicit TintedSvgEngine(std::shared_ptr<QSvgRenderer> renderer)
        : renderer_(std::move(renderer)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled) {
            painter->setOpacity(0.45);
        }
        renderer_->render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new TintedSvgEngine(renderer_); }

private:
    std::shared_ptr<QSvgRenderer> renderer_;
};

QIcon loadIcon(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", hex(theme::kForeground).toLatin1());
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid()) {
        return {};
    }
    return QIcon(new TintedSvgEngine(std::move(renderer)));
}

}  // namespace

void ApplyTheme(QApplication& app) {
    app.setStyle(new ParlovaStyle);
    // An explicit application palette wins over whatever the platform theme offers, light or
    // dark, so the window looks the same on every desktop.
    app.setPalette(darkPalette());
}

void DrawPanel(QPainter* painter, const QRect& rect, const QColor& fill, const QColor& border,
               qreal radius) {
    ParlovaStyle::drawPanel(painter, rect, fill, border, radius);
}

QIcon ThemeIcon(IconName name) {
    // Built once per run; the icons are immutable and only used on the UI thread.
    static const QIcon menu = loadIcon(QStringLiteral(":/icons/menu.svg"));
    static const QIcon record = loadIcon(QStringLiteral(":/icons/mediaRecord.svg"));
    static const QIcon stop = loadIcon(QStringLiteral(":/icons/mediaStop.svg"));
    static const QIcon lock = loadIcon(QStringLiteral(":/icons/lock.svg"));
    switch (name) {
        case IconName::Menu:
            return menu;
        case IconName::MediaRecord:
            return record;
        case IconName::MediaStop:
            return stop;
        case IconName::Lock:
            return lock;
    }
    return {};
}

void SetImportance(QPushButton* button, Importance importance) {
    const char* value = importance == Importance::High     ? "high"
                        : importance == Importance::Danger ? "danger"
                                                           : "medium";
    button->setProperty(kImportanceProperty, QString::fromLatin1(value));
    button->update();
}

Importance ImportanceOf(const QPushButton* button) {
    const QString value = button->property(kImportanceProperty).toString();
    if (value == QLatin1String("high")) {
        return Importance::High;
    }
    if (value == QLatin1String("danger")) {
        return Importance::Danger;
    }
    return Importance::Medium;
}

}  // namespace parlova
