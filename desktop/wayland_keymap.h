#pragma once

// Inside the Wayland part: the keymaps a text is typed with. A virtual keyboard brings its own
// keymap, so each character gets a key of its own that yields it with no modifier; a text with
// more distinct characters than one keymap holds is typed in turns, each with a keymap of its
// own. Plain C++, so that tests read it without a compositor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "desktop/typing_text.h"

namespace parlova::desktop_internal {

// Strokes [begin, end) of a text typed with `keymap` (XKB text, as libxkbcommon prints it);
// `keys[i]` is the evdev key code of stroke begin + i.
struct KeymapTurn {
    size_t begin = 0;
    size_t end = 0;
    std::string keymap;
    std::vector<uint32_t> keys;
};

// The turns for `strokes`, each holding at most `perKeymap` distinct characters (1 to 247: XKB
// keycodes 9 to 255, which every client takes). An error when libxkbcommon refuses a keymap.
Result<std::vector<KeymapTurn>> KeymapTurns(const std::vector<Stroke>& strokes, int perKeymap);

}  // namespace parlova::desktop_internal
