#pragma once

// The desktop beyond the app's own window: a shortcut that works from any application, and
// typing text into whichever window has the keyboard focus. One interface, so that each kind of
// session (X11 today; Wayland portals, Windows later) brings its own part behind it.

#include <QKeySequence>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace parlova {

// A window of the desktop as the platform names it. Zero: none.
struct TargetWindow {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Why the shortcut and typing cannot work in this session; empty when they can.
    virtual std::string Unavailable() const = 0;

    // Takes `keys` (its first combination) for the whole desktop and lets go of the one held
    // before. An empty sequence only lets go. A combination that another program holds is an
    // error that says so, and nothing is held afterwards.
    virtual Error SetShortcut(const QKeySequence& keys) = 0;

    // The window that has the keyboard focus now.
    virtual TargetWindow FocusedWindow() = 0;

    // Types the text into `target` as keystrokes, giving it the focus back first if it has
    // moved; line breaks are typed as Return. Returns once the last key has been sent.
    virtual Error Type(TargetWindow target, std::string_view utf8) = 0;

    // Runs on the UI thread each time the shortcut goes down (not again while it is held).
    std::function<void()> ShortcutPressed;
};

// The desktop of the session the app runs in. Where the shortcut and typing are not supported,
// an object whose Unavailable() says why, and whose operations fail with that reason.
std::unique_ptr<Desktop> NewDesktop();

// The X11 part, whatever Qt itself runs on: tests and measurements point it at a display.
struct X11Options {
    std::string display;        // empty: $DISPLAY
    int spareKeys = -1;         // how many unused keycodes typing may borrow; -1: all there are
    int restoreDelayMs = 1000;  // how long borrowed keycodes stay mapped after the last text
};
std::unique_ptr<Desktop> NewX11Desktop(const X11Options& options = {});

}  // namespace parlova
