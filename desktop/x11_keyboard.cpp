#include "desktop/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/utf8.h"

namespace parlova::x11 {

namespace {

std::mutex errorsMu;
std::map<Display*, int> firstError;  // our connections; guarded by errorsMu
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int onError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(errorsMu);
        if (auto it = firstError.find(display); it != firstError.end()) {
            if (it->second == 0) {
                it->second = event->error_code;
            }
            return 0;
        }
        previous = previousHandler;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

// Before reusing a spare keycode for another character, the target should have read the keys
// typed with it. A sync only says that the server has sent them, and X tells no one when
// another program has read its events, so the typer gives it a while. A target starved of the
// processor for longer can still read a reused key as its new character; it takes more distinct
// missing characters than the keyboard has spare keycodes to get here at all.
constexpr auto kReuseSettle = std::chrono::milliseconds(250);

KeySym keysymFor(char32_t c) {
    if (c == U'\n') {
        return XK_Return;
    }
    if (c == U'\t') {
        return XK_Tab;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
        return NoSymbol;  // other control characters have no key; a '\r' of "\r\n" among them
    }
    // Latin-1 keysyms are the code points; everything else has a Unicode keysym.
    return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x1000000 + c);
}

}  // namespace

void AdoptDisplay(Display* display) {
    std::lock_guard lock(errorsMu);
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(onError);
        handlerInstalled = true;
    }
    firstError[display] = 0;
}

void ReleaseDisplay(Display* display) {
    std::lock_guard lock(errorsMu);
    firstError.erase(display);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    std::lock_guard lock(errorsMu);
    firstError[display_] = 0;
}

ErrorTrap::~ErrorTrap() {
    if (!ended_) {
        (void)End();
    }
}

int ErrorTrap::End() {
    ended_ = true;
    XSync(display_, False);
    std::lock_guard lock(errorsMu);
    return std::exchange(firstError[display_], 0);
}

std::string ErrorTrap::Describe(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

Typer::Typer(Display* display, int spareLimit) : display_(display), spareLimit_(spareLimit) {}

Typer::~Typer() {
    Restore();
}

void Typer::readLayout() {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int per = 0;
    KeySym* syms =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
    minCode_ = minCode;
    perCode_ = per;
    layout_.assign(syms, syms + static_cast<ptrdiff_t>(maxCode - minCode + 1) * per);
    XFree(syms);
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
    capsLock_ = XKeysymToKeycode(display_, XK_Caps_Lock);

    // The spare keycodes are found while none is borrowed: later they are ours and not empty.
    if (mapped_.empty()) {
        spares_.clear();
        nextSpare_ = 0;
        for (int code = minCode; code <= maxCode; ++code) {
            const auto first = layout_.begin() + static_cast<ptrdiff_t>(code - minCode) * per;
            if (std::all_of(first, first + per, [](KeySym s) { return s == NoSymbol; })) {
                spares_.push_back(static_cast<KeyCode>(code));
            }
        }
        if (spareLimit_ >= 0 && spares_.size() > static_cast<size_t>(spareLimit_)) {
            spares_.resize(static_cast<size_t>(spareLimit_));
        }
    }
}

bool Typer::layoutKey(KeySym keysym, Key* key) const {
    if (perCode_ <= 0) {
        return false;
    }
    // The first group's plain and shifted levels: what a key gives with or without Shift.
    for (int level = 0; level < std::min(perCode_, 2); ++level) {
        for (size_t i = 0; i * perCode_ < layout_.size(); ++i) {
            if (layout_[i * perCode_ + level] == keysym) {
                const auto code = static_cast<KeyCode>(minCode_ + static_cast<int>(i));
                if (std::find(mapped_.begin(), mapped_.end(), code) != mapped_.end()) {
                    continue;  // a borrowed keycode: borrowed_ knows what it types now
                }
                *key = Key{code, level == 1};
                return level == 0 || shift_ != 0;
            }
        }
    }
    return false;
}

KeyCode Typer::borrow(KeySym keysym) {
    if (spares_.empty()) {
        return 0;
    }
    if (nextSpare_ == spares_.size()) {
        // Every spare keycode holds a character of this text: start over once the target has
        // read what was typed with them.
        XSync(display_, False);
        std::this_thread::sleep_for(kReuseSettle);
        borrowed_.clear();
        nextSpare_ = 0;
    }
    const KeyCode code = spares_[nextSpare_++];
    std::erase_if(borrowed_, [code](const auto& entry) { return entry.second == code; });
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, code, 2, syms, 1);
    borrowed_[keysym] = code;
    if (std::find(mapped_.begin(), mapped_.end(), code) == mapped_.end()) {
        mapped_.push_back(code);
    }
    return code;
}

void Typer::tap(Key key) {
    if (key.shift) {
        XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display_, key.code, False, CurrentTime);
    if (key.shift) {
        XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
    }
}

Error Typer::Type(std::string_view utf8) {
    ErrorTrap trap(display_);
    readLayout();
    // Caps Lock would turn the letters' case round: switched off for the text, then back on.
    XkbStateRec state{};
    const bool capsOn = XkbGetState(display_, XkbUseCoreKbd, &state) == Success &&
                        (state.locked_mods & LockMask) != 0 && capsLock_ != 0;
    if (capsOn) {
        tap(Key{capsLock_, false});
    }
    size_t untyped = 0;
    for (char32_t c : utf8::DecodeUtf8(utf8)) {
        const KeySym keysym = keysymFor(c);
        if (keysym == NoSymbol) {
            continue;
        }
        Key key;
        if (auto it = borrowed_.find(keysym); it != borrowed_.end()) {
            key = Key{it->second, false};
        } else if (!layoutKey(keysym, &key)) {
            key = Key{borrow(keysym), false};
        }
        if (key.code == 0) {
            ++untyped;
            continue;
        }
        tap(key);
    }
    if (capsOn) {
        tap(Key{capsLock_, false});
    }
    if (const int code = trap.End()) {
        return Error{"Typing failed: " + ErrorTrap::Describe(display_, code)};
    }
    if (untyped > 0) {
        return Error{std::to_string(untyped) +
                     " characters could not be typed: the keyboard has no spare key for them"};
    }
    return {};
}

void Typer::Restore() {
    if (mapped_.empty()) {
        return;
    }
    KeySym none = NoSymbol;
    for (KeyCode code : mapped_) {
        XChangeKeyboardMapping(display_, code, 1, &none, 1);
    }
    XFlush(display_);
    mapped_.clear();
    borrowed_.clear();
    spares_.clear();
    nextSpare_ = 0;
}

}  // namespace parlova::x11
