#include "text/text_settings.h"

namespace parlova {

TextSettings TextSettingsFrom(const Settings& settings) {
    TextSettings s;
    s.options.czechNonBreakingSpaces = settings.czechNbsp.value;
    s.replacementsPath = settings.replacementsPath;
    s.replacementsText = settings.replacements.value;
    ReplacementList list = ParseReplacements(s.replacementsText);
    s.options.replacements = std::move(list.replacements);
    s.problems = std::move(list.problems);
    // The first problem met is the one reported; it names its file.
    s.error = settings.fileError;
    for (const SettingProblem& p : settings.notUnderstood) {
        if (!s.error && p.setting == SettingKey::CzechNbsp) {
            s.error = Error{p.message, ErrorKind::Settings};
        }
    }
    if (!s.error) {
        s.error = settings.replacementsError;
    }
    return s;
}

TextSettings LoadTextSettings() {
    return TextSettingsFrom(LoadSettings());
}

Error SaveTextSettings(bool czechNonBreakingSpaces,
                       const std::optional<std::string>& replacementsText) {
    Settings settings = LoadSettings();
    settings.czechNbsp.value = czechNonBreakingSpaces;
    if (replacementsText) {
        settings.replacements.value = *replacementsText;
    }
    return SaveSettings(settings);
}

}  // namespace parlova
