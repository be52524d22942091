#pragma once

// Inside the X11 part: catching X errors on our own connections, and the typer. Include after
// any Qt header: Xlib's macros (None, Bool, KeyPress...) collide with Qt's names.

#include <X11/Xlib.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"

namespace parlova::x11 {

// Errors on connections we opened are recorded instead of ending the program (Xlib's default);
// other connections keep the handler they had.
void AdoptDisplay(Display* display);
void ReleaseDisplay(Display* display);

// Collects the first X error on `display` between construction and End(). Both sync, so the
// errors of the requests in between have arrived.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    // The first error's code, 0 if none.
    int End();
    static std::string Describe(Display* display, int code);

private:
    Display* display_;
    bool ended_ = false;
};

// Types Unicode text into the window that has the focus through XTest. A character that no key
// of the layout gives is typed on a spare keycode (one with no symbols at all) mapped to it for
// the time being. Each distinct character keeps its own spare keycode until the text is typed,
// because the target reads the mapping when it gets round to the key event, which on a busy
// machine is after later keys were sent: remapping one keycode for each character in turn would
// turn earlier keys into later characters.
class Typer {
public:
    // `spareLimit` caps the keycodes borrowed at once (-1: every spare one).
    Typer(Display* display, int spareLimit);
    ~Typer();
    Typer(const Typer&) = delete;
    Typer& operator=(const Typer&) = delete;

    [[nodiscard]] Error Type(std::string_view utf8);
    // Gives back every borrowed keycode. Call once the target has had time to read the keys.
    void Restore();
    bool Borrowing() const { return !borrowed_.empty(); }

private:
    struct Key {
        KeyCode code = 0;
        bool shift = false;
    };
    void readLayout();
    bool layoutKey(KeySym keysym, Key* key) const;
    KeyCode borrow(KeySym keysym);
    void tap(Key key);

    Display* display_;
    int spareLimit_;
    int minCode_ = 0;
    int perCode_ = 0;
    std::vector<KeySym> layout_;                    // the core keyboard mapping from minCode_ on
    std::vector<KeyCode> spares_;                   // keycodes we may borrow
    size_t nextSpare_ = 0;                          // the first in spares_ not holding a character
    std::unordered_map<KeySym, KeyCode> borrowed_;  // what each borrowed keycode types now
    std::vector<KeyCode> mapped_;                   // keycodes to give back
    KeyCode shift_ = 0;
    KeyCode capsLock_ = 0;
};

}  // namespace parlova::x11
