#include "text/characters.h"
#include "text/text_steps.h"

namespace parlova::text_internal {

namespace {

constexpr char32_t kStraightQuote = U'"';
constexpr char32_t kLowDoubleQuote = U'\u201E';   // „ opens
constexpr char32_t kHighDoubleQuote = U'\u201C';  // “ closes
constexpr char32_t kLowSingleQuote = U'\u201A';   // ‚ opens a nested quotation
constexpr char32_t kHighSingleQuote = U'\u2018';  // ‘ closes a nested quotation

// Whether a straight quote directly in front of c touches a word, which makes it an opening mark
// inside a quotation. Brackets count, so that "(so)" inside a quotation nests.
bool startsWord(char32_t c) {
    return c == U'(' || c == U'[' || c == U'{' || isLetter(c) || isDecimalDigit(c);
}

void trimTrailingWhiteSpace(std::u32string& out) {
    while (!out.empty() && isWhiteSpace(out.back())) {
        out.pop_back();
    }
}

}  // namespace

// Decides for every straight quote whether it opens or closes, and at which level, and moves
// the spaces just inside the marks out of the way. One pass; the output only ever shrinks from
// its end, so the whole step stays linear.
std::u32string placeQuotationMarks(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size());

    int quoteLevel = 0;  // 0 outside, 1 inside a quotation, 2 inside a nested one
    bool skipSpace = false;
    for (size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (skipSpace && isWhiteSpace(c)) {
            // Only the one space right after an opening mark goes.
            skipSpace = false;
            continue;
        }
        skipSpace = false;
        switch (c) {
            case kStraightQuote: {
                const bool nextStartsWord = i + 1 < in.size() && startsWord(in[i + 1]);
                if (quoteLevel == 0) {
                    out.push_back(kLowDoubleQuote);
                    quoteLevel = 1;
                    skipSpace = true;
                } else if (nextStartsWord) {
                    out.push_back(kLowSingleQuote);
                    skipSpace = quoteLevel == 1;
                    quoteLevel = 2;
                } else if (quoteLevel == 1) {
                    trimTrailingWhiteSpace(out);
                    out.push_back(kHighDoubleQuote);
                    quoteLevel = 0;
                } else {
                    if (!out.empty() && isWhiteSpace(out.back())) {
                        out.pop_back();
                    }
                    out.push_back(kHighSingleQuote);
                    quoteLevel = 1;
                }
                break;
            }
            case kLowDoubleQuote:
                out.push_back(c);
                quoteLevel = 1;
                skipSpace = true;
                break;
            case kLowSingleQuote:
                out.push_back(c);
                quoteLevel = 2;
                skipSpace = true;
                break;
            case kHighDoubleQuote:
                // Closes every level at once.
                trimTrailingWhiteSpace(out);
                out.push_back(c);
                quoteLevel = 0;
                break;
            default:
                // Includes ‘: written as it is, it moves nothing.
                out.push_back(c);
                break;
        }
    }
    return out;
}

void useEnglishQuotationMarks(std::u32string& text) {
    for (char32_t& c : text) {
        if (c == kLowDoubleQuote || c == kHighDoubleQuote) {
            c = U'"';
        } else if (c == kLowSingleQuote || c == kHighSingleQuote) {
            c = U'\'';
        }
    }
}

}  // namespace parlova::text_internal
