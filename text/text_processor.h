#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parlova {

// A personal word: what the recogniser hears ("parlová") and how the user writes it ("Parlova").
struct Replacement {
    std::string heard, written;
};

// The user's choices for the finished text. Both are off by default.
struct TextOptions {
    // In Czech text, a no-break space after a one-letter word (k, s, v, z, o, u, a, i) and
    // between a number and "%", so that a line never ends in "v" or starts with "%".
    bool czechNonBreakingSpaces = false;
    // Applied to the transcript before the spoken commands: whole words, without regard to
    // case, the longest heard form first, in one pass. Entries with an empty side (control
    // characters do not count) are ignored.
    std::vector<Replacement> replacements;
};

// Turns a raw transcript into finished text: spoken commands ("tečka", "question mark") become
// characters, marks, brackets and line breaks get their spacing, quotations get the marks of
// the language, sentences and lines get capitals. Stateless; one instance may be shared by any
// number of threads.
class TextProcessor {
public:
    // text: the transcript in UTF-8 (bytes that are not UTF-8 come out as U+FFFD); language:
    // "cs-CZ" selects Czech quotation marks („…“, ‚…‘), any other code English ones ("…", '…').
    // The result holds no control character but the line feed (C0, DEL and C1 are dropped, a
    // tab becomes a space), from the transcript or from a personal word alike, and is empty
    // exactly when the text holds nothing else.
    std::string Process(std::string_view text, std::string_view language) const;
    std::string Process(std::string_view text, std::string_view language,
                        const TextOptions& options) const;

    // The Czech spacing and quotation step of Process on its own: no space before . , ? ! : ;
    // and one after a run of them (none inside a number such as 3,5 or 10:30), none inside
    // brackets, „…“ for quotations and ‚…‘ for nested ones, no space or tab next to a line feed.
    std::string postProcessCzech(std::string_view text) const;
};

// What is wrong with a line of the personal word list; the line is skipped.
enum class ReplacementProblemKind {
    NoArrow,       // the line has no "=>"
    EmptyHeard,    // nothing before "=>"
    EmptyWritten,  // nothing after "=>"
    NotUtf8,       // the line is not valid UTF-8 (the file was saved in another encoding)
    Duplicate,     // the same heard form, regardless of case, as an earlier line
};

struct ReplacementProblem {
    size_t line = 0;  // counted from 1
    ReplacementProblemKind kind = ReplacementProblemKind::NoArrow;
    size_t earlierLine = 0;  // for Duplicate: the line that wins
};

struct ReplacementList {
    std::vector<Replacement> replacements;  // in the order of the file
    std::vector<ReplacementProblem> problems;
};

// Reads the personal word list (replacements.txt): one "heard => written" per line, both sides
// trimmed; blank lines and lines whose first non-blank character is '#' are skipped. A bad line
// is reported with its number and skipped; the others still count.
ReplacementList ParseReplacements(std::string_view fileText);

// The written forms, each once, joined by ", ": a hint that tells a recogniser how these words
// are spelled.
std::string SpellingHint(const std::vector<Replacement>& replacements);

}  // namespace parlova
