#pragma once

// The desktop beyond the app's own window: a shortcut that works from any application, and
// typing text into the window the user works in. One interface, so that each kind of session
// (X11, Wayland; Windows later) brings its own part behind it, and for sessions where the desktop
// binds the shortcut, how to bind it there. Internal headers (x11_*.h, wayland_*.h, typing_text.h,
// key_names.h, gnome_shortcuts.h) sit beside this one and are not for other modules.

#include <QKeySequence>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace parlova {

// A window of the desktop as the platform names it. Zero: none.
struct TargetWindow {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Longer texts are not typed at all: they stay on the clipboard for the user to paste.
inline constexpr size_t kMaxTypedCharacters = 20000;

struct TypingOptions {
    // Into a terminal a line break is typed as a space, so that a transcript never runs a
    // command; with this on it is Return there too, as in every other application.
    bool lineBreaksAsEnterInTerminals = false;
    // Window classes to treat as terminals besides the common ones (see typing_text.h).
    std::vector<std::string> moreTerminals;
};

enum class TypingOutcome {
    InProgress,  // a report on the way: `typed` has grown
    Typed,       // every character went to the target
    Cancelled,   // CancelTyping (the shortcut again, Escape in Parlova)
    FocusLost,   // the target lost the keyboard focus; nothing more was typed anywhere
    TargetGone,  // the target closed or was hidden
    KeysHeld,    // keys or modifiers were still held after the wait; nothing was typed
    TooLong,     // more than kMaxTypedCharacters; nothing was typed
    NoTarget,    // no window had the keyboard focus
    Failed,      // the session refused; `message` says why
};

struct TypingReport {
    TypingOutcome outcome = TypingOutcome::InProgress;
    size_t typed = 0;  // characters of the text typed so far
    size_t total = 0;  // characters in the text
    bool terminal = false;
    std::string message;
    bool Finished() const { return outcome != TypingOutcome::InProgress; }
};

// The session as far as the global shortcut goes: Parlova takes it itself, or the desktop's own
// keyboard settings bind `parlova --toggle` to it (a Wayland session, where no program may take
// keys for the whole desktop; told apart by XDG_CURRENT_DESKTOP), or there is none at all.
enum class DesktopKind {
    X11,           // Parlova grabs the shortcut
    Gnome,         // GNOME on Wayland: its custom keyboard shortcuts (the GnomeShortcut functions)
    Kde,           // KDE Plasma on Wayland: System Settings
    Sway,          // sway: a bindsym line in its configuration
    OtherWayland,  // any other Wayland desktop: its keyboard settings, whatever they are called
    None,          // neither X11 nor Wayland
};

// Whether the shortcut is the desktop's to bind rather than Parlova's to take.
inline bool DesktopBindsShortcut(DesktopKind kind) {
    return kind != DesktopKind::X11 && kind != DesktopKind::None;
}

// The Wayland desktop that XDG_CURRENT_DESKTOP's value names (a list separated by colons, such
// as "ubuntu:GNOME", matched without regard to case); OtherWayland for any other.
DesktopKind WaylandDesktopKind(const std::string& currentDesktop);

class Desktop {
public:
    virtual ~Desktop() = default;

    // The kind of session this desktop belongs to, also where it is Unavailable.
    virtual DesktopKind Kind() const = 0;
    // Whether Parlova takes the shortcut itself (the X11 grab, a desktop portal) rather than
    // the desktop binding `parlova --toggle`.
    virtual bool TakesShortcut() const {
        return Unavailable().empty() && !DesktopBindsShortcut(Kind());
    }
    // Why typing into other applications cannot work here; empty when it can.
    virtual std::string TypingUnavailable() const { return Unavailable(); }

    // Why the shortcut and typing cannot work in this session; empty when they can.
    virtual std::string Unavailable() const = 0;

    // Takes `keys` (its first combination) for the whole desktop and lets go of the one held
    // before. An empty sequence only lets go. A combination that another program holds is an
    // error that says so, and nothing is held afterwards.
    virtual Error SetShortcut(const QKeySequence& keys) = 0;

    // The window that has the keyboard focus now; none when keys go wherever the pointer is.
    virtual TargetWindow FocusedWindow() = 0;

    // Types `utf8` into `target` as keystrokes and returns at once; the work runs on a thread
    // of its own. It starts once no key of the shortcut and no modifier is held (giving up after
    // a while), types with no modifier in effect and only while `target` has the focus, and
    // stops for good the moment it loses it. The keys it sends never trigger the shortcut.
    // `report` runs on the UI thread: now and then while typing, then once with the outcome.
    // A text handed over while another is being typed waits its turn.
    virtual void Type(TargetWindow target, std::string utf8, const TypingOptions& options,
                      std::function<void(const TypingReport&)> report) = 0;
    // Stops the typing now and drops the texts waiting; each still reports its outcome.
    virtual void CancelTyping() = 0;
    // Whether a text handed to Type has not reported its outcome yet.
    virtual bool Typing() const = 0;

