// Reading the settings: the environment, then parlova.conf line by line, then the word list;
// the switch reader and the check every value passes before it is kept.

#include "config/settings.h"

#include <cstdio>

#include "common/utf8.h"
#include "config/conf_text.h"
#include "config/config_file.h"

namespace parlova {

namespace {

using namespace config_internal;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// How the user knows a setting: messages name it so, and the dialog's fields say the same.
std::string label(SettingKey key) {
    switch (key) {
        case SettingKey::Service:
            return "speech service";
        case SettingKey::ApiKey:
            return "API key";
        case SettingKey::Endpoint:
            return "endpoint";
        case SettingKey::Model:
            return "model";
        case SettingKey::CaFile:
            return "CA certificate file";
        case SettingKey::CzechNbsp:
            return "Czech no-break spaces";
        case SettingKey::Replacements:
            return "personal word list";
        case SettingKey::Shortcut:
            return "shortcut";
        case SettingKey::Typing:
            return "typing";
        case SettingKey::History:
            return "history";
        case SettingKey::TerminalEnter:
            return "line breaks as Enter in terminals";
        case SettingKey::Terminals:
            return "list of terminals";
        case SettingKey::Sound:
            return "start and stop sound";
        case SettingKey::LocalModel:
            return "offline model";
        case SettingKey::LocalPunctuation:
            return "recogniser's punctuation";
    }
    return "setting";
}

// A value as a message quotes it: its start, never a pasted megabyte.
std::string shown(std::string_view value) {
    constexpr size_t kShown = 60;
    if (value.size() <= kShown) {
        return std::string(value);
    }
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a character
    }
    return std::string(value.substr(0, cut)) + "\u2026";
}

}  // namespace

std::string_view SettingName(SettingKey key) {
    if (key == SettingKey::Replacements) {
        return kReplacementsFileName;
    }
    for (const SettingRow& row : kSettingRows) {
        if (row.key == key) {
            return row.name;
        }
    }
    return {};
}

std::optional<bool> ReadSwitch(std::string_view text) {
    const std::string v = lower(text);
    if (v == "on" || v == "true" || v == "yes" || v == "1") {
        return true;
    }
    if (v == "off" || v == "false" || v == "no" || v == "0") {
        return false;
    }
    return std::nullopt;
}

Error CheckSettingValue(SettingKey key, std::string_view value) {
    const bool list = key == SettingKey::Replacements;
    size_t length = 0;
    for (size_t pos = 0; pos < value.size(); pos += length) {
        const char32_t c = utf8::DecodeAt(value, pos, length);
        if (c == utf8::kReplacementCharacter && length == 1) {
            return Error{"The " + label(key) + " is not UTF-8 text", ErrorKind::Settings, 0,
                         ErrorCause::NotText, std::string(SettingName(key))};
        }
        // Kept, a NUL or a line break would end the line early or start one of its own, and
        // the file would no longer read as it was written.
        const bool lineBreak = c == '\t' || c == '\n' || c == '\r';
        if ((c < 0x20 || c == 0x7F) && !(list && lineBreak)) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return Error{"The " + label(key) + " holds the control character " + code +
                             ", which cannot be kept",
                         ErrorKind::Settings, 0, ErrorCause::NotText,
                         std::string(SettingName(key))};
        }
    }
    return {};
}

std::vector<SettingProblem> CheckSettings(const Settings& s) {
    std::vector<SettingProblem> problems;
    auto check = [&](SettingKey key, std::string_view value) {
        if (Error err = CheckSettingValue(key, value)) {
            problems.push_back({key, std::move(err.message), err.cause});
        }
    };
    for (const SettingRow& row : kSettingRows) {
        if (row.text != nullptr) {
            check(row.key, (s.*row.text).value);
        }
        if (row.key == SettingKey::CzechNbsp) {
            check(SettingKey::Replacements, s.replacements.value);  // in SettingKey's order
        }
    }
    return problems;
}

Settings LoadSettings() {
    Settings s;
    for (const SettingRow& row : kSettingRows) {
        if (row.variable == nullptr) {
            continue;
        }
        if (std::string v = environmentValue(row.variable); !v.empty()) {
            (s.*row.text) = {std::move(v), row.variable};
        }
    }
    s.configPath = PathInConfigFolder(kConfigFileName);
    s.replacementsPath = PathInConfigFolder(kReplacementsFileName);
    if (s.configPath.empty()) {
        return s;
    }

    auto [text, err] = readFileBytes(s.configPath);
    s.fileError = std::move(err);
    ConfFile file;
    if (text) {
        file = readConfText(*text);
        s.damagedLines = file.damaged;
        s.damage = damageMessage(s.configPath, *text, s.damagedLines);
    }
    for (const SettingRow& row : kSettingRows) {
        const auto it = file.values.find(row.name);
        if (it == file.values.end()) {
            continue;
        }
        if (row.text != nullptr) {
            if (!(s.*row.text).FromEnvironment()) {  // the environment wins over the file
                (s.*row.text) = {std::string(it->second), s.configPath};
            }
        } else if (const auto on = ReadSwitch(it->second)) {
            (s.*row.flag) = {*on, s.configPath};
        } else {
            s.notUnderstood.push_back({row.key, std::string(row.name) + "= in " + s.configPath +
                                                    ": \"" + shown(it->second) +
                                                    "\" is neither on nor off"});
        }
    }

    auto [list, listErr] = ReadSettingsFile(s.replacementsPath);
    s.replacementsError = std::move(listErr);
    if (list) {
        s.replacements = {std::move(*list), s.replacementsPath};
    }
    return s;
}

}  // namespace parlova
