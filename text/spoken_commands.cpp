#include <re2/re2.h>

#include <array>
#include <vector>

#include "common/utf8.h"
#include "text/characters.h"
#include "text/text_patterns.h"
#include "text/text_steps.h"

namespace parlova::text_internal {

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
// own prefix ("procento" before "procent", "equals" before "equal"). The brackets, the ellipsis
// and "lomítko" came later and go last, so that they change nothing the others did.
constexpr std::array<CommandRow, 26> kCommandRows{{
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
    {{"otevřít závorku", "levá závorka", "open parenthesis", "open bracket"}, "("},
    {{"zavřít závorku", "pravá závorka", "close parenthesis", "close bracket"}, ")"},
    {{"tři tečky", "ellipsis"}, "\u2026"},
    {{"lomítko"}, "/"},
}};

std::unique_ptr<const RE2> compile(const std::string& pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    return std::make_unique<const RE2>(pattern, options);
}

// Case-insensitive under Unicode simple case folding: "TEČKA" and "Tečka" are "tečka". A space
// inside a phrase stands for exactly one space.
std::string caseInsensitive(std::string_view alternatives) {
    return "(?i)(?:" + std::string(alternatives) + ")";
}

}  // namespace

struct TextPatterns {
    struct Command {
        std::unique_ptr<const RE2> anyPhrase;             // where some phrase of the row starts
        std::vector<std::unique_ptr<const RE2>> phrases;  // each phrase alone, in row order
    };
    std::vector<Command> commands;  // one per row of kCommandRows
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
            command.phrases.push_back(compile(caseInsensitive(quoted)));
        }
        command.anyPhrase = compile(caseInsensitive(alternatives));
    }
    return TextPatternsPtr(patterns);
}

const TextPatterns& sharedTextPatterns() {
    static const TextPatterns* const shared = compileTextPatterns().release();
    return *shared;
}

namespace {

bool startsWholeWord(std::string_view text, size_t pos) {
    return pos == 0 || !isWordCharacter(codePointBefore(text, pos));
}

bool endsWholeWord(std::string_view text, size_t pos) {
    size_t length = 0;
    return pos == text.size() || !isWordCharacter(utf8::decodeAt(text, pos, length));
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

}  // namespace

// A command is a whole word or phrase: "tečka" in "ahoj tečka", not in "čtečka"; "dolar" in
// "sto dolar", not in "dolarů". Each row replaces the non-overlapping matches in the text as it
// stood before that row, building its result in one pass; a candidate that is no whole word is
// skipped by one character and the search goes on.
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
                utf8::decodeAt(text, begin, length);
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

}  // namespace parlova::text_internal
