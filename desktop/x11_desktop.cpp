// The X11 part: the shortcut grabbed on the root window of a connection of our own, watched by
// a socket notifier so that it works whichever window is active and while ours is minimised.

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/key_names.h"
#include "desktop/typing_text.h"
#include "desktop/unavailable_desktop.h"
// Xlib after Qt: its macros would break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop/x11_keyboard.h"
#include "desktop/x11_typing.h"

namespace parlova {

namespace {

// The modifier bit that Num Lock sets in this keyboard's modifier map; 0 if it has none.
unsigned numLockMask(Display* display) {
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int modifier = 0; numLock != 0 && modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) {
                mask = 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

class X11Desktop final : public Desktop {
public:
    X11Desktop(Display* display, const X11Options& options)
        : display_(display), displayName_(DisplayString(display)), options_(options) {
        x11::AdoptDisplay(display_);
        // Holding the shortcut down sends a stream of presses but only one release at the end,
        // so that a held shortcut counts once.
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        notifier_ =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readEvents(); });
    }

    ~X11Desktop() override {
        // The typing thread goes first: it gives back what it borrowed on its own connection.
        reportNotifier_.reset();
        typing_.reset();
        notifier_.reset();
        releaseShortcut();
        XSync(display_, False);
        x11::ReleaseDisplay(display_);
        XCloseDisplay(display_);
    }

    DesktopKind Kind() const override { return DesktopKind::X11; }
    std::string Unavailable() const override { return {}; }

    Error SetShortcut(const QKeySequence& keys) override {
        releaseShortcut();
        if (keys.isEmpty()) {
            return {};
        }
        const QString name = keys.toString(QKeySequence::PortableText);
        const QKeyCombination combination = keys[0];
        const KeySym keysym = desktop_internal::keysymForQtKey(combination.key());
        const KeyCode code = keysym != 0 ? XKeysymToKeycode(display_, keysym) : 0;
        if (Error err = CheckShortcut(keys)) {
            return err;
        }
        if (code == 0) {
            return Error{"The shortcut " + name.toStdString() +
                             " cannot be used: this keyboard has no such key",
                         ErrorKind::Settings, 0, ErrorCause::BadSetting, kShortcutSetting};
        }
        unsigned modifiers = 0;
        const Qt::KeyboardModifiers qt = combination.keyboardModifiers();
        modifiers |= qt.testFlag(Qt::ShiftModifier) ? ShiftMask : 0;
        modifiers |= qt.testFlag(Qt::ControlModifier) ? ControlMask : 0;
        modifiers |= qt.testFlag(Qt::AltModifier) ? Mod1Mask : 0;
        modifiers |= qt.testFlag(Qt::MetaModifier) ? Mod4Mask : 0;
        // A grab matches the modifiers exactly, so the shortcut is grabbed once for every state
        // of the lock keys, or it would die whenever Num Lock or Caps Lock is on.
        const unsigned numLock = numLockMask(display_);
        const Window root = DefaultRootWindow(display_);
        x11::ErrorTrap trap(display_);
        for (unsigned locks : {0u, unsigned(LockMask), numLock, numLock | LockMask}) {
            XGrabKey(display_, code, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
        }
        if (const int error = trap.End()) {
            grab_ = {code, modifiers, numLock};
            releaseShortcut();
            if (error == BadAccess) {
                return Error{
                    "The shortcut " + name.toStdString() + " is already taken by another program",
                    ErrorKind::Settings, 0, ErrorCause::InUse, kShortcutSetting};
            }
            return Error{"The shortcut " + name.toStdString() +
                             " cannot be taken: " + x11::ErrorTrap::Describe(display_, error),
                         ErrorKind::Failure, 0, ErrorCause::Unspecified, kShortcutSetting};
        }
        grab_ = {code, modifiers, numLock};
        readSoon();
        return {};
    }

    TargetWindow FocusedWindow() override {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        readSoon();
        // None, PointerRoot and the root window: keys go wherever the pointer is, which is no
        // window to name.
        const bool window = focus > PointerRoot && focus != DefaultRootWindow(display_);
        return TargetWindow{window ? focus : 0};
    }

    void Type(TargetWindow target, std::string utf8, const TypingOptions& options,
              std::function<void(const TypingReport&)> report) override {
        const uint64_t serial = router_.Register(std::move(report));
        if (!typing_) {
            std::string why;
            typing_ = x11::TypingThread::Start(displayName_, options_, &why);
            if (!typing_) {
                TypingReport failed;
                failed.outcome = TypingOutcome::Failed;
                failed.message = why;
                router_.Fail(serial, failed);
                QTimer::singleShot(0, notifier_.get(), [this] { deliverReports(); });
                return;
            }
            reportNotifier_ = std::make_unique<QSocketNotifier>(typing_->Queue().ReportFd(),
                                                                QSocketNotifier::Read);
            QObject::connect(reportNotifier_.get(), &QSocketNotifier::activated,
                             reportNotifier_.get(), [this] { deliverReports(); });
        }
        x11::TypingJob job;
        job.serial = serial;
        job.target = static_cast<Window>(target.id);
        job.text = std::move(utf8);
        job.options = options;
        job.shortcutKey = grab_.code;
        typing_->Queue().Add(std::move(job));
    }

    void CancelTyping() override {
        if (typing_) {
            typing_->Queue().CancelBefore(router_.NextSerial());
        }
    }

    bool Typing() const override { return router_.Waiting(); }

private:
    struct Grab {
        KeyCode code = 0;
        unsigned modifiers = 0;
        unsigned numLock = 0;
    };

    void releaseShortcut() {
        if (grab_.code == 0) {
            return;
        }
        const Window root = DefaultRootWindow(display_);
        for (unsigned locks :
             {0u, unsigned(LockMask), grab_.numLock, grab_.numLock | unsigned(LockMask)}) {
            XUngrabKey(display_, grab_.code, grab_.modifiers | locks, root);
        }
        XSync(display_, False);
        grab_ = {};
        held_ = false;
    }

    // Calls that wait for a reply may read events into Xlib's queue, where the socket notifier
    // does not see them.
    void readSoon() {
        QTimer::singleShot(0, notifier_.get(), [this] { readEvents(); });
    }

    void readEvents() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            const bool ours = grab_.code != 0 && event.xkey.keycode == grab_.code;
            if (event.type == KeyPress && ours) {
                if (!std::exchange(held_, true) && ShortcutPressed) {
                    // An outcome that came before the press counts first: the press must not
                    // stop a typing that has already ended.
                    deliverReports();
                    ShortcutPressed();
                }
            } else if (event.type == KeyRelease && ours) {
                // Only the shortcut's own key ends its press: other keys released meanwhile
                // (typed ones that reach us while the grab is active) must not let an
                // auto-repeated press count as a second one.
                held_ = false;
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            }
        }
    }

