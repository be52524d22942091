#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "config/settings.h"

namespace parlova {

// How Parlova reaches into other applications, as kept in parlova.conf (config/settings.h):
//
//   shortcut=Ctrl+Alt+Space   the global shortcut in Qt's portable form; "none" turns it off
//   typing=on                 type a shortcut dictation into the focused window (on / off)
//   history=on                keep every finished text in the history (on / off)
//   terminal_enter=off        type a line break into a terminal as Return, not a space
//   terminals=                more window classes to treat as terminals, separated by commas
//   sound=on                  a short sound as listening starts and stops (on / off)
//
// A line that is missing, or empty, keeps the default shown here.
struct DesktopSettings {
    std::string shortcut = kDefaultShortcut;  // empty: no shortcut
    bool typing = true;
    bool history = true;
    bool terminalEnter = false;
    std::vector<std::string> terminals;
    bool sound = true;
};

// What the file holds for "no shortcut at all".
inline constexpr char kNoShortcut[] = "none";

// The desktop settings of `settings`. A value that cannot be understood leaves its setting off
// (the shortcut) or at its default, and the error names the line; the other settings still
// count. A parlova.conf that cannot be read is the error, with every setting at its default.
Result<DesktopSettings> DesktopSettingsFrom(const Settings& settings);
// The same from settings read afresh.
Result<DesktopSettings> LoadDesktopSettings();

// Writes into the config file what differs from what it says now (a missing line saying the
// default), keeping every other line as it is.
Error SaveDesktopSettings(const DesktopSettings& settings);

// The shortcut's text in Qt's portable form ("Ctrl+Alt+Space"), checked: one key with its
// modifiers. "none" and "" give "".
Result<std::string> NormalShortcut(const std::string& text);

}  // namespace parlova
