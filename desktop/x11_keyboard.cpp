#include "desktop/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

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

// The group a key gives in `group`, as the server reads it when the key has fewer groups.
int groupOf(XkbDescPtr xkb, KeyCode code, int group) {
    const int groups = XkbKeyNumGroups(xkb, code);
    if (group < groups) {
        return group;
    }
    const unsigned char info = XkbKeyGroupInfo(xkb, code);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbRedirectIntoRange: {
            const int to = XkbOutOfRangeGroupNumber(info);
            return to < groups ? to : 0;
        }
        case XkbClampIntoRange:
            return groups - 1;
        default:
            return group % groups;
    }
}

// The shift level a key type gives with `mods` in effect.
int levelOf(const XkbKeyTypeRec* type, unsigned mods) {
    const unsigned relevant = mods & type->mods.mask;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && entry.mods.mask == relevant) {
            return entry.level;
        }
    }
    return 0;
}

// Keypad and function keys say characters too (KP_Add is '+', BackSpace is 8), but a terminal
// may send something else for them: text is typed only with the keys of the main block.
bool isFunctionKeysym(KeySym keysym) {
    return keysym >= 0xff00 && keysym <= 0xffff;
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

KeySym KeysymFor(char32_t c) {
    if (c == U'\n') {
        return XK_Return;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) {
        return NoSymbol;
    }
    // Latin-1 keysyms are the code points; everything else has a Unicode keysym.
    return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x1000000 + c);
}

KeyMap::KeyMap(Display* display, int spareLimit) : display_(display), spareLimit_(spareLimit) {}

KeyMap::~KeyMap() {
    Restore();
}

void KeyMap::Read(unsigned lockedMods) {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    layout_.clear();
    if (xkb == nullptr) {
        return;
    }
    auto lentHere = [&](KeyCode code) {
        return !lent_.empty() && std::find(spares_.begin(), spares_.end(), code) != spares_.end();
    };
    // What we lent must still be there; a new layout loaded meanwhile owns those keycodes now.
    for (size_t i = 0; i < spares_.size() && !lent_.empty(); ++i) {
        const KeyCode code = spares_[i];
        const KeySym plain = slots_[2 * i] != NoSymbol ? slots_[2 * i] : slots_[2 * i + 1];
        const bool holds = plain == NoSymbol ? XkbKeyNumGroups(xkb, code) == 0
                                             : XkbKeyNumGroups(xkb, code) > 0 &&
                                                   XkbKeySymEntry(xkb, code, 0, 0) == plain;
        if (!holds) {
            lent_.clear();
        }
    }
    std::vector<KeyCode> empty;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (XkbKeyNumGroups(xkb, code) == 0) {
            empty.push_back(static_cast<KeyCode>(code));
        }
    }
    // Plain keys first, so that a character both give is typed without Shift.
    for (const bool shift : {false, true}) {
        const unsigned mods = lockedMods | (shift ? ShiftMask : 0u);
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
            const auto keycode = static_cast<KeyCode>(code);
            if (XkbKeyNumGroups(xkb, code) == 0 || lentHere(keycode)) {
                continue;
            }
            const int group = groupOf(xkb, keycode, state.group);
            const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, keycode, group);
            const int level = levelOf(type, mods);
            if (level >= type->num_levels) {
                continue;
            }
            const KeySym keysym = XkbKeySymEntry(xkb, keycode, level, group);
            if (keysym == XK_Return || keysym == XK_Shift_L || keysym == XK_Shift_R) {
                layout_.emplace(keysym, Key{keycode, shift});
            } else if (keysym != NoSymbol && !isFunctionKeysym(keysym)) {
                // A layout names many characters by legacy keysyms (ecaron, not U+011B).
                const uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
                const KeySym unicode = c != 0 ? KeysymFor(c) : keysym;
                layout_.emplace(unicode, Key{keycode, shift});
            }
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    if (lent_.empty()) {
        spares_ = std::move(empty);
        if (spareLimit_ >= 0 && spares_.size() > static_cast<size_t>(spareLimit_)) {
            spares_.resize(static_cast<size_t>(spareLimit_));
        }
        slots_.assign(spares_.size() * 2, NoSymbol);
    }
    const auto shift = layout_.find(XK_Shift_L) != layout_.end() ? layout_.find(XK_Shift_L)
                                                                 : layout_.find(XK_Shift_R);
    shift_ = shift != layout_.end() && !shift->second.shift ? shift->second.code : 0;
}

bool KeyMap::LayoutKey(KeySym keysym, KeyCode avoid, Key* key) const {
    const auto it = layout_.find(keysym);
    if (it == layout_.end() || it->second.code == avoid || (it->second.shift && shift_ == 0)) {
        return false;
    }
    *key = it->second;
    return true;
}

