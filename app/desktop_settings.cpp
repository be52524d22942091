#include "app/desktop_settings.h"

#include <QKeySequence>
#include <QString>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "config/config_file.h"

namespace parlova {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<bool> onOff(const std::string& value) {
    const std::string v = lower(value);
    if (v == "on" || v == "true" || v == "yes" || v == "1") {
        return true;
    }
    if (v == "off" || v == "false" || v == "no" || v == "0") {
        return false;
    }
    return std::nullopt;
}

std::string pathOr(const std::string& path) {
    return path.empty() ? ConfigPath() : path;
}

// "kitty, MyTerm" -> {"kitty", "MyTerm"}: commas or blanks between the names.
std::vector<std::string> splitNames(const std::string& value) {
    std::vector<std::string> names;
    std::string name;
    for (char c : value + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty()) {
                names.push_back(std::exchange(name, {}));
            }
        } else {
            name += c;
        }
    }
    return names;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& name : names) {
        value += (value.empty() ? "" : ", ") + name;
    }
    return value;
}

}  // namespace

Result<std::string> NormalShortcut(const std::string& text) {
    if (text.empty() || lower(text) == kNoShortcut) {
        return {};
    }
    const QKeySequence keys =
        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
    if (keys.count() != 1 || keys[0].key() == Qt::Key_unknown) {
        return {{},
                Error{"\"" + text + "\" is not one key with its modifiers", ErrorKind::Settings}};
    }
    return {keys.toString(QKeySequence::PortableText).toStdString(), {}};
}

Result<DesktopSettings> LoadDesktopSettings(const std::string& path) {
    const std::string file = pathOr(path);
    DesktopSettings settings;
    if (file.empty()) {
        return {settings, {}};
    }
    auto [values, err] = ReadConfigValues(file);
    if (err) {
        return {settings, std::move(err)};
    }
    std::string problems;
    auto note = [&](const std::string& name, const std::string& why) {
        problems += (problems.empty() ? "" : "; ") + name + "= in " + file + ": " + why;
    };
    if (auto it = values.find(kShortcutSetting); it != values.end()) {
        auto [keys, keysErr] = NormalShortcut(it->second);
        // A combination the user did not mean is worse than none: a global grab takes the
        // keys away from every other program.
        settings.shortcut = keys;
        if (keysErr) {
            note(kShortcutSetting, keysErr.message);
        }
    }
    for (auto [name, field] : {std::pair{kTypingSetting, &settings.typing},
                               std::pair{kHistorySetting, &settings.history},
                               std::pair{kTerminalEnterSetting, &settings.terminalEnter}}) {
        if (auto it = values.find(name); it != values.end()) {
            if (const auto on = onOff(it->second)) {
                *field = *on;
            } else {
                note(name, "\"" + it->second + "\" is neither on nor off");
            }
        }
    }
    if (auto it = values.find(kTerminalsSetting); it != values.end()) {
        settings.terminals = splitNames(it->second);
    }
    return {settings, problems.empty() ? Error{} : Error{problems, ErrorKind::Settings}};
}

Error SaveDesktopSettings(const DesktopSettings& settings, const std::string& path) {
    const std::string file = pathOr(path);
    if (file.empty()) {
        return Error{"There is no configuration folder (HOME is not set)", ErrorKind::Settings};
    }
    auto [old, err] = ReadConfigValues(file);
    if (err) {
        return err;
    }
    const DesktopSettings defaults;
    // Only what changes is written: a file that says nothing keeps following the defaults, and
    // a file that already says it stays as the user wrote it.
    std::vector<std::pair<std::string, std::string>> changes;
    auto put = [&](const char* name, const std::string& value, const std::string& byDefault) {
        const auto it = old.find(name);
        if (it == old.end() ? value != byDefault : it->second != value) {
            changes.emplace_back(name, value);
        }
    };
    put(kShortcutSetting, settings.shortcut.empty() ? kNoShortcut : settings.shortcut,
        defaults.shortcut);
    put(kTypingSetting, settings.typing ? "on" : "off", "on");
    put(kHistorySetting, settings.history ? "on" : "off", "on");
    put(kTerminalEnterSetting, settings.terminalEnter ? "on" : "off", "off");
    // Compared as names, so that a hand-written list spaced its own way is left as it is.
    const auto it = old.find(kTerminalsSetting);
    if (splitNames(it == old.end() ? std::string() : it->second) != settings.terminals) {
        changes.emplace_back(kTerminalsSetting, joinNames(settings.terminals));
    }
    return changes.empty() ? Error{} : WriteConfigValues(file, changes);
}

}  // namespace parlova
