#include "text/text_processor.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/utf8.h"
#include "text/czech_typography.h"
#include "text/text_patterns.h"

namespace parlova {
namespace text_internal {

using namespace utf8;
namespace {

// Up to five phrases per command; unused places stay empty.
using Phrases = std::array<std::string_view, 5>;

struct CommandRow {
    Phrases phrases;  // matched without regard to case, tried in this order
    std::string_view replacement;
};

// Spoken punctuation and symbols, Czech and English side by side and applied whatever the
// language. The order of the rows matters: a row sees what the rows before it wrote, and the
// phrases of the bottom, top and single quotes contain the lone "uvozovky" and "quotes", so they
// go first. Within a row the first phrase that fits wins, so a longer phrase comes before its
// own prefix ("procento" before "procent", "equals" before "equal").
constexpr std::array<CommandRow, 22> kCommandRows{{
    {{"tečka", "dot", "period"}, "."},
    {{"čárka", "comma"}, ","},
    {{"otazník", "question mark"}, "?"},
    {{"vykřičník", "exclamation mark"}, "!"},
    {{"středník", "semicolon"}, ";"},
    {{"dvojtečka", "colon"}, ":"},
    {{"pomlčka", "dash"}, "-"},
    {{"nový odstavec", "new paragraph"}, "\n\n"},
    {{"nová řádka", "nový řádek", "new line"}, "\n"},
    {{"uvozovky dole", "bottom quotes"}, "\u201E"},
    {{"uvozovky nahoře", "top quotes"}, "\u201C"},
    {{"jednoduché uvozovky"}, "\u201A"},
    {{"uvozovky", "úvozovky", "quotes", "quotation marks", "quotation mark"}, "\""},
    {{"plus"}, "+"},
    {{"mínus", "minus"}, "-"},
    {{"krát", "times"}, "*"},
    {{"lomeno", "děleno", "divided by", "slash"}, "/"},
    {{"rovná se", "equals", "equal"}, "="},
    {{"procento", "procent", "percent"}, "%"},
    {{"dolar", "dollar"}, "$"},
    {{"hešteg", "hashtag", "hash"}, "#"},
    {{"ampersand", "and sign"}, "&"},
}};

// Case-insensitive under Unicode simple case folding: "TEČKA" and "Tečka" are "tečka". A space
// inside a phrase stands for exactly one space.
std::string caseInsensitive(std::string_view alternatives) {
    return "(?i)(?:" + std::string(alternatives) + ")";
}

}  // namespace

std::unique_ptr<const RE2> compileBuiltInPattern(const std::string& pattern) {
    RE2::Options options;
    options.set_log_errors(false);  // reported below, together with the pattern
    auto compiled = std::make_unique<const RE2>(pattern, options);
    if (!compiled->ok()) {
        // The patterns are the program's own: one that does not compile is a mistake that
        // every dictation would meet. Stop at once and say which, rather than run a text step
        // that silently matches nothing.
        std::fprintf(stderr, "parlova: built-in pattern \"%s\" does not compile: %s\n",
                     pattern.c_str(), compiled->error().c_str());
        std::abort();
    }
    return compiled;
}

struct TextPatterns {
    struct Command {
        std::unique_ptr<const RE2> anyPhrase;             // where some phrase of the row starts
        std::vector<std::unique_ptr<const RE2>> phrases;  // each phrase alone, in row order
    };
    std::vector<Command> commands;  // one per row of kCommandRows
    std::unique_ptr<const RE2> tightenBeforeMarks;
    std::unique_ptr<const RE2> spaceAfterMarks;
};

void TextPatternsDeleter::operator()(const TextPatterns* patterns) const {
    delete patterns;
}

TextPatternsPtr compileTextPatterns() {
    auto patterns = new TextPatterns;
    patterns->commands.reserve(kCommandRows.size());
    for (const CommandRow& row : kCommandRows) {
        TextPatterns::Command& command = patterns->commands.emplace_back();
        std::string alternatives;
        for (std::string_view phrase : row.phrases) {
            if (phrase.empty()) {
                continue;
            }
            const std::string quoted = RE2::QuoteMeta(phrase);
            alternatives.append(alternatives.empty() ? "" : "|").append(quoted);
            command.phrases.push_back(compileBuiltInPattern(caseInsensitive(quoted)));
        }
        command.anyPhrase = compileBuiltInPattern(caseInsensitive(alternatives));
    }
    patterns->tightenBeforeMarks = compileBuiltInPattern(std::string(kTightenBeforeMarksPattern));
    patterns->spaceAfterMarks = compileBuiltInPattern(std::string(kSpaceAfterMarksPattern));
    return TextPatternsPtr(patterns);
}

const TextPatterns& sharedTextPatterns() {
    static const TextPatterns* const shared = compileTextPatterns().release();
    return *shared;
}

namespace {

// Letters, combining marks, digits and '_': what a command word may not touch. Combining marks
// count so that a word written with a decomposed accent stays one word.
bool isWordCharacter(char32_t c) {
    if (c == U'_') {
        return true;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// The code point that ends just before pos (pos > 0). The text is valid UTF-8, so the sequence
// starts at the last byte that is not a continuation byte.
char32_t codePointBefore(std::string_view text, size_t pos) {
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    size_t length = 0;
    return DecodeAt(text, start, length);
}

bool startsWholeWord(std::string_view text, size_t pos) {
    return pos == 0 || !isWordCharacter(codePointBefore(text, pos));
}

bool endsWholeWord(std::string_view text, size_t pos) {
    size_t length = 0;
    return pos == text.size() || !isWordCharacter(DecodeAt(text, pos, length));
}

// Where the first phrase of the row that is a whole word at `begin` ends, or 0 when none is.
// The phrases are tried one by one, in the row's order, so that a phrase that runs into a word
// never hides another one that fits at the same place.
size_t wholePhraseEnd(const TextPatterns::Command& command, std::string_view text, size_t begin) {
    if (!startsWholeWord(text, begin)) {
        return 0;
    }
    re2::StringPiece match;
    for (const auto& phrase : command.phrases) {
        if (phrase->Match(text, begin, text.size(), RE2::ANCHOR_START, &match, 1)) {
            const size_t end = begin + match.size();
            if (endsWholeWord(text, end)) {
                return end;
            }
        }
    }
    return 0;
}

// Replaces the spoken commands, row by row. A command is a whole word or phrase: "tečka" in
// "ahoj tečka", not in "čtečka"; "dolar" in "sto dolar", not in "dolarů". Each row replaces the
// non-overlapping matches in the text as it stood before that row, building its result in one
// pass; a candidate that is no whole word is skipped by one character and the search goes on.
std::string replaceCommands(const TextPatterns& patterns, std::string text) {
    std::string out;
    re2::StringPiece candidate;
    for (size_t row = 0; row < kCommandRows.size(); ++row) {
        const TextPatterns::Command& command = patterns.commands[row];
        const std::string_view replacement = kCommandRows[row].replacement;
        size_t copied = 0;
        size_t searchFrom = 0;
        bool replaced = false;
        out.clear();
        while (searchFrom < text.size() &&
               command.anyPhrase->Match(text, searchFrom, text.size(), RE2::UNANCHORED, &candidate,
                                        1)) {
            const size_t begin = static_cast<size_t>(candidate.data() - text.data());
            const size_t end = wholePhraseEnd(command, text, begin);
            if (end == 0) {
                size_t length = 0;
                DecodeAt(text, begin, length);
                searchFrom = begin + length;
                continue;
            }
            out.append(text, copied, begin - copied).append(replacement);
            copied = searchFrom = end;
            replaced = true;
        }
        if (replaced) {
            out.append(text, copied);
            text.swap(out);
        }
    }
    return text;
}

// English keeps straight double quotes; the curly ones of the quote commands are straightened.
// The single ‚ and ‘ stay as dictated.
std::string straightenDoubleQuotes(std::string_view text) {
    constexpr std::string_view kLow = "\u201E";
    constexpr std::string_view kHigh = "\u201C";
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with(kLow) || rest.starts_with(kHigh)) {
            out.push_back('"');
            pos += kLow.size();
        } else {
            out.push_back(text[pos]);
            ++pos;
        }
    }
    return out;
}

bool isLowerCaseLetter(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_LL;
}

// The simple upper-case mapping of the Unicode character database. utf8proc departs from it in
// one place, raising ß to ẞ, which the database leaves as it is; keep the database's answer.
char32_t toUpper(char32_t c) {
    constexpr char32_t kSharpS = 0xDF;
    if (c == kSharpS) {
        return c;
    }
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool isAsciiSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

bool endsSentence(char32_t c) {
    return c == U'.' || c == U'?' || c == U'!' || c == U':';
}

// Capitals, in one pass: the first character takes its upper-case form whatever it is (a
// quotation mark or a digit simply has none, and the letter after it stays small). After that
// a lower-case letter is raised when it starts a sentence (. ? ! or : then ASCII white space)
// or a line (a line feed directly before it). A space after a line feed means the line goes on
// from a spoken line break, which only a mark before it turns into a new sentence.
std::string capitalise(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    enum class Gap { None, AfterMark, AfterMarkAndSpace } gap = Gap::None;
    char32_t previous = 0;
    size_t length = 0;
    for (size_t pos = 0; pos < text.size(); pos += length) {
        char32_t c = DecodeAt(text, pos, length);
        if (pos == 0) {
            c = toUpper(c);
        } else if ((gap == Gap::AfterMarkAndSpace || previous == U'\n') && isLowerCaseLetter(c)) {
            c = toUpper(c);
        }
        if (endsSentence(c)) {
            gap = Gap::AfterMark;
        } else if (isAsciiSpace(c)) {
            gap = gap == Gap::None ? Gap::None : Gap::AfterMarkAndSpace;
        } else {
            gap = Gap::None;
        }
        previous = c;
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string postProcessCzech(const TextPatterns& patterns, std::string_view text) {
    return applyCzechTypography(SanitizeUtf8(text), *patterns.tightenBeforeMarks,
                                *patterns.spaceAfterMarks);
}

std::string process(const TextPatterns& patterns, std::string_view text,
                    std::string_view language) {
    if (text.empty()) {
        return {};
    }
    // Invalid bytes become U+FFFD before any pattern runs, so every step reads them alike.
    std::string result = replaceCommands(patterns, SanitizeUtf8(text));
    if (language == "cs-CZ") {
        result =
            applyCzechTypography(result, *patterns.tightenBeforeMarks, *patterns.spaceAfterMarks);
    } else {
        result = straightenDoubleQuotes(result);
    }
    return capitalise(result);
}

}  // namespace text_internal

std::string TextProcessor::Process(std::string_view text, std::string_view language) const {
    return text_internal::process(text_internal::sharedTextPatterns(), text, language);
}

std::string TextProcessor::postProcessCzech(std::string_view text) const {
    return text_internal::postProcessCzech(text_internal::sharedTextPatterns(), text);
}

}  // namespace parlova
