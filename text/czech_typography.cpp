#include "text/czech_typography.h"

#include <utf8proc.h>

#include "common/utf8.h"

namespace parlova::text_internal {

using namespace utf8;

namespace {

constexpr char32_t kStraightQuote = U'"';
constexpr char32_t kLowDoubleQuote = U'\u201E';   // „ opens
constexpr char32_t kHighDoubleQuote = U'\u201C';  // “ closes
constexpr char32_t kLowSingleQuote = U'\u201A';   // ‚ opens a nested quotation
constexpr char32_t kHighSingleQuote = U'\u2018';  // ‘ closes a nested quotation

// The Unicode White_Space property. Wider than the ASCII set of the spacing patterns on purpose:
// a no-break space inside a quotation mark is as unwanted as a plain one.
bool isWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Whether a straight quote directly in front of c touches a word, which makes it an opening mark
// inside a quotation. Brackets count, so that "(so)" inside a quotation nests.
bool startsWord(char32_t c) {
    if (c == U'(' || c == U'[' || c == U'{') {
        return true;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

void trimTrailingWhiteSpace(std::u32string& out) {
    while (!out.empty() && isWhiteSpace(out.back())) {
        out.pop_back();
    }
}

// Decides for every straight quote whether it opens or closes, and at which level, and moves
// the spaces just inside the marks out of the way. One pass; the output only ever shrinks from
// its end, so the whole step stays linear.
std::string placeQuotationMarks(std::string_view text) {
    const std::u32string in = DecodeUtf8(text);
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
    return EncodeUtf8(out);
}

}  // namespace

std::string applyCzechTypography(std::string_view text, const RE2& tightenBeforeMarks,
                                 const RE2& spaceAfterMarks) {
    std::string result(text);
    // Line feeds count as space here too, so a mark dictated after a line break joins the line
    // before it.
    RE2::GlobalReplace(&result, tightenBeforeMarks, R"(\1)");
    // Matches do not overlap, so in a run of marks only every second gap gets a space.
    RE2::GlobalReplace(&result, spaceAfterMarks, R"(\1 \2)");
    return placeQuotationMarks(result);
}

}  // namespace parlova::text_internal
