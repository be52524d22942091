#include "text/text_processor.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <array>
#include <vector>

#include "text/czech_typography.h"
#include "text/text_patterns.h"
#include "text/utf8.h"

namespace parlova {
namespace text_internal {
namespace {

struct CommandRow {
    std::string_view words;  // RE2 alternatives, matched without regard to case
    std::string_view replacement;
};

// Spoken punctuation and symbols, Czech and English side by side and applied whatever the
// language. The order matters: a row sees what the rows before it wrote. The phrases of rows
// 10-12 contain the lone words of row 13, so they must go first; longer alternatives come
// before their own prefixes ("procento" before "procent").
constexpr std::array<CommandRow, 22> kCommandRows{{
    {"tečka|dot|period", "."},
    {"čárka|comma", ","},
    {"otazník|question mark", "?"},
    {"vykřičník|exclamation mark", "!"},
    {"středník|semicolon", ";"},
    {"dvojtečka|colon", ":"},
    {"pomlčka|dash", "-"},
    {"nový odstavec|new paragraph", "\n\n"},
    {"nová řádka|nový řádek|new line", "\n"},
    {"uvozovky dole|bottom quotes", "\u201E"},
    {"uvozovky nahoře|top quotes", "\u201C"},
    {"jednoduché uvozovky", "\u201A"},
    {"uvozovky|úvozovky|quotes|quotation marks?", "\""},
    {"plus", "+"},
    {"mínus|minus", "-"},
    {"krát|times", "*"},
    {"lomeno|děleno|divided by|slash", "/"},
    {"rovná se|equals?", "="},
    {"procento|procent|percent", "%"},
    {"dolar|dollar", "$"},
    {"hešteg|hashtag|hash", "#"},
    {"ampersand|and sign", "&"},
}};

// A command is a whole word (or phrase): it may not touch a letter, a combining mark, a digit or
// an underscore on either side, so "tečka" is found in "ahoj tečka" but not in "čtečka", and
// "dolar" not in "dolarů". RE2 has neither look-behind nor a Unicode word boundary, so the
// neighbouring character (or the edge of the text) becomes part of the match and group 1 holds
// the words. With the boundary inside the pattern, leftmost-first matching also falls back to
// the next alternative when a longer one ends inside a word.
std::string commandPattern(std::string_view words) {
    constexpr std::string_view kNotWord = R"([^\pL\pM\pN_])";
    std::string pattern;
    pattern.append(R"((?:\A|)").append(kNotWord).append(")");
    pattern.append("(?i:(").append(words).append("))");
    pattern.append("(?:").append(kNotWord).append(R"(|\z))");
    return pattern;
}

std::unique_ptr<const RE2> compile(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    return std::make_unique<const RE2>(pattern, options);
}

}  // namespace

struct TextPatterns {
    std::vector<std::unique_ptr<const RE2>> commands;  // one per row of kCommandRows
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
        patterns->commands.push_back(compile(commandPattern(row.words)));
    }
    patterns->tightenBeforeMarks = compile(kTightenBeforeMarksPattern);
    patterns->spaceAfterMarks = compile(kSpaceAfterMarksPattern);
    return TextPatternsPtr(patterns);
}

const TextPatterns& sharedTextPatterns() {
    static const TextPatterns* const shared = compileTextPatterns().release();
    return *shared;
}

namespace {

// Replaces every spoken command, row by row. Each row replaces the non-overlapping matches of
// the text as it stood before that row, and builds its result in one pass.
std::string replaceCommands(const TextPatterns& patterns, std::string text) {
    std::string out;
    re2::StringPiece match[2];
    for (size_t row = 0; row < kCommandRows.size(); ++row) {
        const RE2& pattern = *patterns.commands[row];
        const std::string_view replacement = kCommandRows[row].replacement;
        size_t copied = 0;
        size_t searchFrom = 0;
        bool replaced = false;
        out.clear();
        while (searchFrom <= text.size() &&
               pattern.Match(text, searchFrom, text.size(), RE2::UNANCHORED, match, 2)) {
            const size_t begin = static_cast<size_t>(match[1].data() - text.data());
            const size_t end = begin + match[1].size();
            out.append(text, copied, begin - copied).append(replacement);
            // The character after the words only served as a boundary; it can be the boundary in
            // front of the next command ("tečka tečka").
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
        char32_t c = decodeAt(text, pos, length);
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
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string postProcessCzech(const TextPatterns& patterns, std::string_view text) {
    return applyCzechTypography(sanitizeUtf8(text), *patterns.tightenBeforeMarks,
                                *patterns.spaceAfterMarks);
}

std::string process(const TextPatterns& patterns, std::string_view text,
                    std::string_view language) {
    if (text.empty()) {
        return {};
    }
    // Invalid bytes become U+FFFD before any pattern runs, so every step reads them alike.
    std::string result = replaceCommands(patterns, sanitizeUtf8(text));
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
