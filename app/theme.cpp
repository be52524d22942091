#include "app/theme.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <memory>

namespace parlova {

namespace {

QString Hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QPalette DarkPalette() {
    using theme::kBackground, theme::kSurface, theme::kForeground, theme::kMuted, theme::kPrimary;
    const QColor button{0x2d, 0x2f, 0x35};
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

// Buttons are flat, rounded fills rather than Fusion's gradients: the importance colours then
// read as the colours themselves.
QString StyleSheet() {
    const QColor button{0x2d, 0x2f, 0x35};
    const QColor border{0x3b, 0x3e, 0x46};
    return QStringLiteral(R"(
QPushButton {
    background: %1; color: %3; border: 1px solid %2; border-radius: 7px;
    padding: 5px 12px; min-height: 22px;
}
QPushButton:hover { background: %4; }
QPushButton:pressed { background: %5; }
QPushButton:focus { border-color: %6; }
QPushButton[importance="high"] { background: %6; border-color: %6; color: #ffffff; }
QPushButton[importance="high"]:hover { background: %7; border-color: %7; }
QPushButton[importance="high"]:pressed { background: %8; border-color: %8; }
QPushButton[importance="high"]:focus { border-color: %9; }
QPushButton[importance="danger"] { background: %10; border-color: %10; color: #ffffff; }
QPushButton[importance="danger"]:hover { background: %11; border-color: %11; }
QPushButton[importance="danger"]:pressed { background: %12; border-color: %12; }
QPushButton[importance="danger"]:focus { border-color: %9; }
QPushButton#ListenBtn { min-height: 34px; font-size: 15px; font-weight: 600; border-radius: 9px; }
QPushButton#LangToggle { min-width: 30px; font-weight: 600; }
QPushButton#AboutLink {
    background: transparent; border: none; color: %13; padding: 2px; text-decoration: underline;
}
QPushButton#AboutLink:hover { color: %9; }
QPushButton#AboutLink:focus { color: %9; }
QPlainTextEdit#Entry {
    background: %14; color: %3; border: 1px solid %2; border-radius: 10px; padding: 8px;
    font-size: 16px; selection-background-color: %6; selection-color: #ffffff;
}
QPlainTextEdit#Entry:focus { border-color: %6; }
QLabel#SwitchLabel { color: %15; }
QFrame#Dialog { background: %14; border: 1px solid %2; border-radius: 12px; }
QLabel#DialogTitle { color: %3; }
QLabel#DialogSubtle { color: %15; }
QMenu { background: %14; color: %3; border: 1px solid %2; padding: 5px; }
QMenu::item { padding: 7px 28px 7px 14px; border-radius: 5px; }
QMenu::item:selected { background: %6; color: #ffffff; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }
QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 28px; }
QScrollBar::handle:vertical:hover { background: %15; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)")
        .arg(Hex(button), Hex(border), Hex(theme::kForeground), Hex(button.lighter(118)),
             Hex(button.darker(115)), Hex(theme::kPrimary), Hex(theme::kPrimary.lighter(112)),
             Hex(theme::kPrimary.darker(115)), Hex(theme::kForeground))
        .arg(Hex(theme::kError), Hex(theme::kError.lighter(110)), Hex(theme::kError.darker(115)),
             Hex(theme::kPrimary.lighter(140)), Hex(theme::kSurface), Hex(theme::kMuted));
}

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

QIcon LoadIcon(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", Hex(theme::kForeground).toLatin1());
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid()) {
        return {};
    }
    return QIcon(new TintedSvgEngine(std::move(renderer)));
}

const char* kImportanceProperty = "importance";

}  // namespace

void ApplyTheme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // An explicit application palette wins over whatever the platform theme offers, light or
    // dark, so the window looks the same on every desktop.
    app.setPalette(DarkPalette());
    app.setStyleSheet(StyleSheet());
}

QIcon ThemeIcon(IconName name) {
    // Built once per run; the icons are immutable and only used on the UI thread.
    static const QIcon menu = LoadIcon(QStringLiteral(":/icons/menu.svg"));
    static const QIcon record = LoadIcon(QStringLiteral(":/icons/mediaRecord.svg"));
    static const QIcon stop = LoadIcon(QStringLiteral(":/icons/mediaStop.svg"));
    switch (name) {
        case IconName::Menu:
            return menu;
        case IconName::MediaRecord:
            return record;
        case IconName::MediaStop:
            return stop;
    }
    return {};
}

void SetImportance(QPushButton* button, Importance importance) {
    const char* value = importance == Importance::High     ? "high"
                        : importance == Importance::Danger ? "danger"
                                                           : "medium";
    button->setProperty(kImportanceProperty, QString::fromLatin1(value));
    // Style sheet selectors on dynamic properties are only re-evaluated on a fresh polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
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
