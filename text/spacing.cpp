#include "text/characters.h"
#include "text/text_steps.h"

namespace parlova::text_internal {

namespace {

constexpr char32_t kEllipsis = U'\u2026';

// The marks that take no space before them and one after them.
bool isMark(char32_t c) {
    switch (c) {
        case U'.':
        case U',':
        case U'?':
        case U'!':
        case U':':
        case U';':
        case kEllipsis:
            return true;
        default:
            return false;
    }
}

// The marks that stand inside numbers: 3,5 and 1.5, 10:30, 21.6.2026.
bool canJoinDigits(char32_t c) {
    return c == U'.' || c == U',' || c == U':';
}

void trimTrailingSpacesAndTabs(std::u32string& out) {
    while (!out.empty() && isSpaceOrTab(out.back())) {
        out.pop_back();
    }
}

// No white space before a mark. Line feeds count for the six plain marks, so a mark dictated
// after a line break joins the line before it; for the ellipsis only spaces and tabs go, since a
// line may well start with one.
std::u32string tightenBeforeMarks(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size());
    for (const char32_t c : in) {
        if (c == kEllipsis) {
            trimTrailingSpacesAndTabs(out);
        } else if (isMark(c)) {
            while (!out.empty() && isAsciiSpace(out.back())) {
                out.pop_back();
            }
        }
        out.push_back(c);
    }
    return out;
}

// One space after a run of marks ("no...", "co?!") unless white space or the end follows. A
// single . , or : between two digits belongs to a number and gets none.
std::u32string spaceAfterMarks(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size() + in.size() / 8);
    for (size_t i = 0; i < in.size();) {
        if (!isMark(in[i])) {
            out.push_back(in[i++]);
            continue;
        }
        const size_t runStart = i;
        while (i < in.size() && isMark(in[i])) {
            out.push_back(in[i++]);
        }
        if (i == in.size() || isAsciiSpace(in[i])) {
            continue;
        }
        const bool insideNumber = i - runStart == 1 && canJoinDigits(in[runStart]) &&
                                  runStart > 0 && isDecimalDigit(in[runStart - 1]) &&
                                  isDecimalDigit(in[i]);
        if (!insideNumber) {
            out.push_back(U' ');
        }
    }
    return out;
}

// No space or tab just inside a bracket, nor on either side of a line feed: a spoken line break
// or bracket takes the spaces around the spoken words with it. Only spaces and tabs go, so lines
// are never joined.
std::u32string tightenBracketsAndLines(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size());
    bool skipSpaces = false;
    for (const char32_t c : in) {
        if (skipSpaces && isSpaceOrTab(c)) {
            continue;
        }
        skipSpaces = c == U'(' || c == U'\n';
        if (c == U')' || c == U'\n') {
            trimTrailingSpacesAndTabs(out);
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

// The quotation marks come after the spacing of the marks, whose spaces they may take away
// again ("ahoj. “" becomes "ahoj.“"); the line feeds come last, so that a quotation mark that
// opens a line leaves none before the line's first word.
std::u32string applyTypography(std::u32string_view text) {
    const std::u32string spaced = spaceAfterMarks(tightenBeforeMarks(text));
    return tightenBracketsAndLines(placeQuotationMarks(spaced));
}

}  // namespace parlova::text_internal
