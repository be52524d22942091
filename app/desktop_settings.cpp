#include "app/desktop_settings.h"

#include <QKeySequence>
#include <QString>
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace parlova {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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
                Error{"\"" + text + "\" is not one key with its modifiers", ErrorKind::Settings, 0,
                      ErrorCause::BadSetting, std::string(SettingName(SettingKey::Shortcut))}};
    }
    return {keys.toString(QKeySequence::PortableText).toStdString(), {}};
}

Result<DesktopSettings> DesktopSettingsFrom(const Settings& s) {
    DesktopSettings settings;
    if (s.fileError) {
        return {settings, s.fileError};
    }
    std::string problems;
    auto note = [&](const std::string& why) { problems += (problems.empty() ? "" : "; ") + why; };
    if (!s.shortcut.source.empty()) {
        auto [keys, keysErr] = NormalShortcut(s.shortcut.value);
        // A combination the user did not mean is worse than none: a global grab takes the
        // keys away from every other program.
        settings.shortcut = keys;
        if (keysErr) {
            note(std::string(SettingName(SettingKey::Shortcut)) + "= in " + s.shortcut.source +
                 ": " + keysErr.message);
        }
    }
    settings.typing = s.typing.value;
    settings.history = s.history.value;
    settings.terminalEnter = s.terminalEnter.value;
    settings.terminals = splitNames(s.terminals.value);
    settings.sound = s.sound.value;
    for (const SettingProblem& p : s.notUnderstood) {
        if (p.setting == SettingKey::Typing || p.setting == SettingKey::History ||
            p.setting == SettingKey::TerminalEnter || p.setting == SettingKey::Sound) {
            note(p.message);
        }
    }
    return {settings, problems.empty() ? Error{} : Error{problems, ErrorKind::Settings}};
}

Result<DesktopSettings> LoadDesktopSettings() {
    return DesktopSettingsFrom(LoadSettings());
}

Error SaveDesktopSettings(const DesktopSettings& chosen) {
    Settings settings = LoadSettings();
    settings.shortcut.value = chosen.shortcut.empty() ? kNoShortcut : chosen.shortcut;
    settings.typing.value = chosen.typing;
    settings.history.value = chosen.history;
    settings.terminalEnter.value = chosen.terminalEnter;
    settings.sound.value = chosen.sound;
    // Compared as names, so that a hand-written list spaced its own way is left as it is.
    if (splitNames(settings.terminals.value) != chosen.terminals) {
        settings.terminals.value = joinNames(chosen.terminals);
    }
    return SaveSettings(settings);
}

}  // namespace parlova
