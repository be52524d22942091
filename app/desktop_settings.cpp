#include "app/desktop_settings.h"

#include <QKeySequence>
#include <QString>
#include <algorithm>
#include <cctype>

namespace parlova {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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
    for (const SettingProblem& p : s.notUnderstood) {
        if (p.setting == SettingKey::Typing || p.setting == SettingKey::History) {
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
    return SaveSettings(settings);
}

}  // namespace parlova
