#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace parlova {

// The per-user folders and the files in them. config/settings.h reads and writes the settings
// themselves; this header says where they live and holds the two file operations every module
// that keeps a file there shares. (config/conf_text.h is internal to this folder.)

// The per-user configuration folder: $XDG_CONFIG_HOME/parlova when that is an absolute path,
// else ~/.config/parlova; %APPDATA%\parlova on Windows. An error when none of these variables
// is set.
Result<std::filesystem::path> ConfigFolder();

// The per-user data folder (the history): $XDG_DATA_HOME/parlova when that is an absolute path,
// else ~/.local/share/parlova; %APPDATA%\parlova on Windows. An error when none can be found.
Result<std::filesystem::path> DataFolder();

// A file in the configuration folder, such as "parlova.conf"; empty when there is no folder.
std::string PathInConfigFolder(std::string_view name);

// The whole of a settings file; nothing and no error when it does not exist. One that exists but
// cannot be read is an error, because the user evidently meant it to be used, and so is one in
// UTF-16 (parlova.conf itself is read line by line instead: see LoadSettings).
Result<std::optional<std::string>> ReadSettingsFile(const std::string& path);

// Replaces the file at `path` with `text` through ReplaceFile (common/private_file.h): the old
// file or the new one whole, 0600, a symbolic link at `path` refused rather than followed. A
// missing folder is created open to the user alone.
Error WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace parlova
