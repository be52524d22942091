#include "desktop/typing_text.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace parlova::desktop_internal {

namespace {

// Terminals hand a Return straight to the shell, which runs the line: they get a space instead.
constexpr std::array<std::string_view, 16> kTerminals = {
    "xterm",     "urxvt",   "gnome-terminal", "konsole",    "xfce4-terminal",
    "alacritty", "kitty",   "foot",           "tilix",      "terminator",
    "st",        "wezterm", "qterminal",      "lxterminal", "mate-terminal",
    "rxvt"};

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool namesTerminal(std::string_view windowClass, std::string_view terminal) {
    if (terminal.empty()) {
        return false;
    }
    const size_t n = terminal.size();
    return windowClass == terminal ||
           (windowClass.size() > n && windowClass.starts_with(terminal) && windowClass[n] == '-') ||
           (windowClass.size() > n && windowClass.ends_with(terminal) &&
            windowClass[windowClass.size() - n - 1] == '.');
}

}  // namespace

std::vector<Stroke> strokesFor(std::string_view utf8, bool lineBreaksAsSpaces) {
    std::vector<Stroke> strokes;
    strokes.reserve(utf8.size());
    size_t count = 0;
    bool inBreaks = false;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t length = 0;
        char32_t c = utf8::DecodeAt(utf8, pos, length);
        pos += length;
        ++count;
        if (c == U'\n' && lineBreaksAsSpaces) {
            if (inBreaks) {
                strokes.back().typedAfter = count;
                continue;
            }
            inBreaks = true;
            strokes.push_back({U' ', count});
            continue;
        }
        inBreaks = false;
        if (c == U'\t') {
            c = U' ';
        } else if (c != U'\n' && isControl(c)) {
            if (!strokes.empty()) {
                strokes.back().typedAfter = count;
            }
            continue;
        }
        strokes.push_back({c, count});
    }
    return strokes;
}

size_t characterCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t pos = 0; pos < utf8.size(); ++count) {
        size_t length = 0;
        (void)utf8::DecodeAt(utf8, pos, length);
        pos += length;
    }
    return count;
}

bool isTerminalClass(std::string_view windowClass, const std::vector<std::string>& more) {
    const std::string name = lower(windowClass);
    return std::any_of(kTerminals.begin(), kTerminals.end(),
                       [&](std::string_view t) { return namesTerminal(name, t); }) ||
           std::any_of(more.begin(), more.end(),
                       [&](const std::string& t) { return namesTerminal(name, lower(t)); });
}

}  // namespace parlova::desktop_internal
