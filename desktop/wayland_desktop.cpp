// The Wayland part: typing through a virtual keyboard (wayland_typing_thread.cpp) where the
// compositor offers one, and the shortcut through the desktop portal (portal_shortcut.cpp) where
// the portal offers global shortcuts. A client may not take keys for the whole desktop itself,
// so without the portal the shortcut is the compositor's own binding that runs
// `parlova --toggle`.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/portal_shortcut.h"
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
    // Either part may be missing, not both: `typingWhy` says why typing is.
    WaylandDesktop(std::unique_ptr<wayland::TypingThread> typing, std::string typingWhy,
                   std::unique_ptr<desktop_internal::PortalShortcut> portal, DesktopKind kind)
        : typing_(std::move(typing)),
          typingWhy_(std::move(typingWhy)),
          portal_(std::move(portal)),
          kind_(kind) {
        if (typing_) {
            notifier_.emplace(typing_->Queue().ReportFd(), QSocketNotifier::Read);
            QObject::connect(&*notifier_, &QSocketNotifier::activated, &context_,
                             [this] { deliverReports(); });
        }
        if (portal_) {
            portal_->pressed = [this] {
                if (ShortcutPressed) {
                    ShortcutPressed();
                }
            };
            portal_->settled = [this](const Error& err) {
                if (ShortcutSettled) {
                    ShortcutSettled(err);
                }
            };
        }
    }

    ~WaylandDesktop() override {
        if (notifier_) {
            notifier_->setEnabled(false);
        }
        typing_.reset();
    }

    DesktopKind Kind() const override { return kind_; }
    std::string Unavailable() const override { return {}; }
    bool TakesShortcut() const override { return portal_ != nullptr; }
    std::string TypingUnavailable() const override { return typing_ ? std::string() : typingWhy_; }

    Error SetShortcut(const QKeySequence& keys) override {
        if (Error err = CheckShortcut(keys)) {
            return err;
        }
        if (portal_) {
            // The portal answers later, perhaps after a dialog of the desktop's own; the end
            // comes through ShortcutSettled.
            portal_->Bind(keys);
            return {};
        }
        if (keys.isEmpty()) {
            return {};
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
        if (!typing_ || !target) {
            TypingReport none;
            none.outcome = typing_ ? TypingOutcome::NoTarget : TypingOutcome::Failed;
            none.message = typing_ ? std::string() : typingWhy_;
            none.total = desktop_internal::characterCount(utf8);
            router_.Fail(serial, none);
            QTimer::singleShot(0, &context_, [this] { deliverReports(); });
            return;
        }
        wayland::TypingJob job;
        job.serial = serial;
        job.text = std::move(utf8);
        job.options = options;
        typing_->Queue().Add(std::move(job));
    }

    void CancelTyping() override {
        if (typing_) {
            typing_->Queue().CancelBefore(router_.NextSerial());
        }
    }

    bool Typing() const override { return router_.Waiting(); }

private:
    // The typing thread's reports, on the UI thread, each to the text it is about.
    void deliverReports() {
        router_.Deliver(typing_ ? typing_->Queue().TakeReports()
                                : std::vector<desktop_internal::SerialReport>{});
    }

    QObject context_;  // for deliveries queued on the UI thread
    std::unique_ptr<wayland::TypingThread> typing_;
    std::string typingWhy_;
    std::optional<QSocketNotifier> notifier_;
    std::unique_ptr<desktop_internal::PortalShortcut> portal_;
    DesktopKind kind_;
    desktop_internal::ReportRouter router_;
};

}  // namespace

std::unique_ptr<Desktop> NewWaylandDesktop(const WaylandOptions& options) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const DesktopKind kind = WaylandDesktopKind(current != nullptr ? current : "");
    std::string typingWhy;
    auto typing = wayland::TypingThread::Start(options, &typingWhy);
    std::string portalWhy;
    std::unique_ptr<desktop_internal::PortalShortcut> portal;
    if (options.portal) {
        portal = desktop_internal::PortalShortcut::Open(&portalWhy);
    }
    if (!typing && !portal) {
        // Typing's reason first: it is what a user of this desktop can change.
        return desktop_internal::NewUnavailableDesktop(
            options.portal ? typingWhy + ". " + portalWhy : typingWhy, kind);
    }
    return std::make_unique<WaylandDesktop>(std::move(typing), std::move(typingWhy),
                                            std::move(portal), kind);
}

}  // namespace parlova
