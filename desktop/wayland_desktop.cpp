// The Wayland part: typing through a virtual keyboard (wayland_typing_thread.cpp). A client may
// not take keys for the whole desktop there, so the shortcut is the compositor's own binding
// that runs `parlova --toggle`.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/typing_text.h"
#include "desktop/unavailable_desktop.h"
#include "desktop/wayland_typing.h"

namespace parlova {

namespace {

// FocusedWindow's answer: whichever window the compositor gives the keyboard focus. The protocol
// names no window (see wayland_typing_thread.cpp); the app asks only when its own window does not
// have the focus, which Qt does know.
constexpr TargetWindow kFocusedWindow{1};

class WaylandDesktop final : public Desktop {
public:
    WaylandDesktop(std::unique_ptr<wayland::TypingThread> typing, DesktopKind kind)
        : typing_(std::move(typing)),
          kind_(kind),
          notifier_(typing_->Queue().ReportFd(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [this] { deliverReports(); });
    }

    ~WaylandDesktop() override {
        notifier_.setEnabled(false);
        typing_.reset();
    }

    DesktopKind Kind() const override { return kind_; }
    std::string Unavailable() const override { return {}; }

    Error SetShortcut(const QKeySequence& keys) override {
        if (keys.isEmpty()) {
            return {};
        }
        if (Error err = CheckShortcut(keys)) {
            return err;
        }
        const std::string name = keys.toString(QKeySequence::PortableText).toStdString();
        return Error{"On Wayland a program cannot take the shortcut " + name +
                         " for the whole desktop: bind it to `parlova --toggle` in the desktop's "
                         "keyboard settings instead, as Parlova's Settings show (sway: bindsym "
                         "Ctrl+Alt+space exec parlova --toggle)",
                     ErrorKind::Settings, 0, ErrorCause::Unspecified, kShortcutSetting};
    }

    TargetWindow FocusedWindow() override { return kFocusedWindow; }

    void Type(TargetWindow target, std::string utf8, const TypingOptions& options,
              std::function<void(const TypingReport&)> report) override {
        const uint64_t serial = router_.Register(std::move(report));
        if (!target) {
            TypingReport none;
            none.outcome = TypingOutcome::NoTarget;
            none.total = desktop_internal::characterCount(utf8);
            router_.Fail(serial, none);
            QTimer::singleShot(0, &notifier_, [this] { deliverReports(); });
            return;
        }
        wayland::TypingJob job;
        job.serial = serial;
        job.text = std::move(utf8);
        job.options = options;
        typing_->Queue().Add(std::move(job));
    }

    void CancelTyping() override { typing_->Queue().CancelBefore(router_.NextSerial()); }

    bool Typing() const override { return router_.Waiting(); }

private:
    // The typing thread's reports, on the UI thread, each to the text it is about.
    void deliverReports() { router_.Deliver(typing_->Queue().TakeReports()); }

    std::unique_ptr<wayland::TypingThread> typing_;
    DesktopKind kind_;
    QSocketNotifier notifier_;
    desktop_internal::ReportRouter router_;
};

}  // namespace

std::unique_ptr<Desktop> NewWaylandDesktop(const WaylandOptions& options) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const DesktopKind kind = WaylandDesktopKind(current != nullptr ? current : "");
    std::string why;
    auto typing = wayland::TypingThread::Start(options, &why);
    if (!typing) {
        return desktop_internal::NewUnavailableDesktop(why, kind);
    }
    return std::make_unique<WaylandDesktop>(std::move(typing), kind);
}

}  // namespace parlova
