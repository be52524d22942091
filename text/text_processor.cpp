#include "text/text_processor.h"

#include "common/utf8.h"
#include "text/text_patterns.h"
#include "text/text_steps.h"

namespace parlova {
namespace text_internal {

namespace {

// Control characters have no place in finished text: an escape sequence, a bell or a carriage
// return would act on whatever shows, copies or types the text. Gone are C0 but the line feed,
// DEL and C1; a tab becomes a space, the white space it stood for. Valid UTF-8 in and out (C1
// characters are the two-byte sequences C2 80 to C2 9F).
std::string withoutControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += ' ';
        } else if ((c < 0x20 && c != '\n') || c == 0x7f) {
            continue;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            ++i;  // U+0080 to U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The user's words as the transcript is read: without control characters, and without the
// entries that leave nothing on one side.
std::vector<Replacement> cleanReplacements(const std::vector<Replacement>& replacements) {
    std::vector<Replacement> out;
    out.reserve(replacements.size());
    for (const Replacement& r : replacements) {
        Replacement clean{withoutControlCharacters(utf8::SanitizeUtf8(r.heard)),
                          withoutControlCharacters(utf8::SanitizeUtf8(r.written))};
        if (!clean.heard.empty() && !clean.written.empty()) {
            out.push_back(std::move(clean));
        }
    }
    return out;
}

}  // namespace

std::string postProcessCzech(std::string_view text) {
    return utf8::EncodeUtf8(applyTypography(utf8::DecodeUtf8(text)));
}

std::string process(const TextPatterns& patterns, std::string_view text, std::string_view language,
                    const TextOptions& options) {
    if (text.empty()) {
        return {};
    }
    const bool czech = language == "cs-CZ";
    // Invalid bytes become U+FFFD and control characters go before any step runs, so every step
    // reads the text as it will be shown: no space is left next to a line feed by a character
    // that vanishes afterwards.
    std::string withCommands;
    for (Piece& piece : applyReplacements(withoutControlCharacters(utf8::SanitizeUtf8(text)),
                                          cleanReplacements(options.replacements))) {
        // A heard stretch starts and ends next to a written form only with a character that is
        // no word character, so no command is cut off at its edges.
        withCommands +=
            piece.written ? piece.text : replaceCommands(patterns, std::move(piece.text));
    }
    std::u32string result = applyTypography(utf8::DecodeUtf8(withCommands));
    if (!czech) {
        useEnglishQuotationMarks(result);
    }
    capitalise(result);
    if (czech && options.czechNonBreakingSpaces) {
        placeCzechNonBreakingSpaces(result);
    }
    // Last, whatever the steps did: the text goes to the window, the clipboard, the history and
    // other applications from here, and none of them may get a control character.
    return withoutControlCharacters(utf8::EncodeUtf8(result));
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
