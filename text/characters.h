#pragma once

#include <string_view>

// The character classes that the text steps test, in one place so that every step draws the
// same line between a word and what surrounds it. Not for other modules.
namespace parlova::text_internal {

// Letters, combining marks, digits and '_': what a command word or a personal word may not
// touch, and what may not stand before a one-letter word. Combining marks count so that a word
// written with a decomposed accent stays one word.
bool isWordCharacter(char32_t c);

// Unicode general category Nd.
bool isDecimalDigit(char32_t c);

// Unicode general category Ll.
bool isLowerCaseLetter(char32_t c);

// Unicode general category L (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t c);

// The simple upper-case mapping of the Unicode character database.
char32_t toUpper(char32_t c);

// One code point for each case orbit, for matching without regard to case: "Č", "č" fold
// together, so do "K", "k" and the Kelvin sign.
char32_t foldCase(char32_t c);

// Tab, line feed, form feed, carriage return and space: the white space that the spacing rules
// take away or look for. Vertical tab and no-break space are not in it.
constexpr bool isAsciiSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

// Space and tab: all that the rules for brackets, the ellipsis and line feeds take away, so that
// they never join two lines.
constexpr bool isSpaceOrTab(char32_t c) {
    return c == U' ' || c == U'\t';
}

// The Unicode White_Space property. Wider than isAsciiSpace on purpose: a no-break space inside
// a quotation mark is as unwanted as a plain one.
bool isWhiteSpace(char32_t c);

// The code point that ends just before pos (0 < pos <= text.size()) of valid UTF-8.
char32_t codePointBefore(std::string_view text, size_t pos);

}  // namespace parlova::text_internal