    // The typing thread's reports, on the UI thread, each to the text it is about.
    void deliverReports() {
        router_.Deliver(typing_ ? typing_->Queue().TakeReports()
                                : std::vector<desktop_internal::SerialReport>{});
    }

    Display* display_;
    std::string displayName_;
    X11Options options_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Grab grab_;
    bool held_ = false;
    std::unique_ptr<x11::TypingThread> typing_;  // started with the first text
    std::unique_ptr<QSocketNotifier> reportNotifier_;
    desktop_internal::ReportRouter router_;
};

}  // namespace

std::unique_ptr<Desktop> NewX11Desktop(const X11Options& options) {
    const std::string name = !options.display.empty()            ? options.display
                             : std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY")
                                                                 : "";
    if (name.empty()) {
        return desktop_internal::NewUnavailableDesktop(
            "The global shortcut and typing need an X11 display, and DISPLAY is not set",
            DesktopKind::X11);
    }
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return desktop_internal::NewUnavailableDesktop("Cannot open the X11 display " + name,
                                                       DesktopKind::X11);
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return desktop_internal::NewUnavailableDesktop(
            "Typing into other applications needs the XTEST extension, which the X server " + name +
                " does not offer",
            DesktopKind::X11);
    }
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return desktop_internal::NewUnavailableDesktop(
            "Typing into other applications needs the XKEYBOARD extension, which the X server " +
                name + " does not offer",
            DesktopKind::X11);
    }
    return std::make_unique<X11Desktop>(display, options);
}

}  // namespace parlova