bool KeyMap::LentKey(KeySym keysym, Key* key) const {
    const auto it = lent_.find(keysym);
    if (it == lent_.end()) {
        return false;
    }
    *key = Key{spares_[it->second / 2], it->second % 2 == 1 && shift_ != 0};
    return true;
}

bool KeyMap::WouldChange(const std::vector<KeySym>& wanted) const {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](KeySym keysym) { return lent_.find(keysym) == lent_.end(); });
}

void KeyMap::Lend(const std::vector<KeySym>& wanted) {
    std::vector<bool> kept(slots_.size(), false);
    for (KeySym keysym : wanted) {
        if (auto it = lent_.find(keysym); it != lent_.end()) {
            kept[it->second] = true;
        }
    }
    // Without a Shift key only the plain half of each keycode is of use.
    const size_t step = shift_ != 0 ? 1 : 2;
    std::vector<size_t> free;
    for (size_t slot = 0; slot < slots_.size(); slot += step) {
        if (!kept[slot]) {
            free.push_back(slot);
        }
    }
    // A character the layout has as well (the shortcut's own key) goes on the highest spare
    // keycode: programs that look a symbol up take the lowest keycode that gives it, and should
    // still find the layout's key, as the user presses it. Plain, too: Shift+Space is a
    // command of its own in many programs.
    std::vector<KeySym> order;
    for (const bool layoutHasIt : {true, false}) {
        for (KeySym keysym : wanted) {
            if (lent_.find(keysym) == lent_.end() &&
                (layout_.find(keysym) != layout_.end()) == layoutHasIt) {
                order.push_back(keysym);
            }
        }
    }
    std::vector<bool> changed(spares_.size(), false);
    for (KeySym keysym : order) {
        if (free.empty()) {
            break;
        }
        auto pick = free.begin();
        if (layout_.find(keysym) != layout_.end()) {
            const auto plain =
                std::find_if(free.rbegin(), free.rend(), [](size_t slot) { return slot % 2 == 0; });
            pick = plain != free.rend() ? std::prev(plain.base()) : std::prev(free.end());
        }
        const size_t slot = *pick;
        free.erase(pick);
        if (slots_[slot] != NoSymbol) {
            lent_.erase(slots_[slot]);
        }
        slots_[slot] = keysym;
        lent_[keysym] = slot;
        changed[slot / 2] = true;
    }
    write(changed);
}

void KeyMap::write(const std::vector<bool>& changed) {
    // One request for all of them: each change of the map makes every program on the desktop
    // read it again (this one's window included), so a lending of twenty keycodes one by one
    // would cost each of them twenty reads. XKB's own form of the map is exact, so the keys
    // between the spare ones go back unaltered.
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd);
    int first = -1;
    int last = -1;
    for (size_t spare = 0; spare < spares_.size(); ++spare) {
        if (!changed[spare]) {
            continue;
        }
        KeySym pair[2] = {slots_[2 * spare], slots_[2 * spare + 1]};
        // A half left empty types what the other does, so that the two always name what is
        // lent.
        if (pair[0] == NoSymbol) {
            pair[0] = pair[1];
        }
        if (pair[1] == NoSymbol) {
            pair[1] = pair[0];
        }
        const KeyCode code = spares_[spare];
        if (xkb == nullptr) {
            XChangeKeyboardMapping(display_, code, pair[0] == NoSymbol ? 1 : 2, pair, 1);
            continue;
        }
        XkbSymMapRec& map = xkb->map->key_sym_map[code];
        const int groups = pair[0] == NoSymbol ? 0 : 1;
        KeySym* syms = XkbResizeKeySyms(xkb, code, groups * 2);
        // Two levels, Shift giving the second; Caps Lock leaves them alone.
        map.kt_index[0] = XkbTwoLevelIndex;
        map.group_info = static_cast<unsigned char>(XkbSetNumGroups(map.group_info, groups));
        map.width = 2;
        if (groups > 0) {
            syms[0] = pair[0];
            syms[1] = pair[1];
        }
        first = first < 0 ? code : std::min<int>(first, code);
        last = std::max<int>(last, code);
    }
    if (xkb != nullptr) {
        if (first >= 0) {
            XkbMapChangesRec changes{};
            changes.changed = XkbKeySymsMask;
            changes.first_key_sym = static_cast<KeyCode>(first);
            changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
            XkbChangeMap(display_, xkb, &changes);
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
}

void KeyMap::Restore() {
    if (!lent_.empty()) {
        std::vector<bool> changed(spares_.size(), false);
        for (size_t spare = 0; spare < spares_.size(); ++spare) {
            if (slots_[2 * spare] != NoSymbol || slots_[2 * spare + 1] != NoSymbol) {
                slots_[2 * spare] = slots_[2 * spare + 1] = NoSymbol;
                changed[spare] = true;
            }
        }
        write(changed);
        XFlush(display_);
    }
    lent_.clear();
    spares_.clear();
    slots_.clear();
}

}  // namespace parlova::x11
