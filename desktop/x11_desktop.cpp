// The X11 part: the shortcut grabbed on the root window of a connection of our own, watched by
// a socket notifier so that it works whichever window is active and while ours is minimised.

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <utility>

#include "desktop/desktop.h"
// Xlib after Qt: its macros would break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop/x11_keyboard.h"

namespace parlova {

namespace {

// What a Qt key is called in X11. Zero for a key we do not offer as a shortcut.
KeySym keysymForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return XK_a + (key - Qt::Key_A);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return XK_F1 + (key - Qt::Key_F1);
    }
    switch (key) {
        case Qt::Key_Space:
            return XK_space;
        case Qt::Key_Return:
            return XK_Return;
        case Qt::Key_Enter:
            return XK_KP_Enter;
        case Qt::Key_Tab:
            return XK_Tab;
        case Qt::Key_Escape:
            return XK_Escape;
        case Qt::Key_Backspace:
            return XK_BackSpace;
        case Qt::Key_Insert:
            return XK_Insert;
        case Qt::Key_Delete:
            return XK_Delete;
        case Qt::Key_Home:
            return XK_Home;
        case Qt::Key_End:
            return XK_End;
        case Qt::Key_PageUp:
            return XK_Page_Up;
        case Qt::Key_PageDown:
            return XK_Page_Down;
        case Qt::Key_Left:
            return XK_Left;
        case Qt::Key_Right:
            return XK_Right;
        case Qt::Key_Up:
            return XK_Up;
        case Qt::Key_Down:
            return XK_Down;
        case Qt::Key_Pause:
            return XK_Pause;
        case Qt::Key_Print:
            return XK_Print;
        default:
            break;
    }
    // Printable Latin-1 keys: Qt names them by their upper-case character, X11 by the lower.
    if (key > 0x20 && key < 0x7f) {
        return static_cast<KeySym>(key >= 'A' && key <= 'Z' ? key + 0x20 : key);
    }
    return 0;
}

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

class UnavailableDesktop final : public Desktop {
public:
    explicit UnavailableDesktop(std::string reason) : reason_(std::move(reason)) {}
    std::string Unavailable() const override { return reason_; }
    Error SetShortcut(const QKeySequence& keys) override {
        return keys.isEmpty() ? Error{} : Error{reason_};
    }
    TargetWindow FocusedWindow() override { return {}; }
    Error Type(TargetWindow, std::string_view) override { return Error{reason_}; }

private:
    std::string reason_;
};

