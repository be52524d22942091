#include "text/text_processor.h"

#include "common/utf8.h"
#include "text/text_patterns.h"
#include "text/text_steps.h"

namespace parlova {
namespace text_internal {

std::string postProcessCzech(std::string_view text) {
    return utf8::encodeUtf8(applyTypography(utf8::decodeUtf8(text)));
}

std::string process(const TextPatterns& patterns, std::string_view text, std::string_view language,
                    const TextOptions& options) {
    if (text.empty()) {
        return {};
    }
    const bool czech = language == "cs-CZ";
    // Invalid bytes become U+FFFD before any step runs, so every step reads them alike.
    std::string withCommands;
    for (Piece& piece : applyReplacements(utf8::sanitizeUtf8(text), options.replacements)) {
        // A heard stretch starts and ends next to a written form only with a character that is
        // no word character, so no command is cut off at its edges.
        withCommands +=
            piece.written ? piece.text : replaceCommands(patterns, std::move(piece.text));
    }
    std::u32string result = applyTypography(utf8::decodeUtf8(withCommands));
    if (!czech) {
        useEnglishQuotationMarks(result);
    }
    capitalise(result);
    if (czech && options.czechNonBreakingSpaces) {
        placeCzechNonBreakingSpaces(result);
    }
    return utf8::encodeUtf8(result);
}

}  // namespace text_internal

std::string TextProcessor::Process(std::string_view text, std::string_view language) const {
    return Process(text, language, TextOptions{});
}

std::string TextProcessor::Process(std::string_view text, std::string_view language,
                                   const TextOptions& options) const {
    return text_internal::process(text_internal::sharedTextPatterns(), text, language, options);
}

std::string TextProcessor::postProcessCzech(std::string_view text) const {
    return text_internal::postProcessCzech(text);
}

}  // namespace parlova
