#include "text/text_settings.h"

#include <optional>

#include "config/config_file.h"

namespace parlova {

namespace {

std::optional<bool> parseSwitch(std::string value) {
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (value == "true") {
        return true;
    }
    if (value == "false") {
        return false;
    }
    return std::nullopt;
}

// The first error met is the one reported; it names its file.
void keepFirst(Error& kept, Error err) {
    if (!kept && err) {
        kept = std::move(err);
    }
}

Error saveList(const std::string& path, const std::string& given) {
    auto [old, readErr] = ReadSettingsFile(path);
    if (readErr) {
        return readErr;  // what is there could not be read, so it is not replaced blind
    }
    std::string text = given;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    const bool same = old ? *old == text || *old == given : text.empty();
    return same ? Error{} : WriteFileAtomically(path, text);
}

}  // namespace

TextSettings LoadTextSettings() {
    TextSettings s;
    const std::string conf = ConfigPath();
    if (conf.empty()) {
        return s;
    }
    auto [values, confErr] = ReadConfigValues(conf);
    keepFirst(s.error, std::move(confErr));
    if (const auto it = values.find(kCzechNbspName); it != values.end()) {
        if (const auto on = parseSwitch(it->second)) {
            s.options.czechNonBreakingSpaces = *on;
        } else {
            keepFirst(s.error, Error{std::string(kCzechNbspName) + " in " + conf +
                                         " must be true or false, not \"" + it->second + "\"",
                                     ErrorKind::Settings});
        }
    }

    s.replacementsPath = ConfigFileBeside(kReplacementsFileName);
    auto [text, listErr] = ReadSettingsFile(s.replacementsPath);
    keepFirst(s.error, std::move(listErr));
    if (text) {
        s.replacementsText = std::move(*text);
        ReplacementList list = ParseReplacements(s.replacementsText);
        s.options.replacements = std::move(list.replacements);
        s.problems = std::move(list.problems);
    }
    return s;
}

Error SaveTextSettings(bool czechNonBreakingSpaces,
                       const std::optional<std::string>& replacementsText) {
    const std::string conf = ConfigPath();
    if (conf.empty()) {
        return Error{"There is no configuration folder (HOME is not set)", ErrorKind::Settings};
    }
    if (replacementsText) {
        if (Error err = saveList(ConfigFileBeside(kReplacementsFileName), *replacementsText)) {
            return err;
        }
    }
    // Off is the default, so it takes no line: a file without the option stays as it was.
    return WriteConfigValues(conf, {{kCzechNbspName, czechNonBreakingSpaces ? "true" : ""}});
}

}  // namespace parlova
