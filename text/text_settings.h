#pragma once

// The text options as the user saved them: `czech_nbsp=` in parlova.conf and the personal word
// list in replacements.txt beside it (config/settings.h reads and writes both).

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "config/settings.h"
#include "text/text_processor.h"

namespace parlova {

struct TextSettings {
    TextOptions options;
    std::string replacementsPath;  // empty when there is no per-user configuration folder
    std::string replacementsText;  // the file as it is; empty when it does not exist
    // Lines of the word list that were skipped; the others are in `options`.
    std::vector<ReplacementProblem> problems;
    // parlova.conf or the word list exists but cannot be read, or czech_nbsp is neither on nor
    // off. Whatever could be read still counts; the rest keeps its default.
    Error error;
};

// The text options of `settings`, the word list parsed.
TextSettings TextSettingsFrom(const Settings& settings);
// The same from settings read afresh. Missing files are no error: the options are then off.
TextSettings LoadTextSettings();

// Saves the options: czech_nbsp=true into parlova.conf, or no such line when off (its other
// lines kept either way), and `replacementsText` as the word list; each file is replaced whole
// or not at all. No text leaves the list alone, and so does one that is the same as on disk (or
// empty, where there is no list). The text is written as given, bad lines included: the user's
// words are never dropped, and ParseReplacements skips those lines when the list is read.
Error SaveTextSettings(bool czechNonBreakingSpaces,
                       const std::optional<std::string>& replacementsText);

}  // namespace parlova
