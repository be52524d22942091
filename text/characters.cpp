#include "text/characters.h"

#include <utf8proc.h>

#include "common/utf8.h"

namespace parlova::text_internal {

namespace {

utf8proc_category_t categoryOf(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

}  // namespace

bool isWordCharacter(char32_t c) {
    if (c == U'_') {
        return true;
    }
    switch (categoryOf(c)) {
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

bool isDecimalDigit(char32_t c) {
    return categoryOf(c) == UTF8PROC_CATEGORY_ND;
}

bool isLowerCaseLetter(char32_t c) {
    return categoryOf(c) == UTF8PROC_CATEGORY_LL;
}

bool isLetter(char32_t c) {
    switch (categoryOf(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

// utf8proc departs from the database in one place, raising ß to ẞ, which the database leaves as
// it is; keep the database's answer.
char32_t toUpper(char32_t c) {
    constexpr char32_t kSharpS = 0xDF;
    if (c == kSharpS) {
        return c;
    }
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

// Up to lower case by way of upper case, so that characters with one upper-case form and
// several lower-case ones (σ and ς, s and ſ) meet.
char32_t foldCase(char32_t c) {
    const auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
    return static_cast<char32_t>(utf8proc_tolower(upper));
}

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

// The text is valid UTF-8, so the sequence starts at the last byte that is not a continuation
// byte.
char32_t codePointBefore(std::string_view text, size_t pos) {
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    size_t length = 0;
    return utf8::decodeAt(text, start, length);
}

}  // namespace parlova::text_internal
