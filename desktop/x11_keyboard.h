#pragma once

// Inside the X11 part: catching X errors on our own connections, and the keyboard map as typing
// sees it. Include after any Qt header: Xlib's macros (None, Bool, KeyPress...) collide with
// Qt's names.

#include <X11/Xlib.h>

#include <string>
#include <unordered_map>
#include <vector>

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

// The keysym that types a character; NoSymbol for none (control characters).
KeySym KeysymFor(char32_t c);

// One key press that types a character: a keycode, with Shift held or not.
struct Key {
    KeyCode code = 0;
    bool shift = false;
};

// The keyboard map as typing sees it: the keys of the layout in the group the user has chosen,
// and the spare keycodes (those with no symbols at all) that a character the layout lacks is
// lent, two to a keycode (plain and with Shift). A lent keycode keeps its character until it is
// lent anew or given back, because a target reads the map only when it gets round to a key
// event: the caller makes sure that the target has read every key typed with a keycode before
// that keycode changes, and has taken the changed map before it is used.
class KeyMap {
public:
    // `spareLimit` caps the keycodes borrowed (-1: every spare one).
    KeyMap(Display* display, int spareLimit);
    ~KeyMap();
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    // Reads the map and the group in effect now, with `lockedMods` the lock modifiers that will
    // be in effect while typing. When someone else has replaced the map since, what was lent is
    // forgotten rather than given back over their keys.
    void Read(unsigned lockedMods);
    // The layout's own key for `keysym`, never `avoid`.
    bool LayoutKey(KeySym keysym, KeyCode avoid, Key* key) const;
    // The lent key that types `keysym` now.
    bool LentKey(KeySym keysym, Key* key) const;
    // How many characters can be lent at once.
    size_t Capacity() const { return spares_.size() * (shift_ != 0 ? 2 : 1); }
    // Whether Lend(wanted) would change the map.
    bool WouldChange(const std::vector<KeySym>& wanted) const;
    // Lends a key to each of `wanted` (at most Capacity()), leaving alone those already lent
    // one; others lent before may be taken back for them.
    void Lend(const std::vector<KeySym>& wanted);
    // Gives back every lent keycode.
    void Restore();
    bool Lending() const { return !lent_.empty(); }
    // The keycode of a Shift key.
    KeyCode ShiftKey() const { return shift_; }

private:
    // Writes the spare keycodes marked in `changed` (one flag per spare) as slots_ says.
    void write(const std::vector<bool>& changed);

    Display* display_;
    int spareLimit_;
    std::unordered_map<KeySym, Key> layout_;   // the first key found for each symbol
    std::vector<KeyCode> spares_;              // keycodes we may lend
    std::vector<KeySym> slots_;                // two per spare: plain, with Shift
    std::unordered_map<KeySym, size_t> lent_;  // symbol -> index in slots_
    KeyCode shift_ = 0;
};

}  // namespace parlova::x11