    // Runs on the UI thread each time the shortcut goes down (not again while it is held).
    std::function<void()> ShortcutPressed;
    // Where the session binds the shortcut later than SetShortcut returns (a desktop portal,
    // which may ask the user first): runs on the UI thread once it has, with an empty error, or
    // with why not.
    std::function<void(const Error&)> ShortcutSettled;
};

// The name a shortcut's errors give as their setting (Error::setting), as in parlova.conf.
inline constexpr char kShortcutSetting[] = "shortcut";

// Whether `keys` can be a global shortcut: one combination, of one key with Ctrl, Alt or Meta,
// or of a function key (F1 to F35, Pause, Print) with or without modifiers. Grabbed for the
// whole desktop, a plain key (or one with Shift only) would no longer reach any other program.
// The refusal is an ErrorCause::BadSetting error naming kShortcutSetting. An empty sequence
// (no shortcut) passes.
Error CheckShortcut(const QKeySequence& keys);

// `program --toggle` as a shell line (GNOME's and sway's commands are read like one): the path
// quoted where it needs to be. `program` is this program's absolute path.
std::string ToggleCommand(const std::string& program);

// `keys` as GNOME writes a shortcut ("<Control><Alt>space") and as sway does ("Ctrl+Alt+space").
// A refusal is an ErrorCause::BadSetting error naming kShortcutSetting: no shortcut, one that
// CheckShortcut refuses, or a key that has no such name.
Result<std::string> GnomeAccelerator(const QKeySequence& keys);
Result<std::string> SwayKeys(const QKeySequence& keys);

// Parlova's own entry among GNOME's custom keyboard shortcuts, which runs ToggleCommand(program)
// on a shortcut (gnome_shortcuts.cpp, through GSettings). An entry is Parlova's only when its
// command is exactly `program --toggle`; every other entry is left as it is, in its place.
struct GnomeShortcut {
    std::string missing;  // why GNOME's shortcuts cannot be changed here; empty when they can
    bool added = false;   // Parlova's entry is there
    std::string binding;  // its keys, as GNOME writes them
};
GnomeShortcut FindGnomeShortcut(const std::string& program);
// Adds Parlova's entry for `keys`, or updates the one there. A refused shortcut (as
// GnomeAccelerator says), missing shortcuts or a locked setting write nothing.
Error AddGnomeShortcut(const std::string& program, const QKeySequence& keys);
// Removes Parlova's entry from the list and resets its keys.
Error RemoveGnomeShortcut(const std::string& program);

// The desktop of the session the app runs in. Where the shortcut and typing are not supported,
// an object whose Unavailable() says why, and whose operations fail with that reason.
std::unique_ptr<Desktop> NewDesktop();

// The X11 part, whatever Qt itself runs on: tests and measurements point it at a display.
struct X11Options {
    std::string display;        // empty: $DISPLAY
    int spareKeys = -1;         // how many unused keycodes typing may borrow; -1: all there are
    int restoreDelayMs = 1000;  // how long borrowed keycodes stay mapped after the last text
    // How long typing waits for the user to let go of the keys after Stop.
    std::chrono::milliseconds releaseWait{3000};
    // Whether to ask a target that offers it (_NET_WM_PING) when it has read the keys, rather
    // than giving it a fixed while. Off only to measure the fallback.
    bool askTarget = true;
};
std::unique_ptr<Desktop> NewX11Desktop(const X11Options& options = {});

// The Wayland part: typing for compositors that let a client add a keyboard of its own
// (zwp_virtual_keyboard_manager_v1, as wlroots-based ones such as sway do), and the global
// shortcut through the desktop portal where it offers one (KDE, newer GNOME); elsewhere the
// shortcut is the compositor's to bind (`parlova --toggle`). Unavailable only with neither.
struct WaylandOptions {
    std::string display;  // empty: $WAYLAND_DISPLAY; a name in $XDG_RUNTIME_DIR or a socket's path
    // The pause after each character: a target that reads keys slower than they come is
    // disconnected by the compositor once its buffer is full.
    std::chrono::microseconds pace{1000};
    // How many distinct characters one keymap holds; a text with more is typed in turns.
    int keysPerKeymap = 247;
    // How long a compositor that reads no keys, or does not confirm the last, may keep typing
    // waiting before it gives up (Cancel and closing are heard meanwhile).
    std::chrono::milliseconds stallLimit{10000};
    // Whether to ask the session bus's desktop portal for the global shortcut
    // (org.freedesktop.portal.GlobalShortcuts); without it, the compositor binds
    // `parlova --toggle`.
    bool portal = true;
};
std::unique_ptr<Desktop> NewWaylandDesktop(const WaylandOptions& options = {});

}  // namespace parlova
