#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace parlova {

// How Parlova reaches into other applications, as kept in parlova.conf:
//
//   shortcut=Ctrl+Alt+Space   the global shortcut in Qt's portable form; "none" turns it off
//   typing=on                 type a shortcut dictation into the focused window (on / off)
//   history=on                keep every finished text in the history (on / off)
//   terminal_enter=off        type a line break into a terminal as Return, not a space
//   terminals=                more window classes to treat as terminals, separated by commas
//
// A line that is missing, or empty, keeps the default shown here.
struct DesktopSettings {
    std::string shortcut = "Ctrl+Alt+Space";  // empty: no shortcut
    bool typing = true;
    bool history = true;
    bool terminalEnter = false;
    std::vector<std::string> terminals;
};

inline constexpr char kShortcutSetting[] = "shortcut";
inline constexpr char kTypingSetting[] = "typing";
inline constexpr char kHistorySetting[] = "history";
inline constexpr char kTerminalEnterSetting[] = "terminal_enter";
inline constexpr char kTerminalsSetting[] = "terminals";
// What the file holds for "no shortcut at all".
inline constexpr char kNoShortcut[] = "none";

// Reads the settings from the config file at `path` (ConfigPath() where it is empty). A value
// that cannot be understood leaves its setting off (the shortcut) or at its default, and the
// error names the line; the other settings still count.
Result<DesktopSettings> LoadDesktopSettings(const std::string& path = {});

// Writes into the config file what differs from what it says now (a missing line saying the
// default), keeping every other line as it is.
Error SaveDesktopSettings(const DesktopSettings& settings, const std::string& path = {});

// The shortcut's text in Qt's portable form ("Ctrl+Alt+Space"), checked: one key with its
// modifiers. "none" and "" give "".
Result<std::string> NormalShortcut(const std::string& text);

}  // namespace parlova
