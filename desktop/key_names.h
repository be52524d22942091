#pragma once

// Keys by the names desktops give them (internal to desktop/): the keysym of a Qt key, which the
// X11 grab takes and GNOME's and sway's shortcuts write by its name. X11 and xkbcommon number
// keysyms alike.

#include <cstdint>
#include <string>

namespace parlova::desktop_internal {

// The keysym of `key` (a Qt::Key); zero for a key Parlova does not offer as a shortcut.
uint32_t keysymForQtKey(int key);
// The keysym's name ("space", "a", "F5", "Page_Up"); empty for none.
std::string keysymName(uint32_t keysym);

}  // namespace parlova::desktop_internal
