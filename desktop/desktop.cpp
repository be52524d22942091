// The desktop of the session the app runs in, chosen at run time, and the stand-in where the
// session offers no shortcut or typing.

#include "desktop/desktop.h"

#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <utility>

#include "desktop/typing_text.h"
#include "desktop/unavailable_desktop.h"

namespace parlova {

namespace {

class UnavailableDesktop final : public Desktop {
public:
    UnavailableDesktop(std::string reason, DesktopKind kind)
        : reason_(std::move(reason)), kind_(kind) {}
    DesktopKind Kind() const override { return kind_; }
    std::string Unavailable() const override { return reason_; }
    Error SetShortcut(const QKeySequence& keys) override {
        return keys.isEmpty() ? Error{} : Error{reason_};
    }
    TargetWindow FocusedWindow() override { return {}; }
    void Type(TargetWindow, std::string text, const TypingOptions&,
              std::function<void(const TypingReport&)> report) override {
        // Asynchronous like every other outcome, so the caller never meets its report inside
        // its own call.
        TypingReport failed;
        failed.outcome = TypingOutcome::Failed;
        failed.total = desktop_internal::characterCount(text);
        failed.message = reason_;
        ++pending_;
        QTimer::singleShot(0, &context_, [this, failed, report = std::move(report)] {
            --pending_;
            if (report) {
                report(failed);
            }
        });
    }
    void CancelTyping() override {}
    bool Typing() const override { return pending_ > 0; }

private:
    std::string reason_;
    DesktopKind kind_;
    QObject context_;
    int pending_ = 0;
};

}  // namespace

Error CheckShortcut(const QKeySequence& keys) {
    if (keys.isEmpty()) {
        return {};
    }
    const std::string name = keys.toString(QKeySequence::PortableText).toStdString();
    auto refuse = [&](const std::string& why) {
        return Error{"The shortcut " + name + " cannot be used: " + why, ErrorKind::Settings, 0,
                     ErrorCause::BadSetting, kShortcutSetting};
    };
    const QKeyCombination combination = keys[0];
    const int key = combination.key();
    const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
                              key == Qt::Key_Shift || key == Qt::Key_AltGr ||
                              key == Qt::Key_unknown || key == 0;
    if (keys.count() != 1 || modifierOnly) {
        return refuse("choose one key with modifiers");
    }
    const bool functionKey =
        (key >= Qt::Key_F1 && key <= Qt::Key_F35) || key == Qt::Key_Pause || key == Qt::Key_Print;
    const Qt::KeyboardModifiers held = combination.keyboardModifiers();
    if (!functionKey && !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return refuse("every other program would lose that key; add Ctrl, Alt or Meta");
    }
    return {};
}

DesktopKind WaylandDesktopKind(const std::string& currentDesktop) {
    const QStringList names =
        QString::fromStdString(currentDesktop).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        // Derived sessions keep GNOME's shortcuts (ubuntu:GNOME, GNOME-Classic:GNOME).
        if (trimmed.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            return DesktopKind::Gnome;
        }
        if (trimmed.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            return DesktopKind::Kde;
        }
        if (trimmed.compare(QLatin1String("sway"), Qt::CaseInsensitive) == 0) {
            return DesktopKind::Sway;
        }
    }
    return DesktopKind::OtherWayland;
}

namespace desktop_internal {

std::unique_ptr<Desktop> NewUnavailableDesktop(std::string reason, DesktopKind kind) {
    return std::make_unique<UnavailableDesktop>(std::move(reason), kind);
}

}  // namespace desktop_internal

std::unique_ptr<Desktop> NewDesktop() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        return NewX11Desktop();
    }
    // Qt told to use X11 (QT_QPA_PLATFORM=xcb) inside a Wayland session took the branch above.
    if (platform.startsWith(QLatin1String("wayland")) || std::getenv("WAYLAND_DISPLAY")) {
        return NewWaylandDesktop();
    }
    return std::make_unique<UnavailableDesktop>(
        "The global shortcut and typing into other applications need an X11 session; this "
        "one runs on \"" +
            platform.toStdString() + "\"",
        DesktopKind::None);
}

}  // namespace parlova
