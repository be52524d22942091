#pragma once

// Inside the desktop module: what a text becomes as keystrokes, and which windows are
// terminals. Plain C++, so that tests read it without a display.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parlova::desktop_internal {

// One key to press: a character, or U'\n' for Return.
struct Stroke {
    char32_t character = 0;
    size_t typedAfter = 0;  // characters of the text typed once this stroke is sent
};

// The keystrokes for `utf8` (invalid bytes as U+FFFD). A tab is a space; other control
// characters and carriage returns have no key and are left out. Each run of line breaks is
// one space where `lineBreaksAsSpaces`, else a Return each.
std::vector<Stroke> strokesFor(std::string_view utf8, bool lineBreaksAsSpaces);

// The number of characters (code points) in `utf8`, as strokesFor counts them.
size_t characterCount(std::string_view utf8);

// Whether a window of this class (either half of WM_CLASS) is a terminal: one of the common
// ones or of `more`, ignoring case, also with a suffix after '-' ("st-256color",
// "gnome-terminal-server") or a reversed domain before '.' ("org.wezfurlong.wezterm").
bool isTerminalClass(std::string_view windowClass, const std::vector<std::string>& more = {});

}  // namespace parlova::desktop_internal
