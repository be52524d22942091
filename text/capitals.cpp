#include "text/characters.h"
#include "text/text_steps.h"

namespace parlova::text_internal {

namespace {

bool endsSentence(char32_t c) {
    return c == U'.' || c == U'?' || c == U'!' || c == U':';
}

// The one-letter Czech words that may not end a line: prepositions and conjunctions.
bool isOneLetterWord(char32_t c) {
    switch (c) {
        case U'k':
        case U's':
        case U'v':
        case U'z':
        case U'o':
        case U'u':
        case U'a':
        case U'i':
        case U'K':
        case U'S':
        case U'V':
        case U'Z':
        case U'O':
        case U'U':
        case U'A':
        case U'I':
            return true;
        default:
            return false;
    }
}

}  // namespace

// In one pass: the first character takes its upper-case form whatever it is (a quotation mark or
// a digit simply has none, and the letter after it stays small). After that a lower-case letter
// is raised when it starts a sentence (. ? ! or : then ASCII white space) or a line (a line
// feed directly before it). The ellipsis and the semicolon end no sentence.
void capitalise(std::u32string& text) {
    enum class Gap { None, AfterMark, AfterMarkAndSpace } gap = Gap::None;
    char32_t previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t& c = text[i];
        if (i == 0) {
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
    }
}

// A one-letter word is one of the letters above with no word character directly before it; the
// no-break space that follows one makes the next one a word as well ("a v lese").
void placeCzechNonBreakingSpaces(std::u32string& text) {
    constexpr char32_t kNoBreakSpace = U'\u00A0';
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != U' ') {
            continue;
        }
        const char32_t before = text[i - 1];
        const bool afterOneLetterWord =
            isOneLetterWord(before) && (i == 1 || !isWordCharacter(text[i - 2]));
        const bool beforePercent =
            isDecimalDigit(before) && i + 1 < text.size() && text[i + 1] == U'%';
        if (afterOneLetterWord || beforePercent) {
            text[i] = kNoBreakSpace;
        }
    }
}

}  // namespace parlova::text_internal