class X11Desktop final : public Desktop {
public:
    X11Desktop(Display* display, const X11Options& options)
        : display_(display),
          typer_(display, options.spareKeys),
          restoreDelayMs_(options.restoreDelayMs) {
        x11::AdoptDisplay(display_);
        // Holding the shortcut down sends a stream of presses but only one release at the end,
        // so that a held shortcut counts once.
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        notifier_ =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readEvents(); });
        restoreTimer_.setSingleShot(true);
        QObject::connect(&restoreTimer_, &QTimer::timeout, &restoreTimer_,
                         [this] { typer_.Restore(); });
    }

    ~X11Desktop() override {
        notifier_.reset();
        releaseShortcut();
        typer_.Restore();
        XSync(display_, False);
        x11::ReleaseDisplay(display_);
        XCloseDisplay(display_);
    }

    std::string Unavailable() const override { return {}; }

    Error SetShortcut(const QKeySequence& keys) override {
        releaseShortcut();
        if (keys.isEmpty()) {
            return {};
        }
        const QString name = keys.toString(QKeySequence::PortableText);
        const QKeyCombination combination = keys[0];
        const KeySym keysym = keysymForQtKey(combination.key());
        const KeyCode code = keysym != 0 ? XKeysymToKeycode(display_, keysym) : 0;
        if (keys.count() != 1 || code == 0) {
            return Error{"The shortcut " + name.toStdString() +
                         " cannot be used: choose one key with modifiers"};
        }
        unsigned modifiers = 0;
        const Qt::KeyboardModifiers qt = combination.keyboardModifiers();
        modifiers |= qt.testFlag(Qt::ShiftModifier) ? ShiftMask : 0;
        modifiers |= qt.testFlag(Qt::ControlModifier) ? ControlMask : 0;
        modifiers |= qt.testFlag(Qt::AltModifier) ? Mod1Mask : 0;
        modifiers |= qt.testFlag(Qt::MetaModifier) ? Mod4Mask : 0;
        // Grabbed for the whole desktop, a plain key (or one with Shift only) would no longer
        // reach any other program; function keys are meant for such uses.
        const bool functionKey =
            (keysym >= XK_F1 && keysym <= XK_F35) || keysym == XK_Pause || keysym == XK_Print;
        if ((modifiers & (ControlMask | Mod1Mask | Mod4Mask)) == 0 && !functionKey) {
            return Error{"The shortcut " + name.toStdString() +
                         " cannot be used: every other program would lose that key; add Ctrl, "
                         "Alt or Meta"};
        }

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
                return Error{"The shortcut " + name.toStdString() +
                             " is already taken by another program"};
            }
            return Error{"The shortcut " + name.toStdString() +
                         " cannot be taken: " + x11::ErrorTrap::Describe(display_, error)};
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
        return TargetWindow{focus};
    }

    Error Type(TargetWindow target, std::string_view utf8) override {
        restoreTimer_.stop();
        // None and PointerRoot say that keys go where the pointer is: nothing to give back.
        if (target.id > PointerRoot) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            if (focus != target.id) {
                x11::ErrorTrap trap(display_);
                XSetInputFocus(display_, static_cast<Window>(target.id), RevertToParent,
                               CurrentTime);
                if (const int error = trap.End()) {
                    return Error{"The window to type into is gone or hidden (" +
                                 x11::ErrorTrap::Describe(display_, error) + ")"};
                }
            }
        }
        Error err = typer_.Type(utf8);
        // The target reads the borrowed keycodes' symbols when it handles each key, which may
        // be a while after the keys were sent; they go back only once it has surely caught up.
        if (typer_.Borrowing()) {
            restoreTimer_.start(restoreDelayMs_);
        }
        readSoon();
        return err;
    }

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
            if (event.type == KeyPress && grab_.code != 0 && event.xkey.keycode == grab_.code) {
                if (!std::exchange(held_, true) && ShortcutPressed) {
                    ShortcutPressed();
                }
            } else if (event.type == KeyRelease) {
                held_ = false;
            }
        }
    }

    Display* display_;
    x11::Typer typer_;
    int restoreDelayMs_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer restoreTimer_;
    Grab grab_;
    bool held_ = false;
};

}  // namespace

std::unique_ptr<Desktop> NewX11Desktop(const X11Options& options) {
    const std::string name = !options.display.empty()            ? options.display
                             : std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY")
                                                                 : "";
    if (name.empty()) {
        return std::make_unique<UnavailableDesktop>(
            "The global shortcut and typing need an X11 display, and DISPLAY is not set");
    }
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return std::make_unique<UnavailableDesktop>("Cannot open the X11 display " + name);
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return std::make_unique<UnavailableDesktop>(
            "Typing into other applications needs the XTEST extension, which the X server " + name +
            " does not offer");
    }
    return std::make_unique<X11Desktop>(display, options);
}

std::unique_ptr<Desktop> NewDesktop() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        return NewX11Desktop();
    }
    if (platform.startsWith(QLatin1String("wayland")) || std::getenv("WAYLAND_DISPLAY")) {
        return std::make_unique<UnavailableDesktop>(
            "The global shortcut and typing into other applications are not available in a "
            "Wayland session yet");
    }
    return std::make_unique<UnavailableDesktop>(
        "The global shortcut and typing into other applications need an X11 session; this "
        "one runs on \"" +
        platform.toStdString() + "\"");
}

}  // namespace parlova
