#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace parlova {

// The per-user settings: parlova.conf holds `name=value` lines; names and values are trimmed, a
// line starting with `#` is a comment, a line without `=` is ignored, and an empty value counts
// as unset. Later lines override earlier ones. Other files the user edits (such as the personal
// word list) sit in the same folder.

// The path of parlova.conf: $XDG_CONFIG_HOME/parlova/ (when absolute), else ~/.config/parlova/;
// %APPDATA%\parlova\ on Windows. Empty when none of these variables is set.
std::string ConfigPath();

// A file beside parlova.conf, such as "replacements.txt"; empty when ConfigPath() is.
std::string ConfigFileBeside(const std::string& name);

// The whole of a settings file; nothing and no error when it does not exist. One that exists but
// cannot be read is an error, because the user evidently meant it to be used.
Result<std::optional<std::string>> ReadSettingsFile(const std::string& path);

using ConfigValues = std::map<std::string, std::string>;

// The set values of parlova.conf by name; empty and no error when the file does not exist.
Result<ConfigValues> ReadConfigValues(const std::string& path);

// Sets each named setting in the config file to its value, or removes it where the value is
// empty, and keeps every other line (comments, unknown names) as it was. Creates the folder and
// the file where missing. Refuses to replace a file that could not be read.
Error WriteConfigValues(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& values);

// Replaces the file at `path` with `text` through ReplaceFile (common/private_file.h): the old
// file or the new one whole, 0600, a symbolic link at `path` refused rather than followed. A
// missing folder is created open to the user alone.
Error WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace parlova
