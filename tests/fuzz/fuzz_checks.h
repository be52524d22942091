#pragma once

// Property checks shared by the fuzz targets. A failed check aborts, which libFuzzer reports
// as a crash and saves the input that caused it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace parlova::fuzz {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value past U+10FFFF).
// Written from the definition, independently of the code under test.
inline size_t SequenceAt(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

inline bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t len = SequenceAt(s, i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

// `s` with each byte that starts no well-formed sequence replaced by U+FFFD.
inline std::string WithReplacements(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t len = SequenceAt(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

// The code point of the well-formed sequence of `len` bytes at s[i].
inline char32_t CodePointAt(std::string_view s, size_t i, size_t len) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return cp;
}

// C0 but the line feed and the tab, DEL, and C1: what finished text never holds. (A tab becomes
// a space.)
inline bool IsDroppedControl(char32_t c) {
    return (c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

// Whether any character of `s` (invalid bytes read as U+FFFD) survives into finished text.
inline bool HoldsMoreThanControlCharacters(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t len = SequenceAt(s, i);
        if (len == 0 || !IsDroppedControl(CodePointAt(s, i, len))) {
            return true;
        }
        i += len;
    }
    return false;
}

// No control character but the line feed (valid UTF-8 in).
inline bool HoldsNoControlCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t len = SequenceAt(s, i);
        const char32_t c = CodePointAt(s, i, len);
        if (IsDroppedControl(c) || c == U'\t') {
            return false;
        }
        i += len;
    }
    return true;
}

// Properties of finished text, on its bytes (in valid UTF-8 no byte of a longer sequence is
// ASCII, so an ASCII byte is always the character itself).

inline bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

inline bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool IsMark(char c) {
    return std::string_view(".,?!:;").find(c) != std::string_view::npos;
}

// No space or tab directly before or after a line feed.
inline bool LinesHaveNoLooseSpaces(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' &&
            ((i > 0 && IsSpaceOrTab(s[i - 1])) || (i + 1 < s.size() && IsSpaceOrTab(s[i + 1])))) {
            return false;
        }
    }
    return true;
}

// No ASCII white space before . , ? ! : ; and no space or tab before an ellipsis.
inline bool MarksHaveNoSpaceBefore(std::string_view s) {
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    for (size_t i = 1; i < s.size(); ++i) {
        if (IsMark(s[i]) && IsAsciiSpace(s[i - 1])) {
            return false;
        }
        if (s.substr(i).starts_with(kEllipsis) && IsSpaceOrTab(s[i - 1])) {
            return false;
        }
    }
    return true;
}

// No space or tab just inside a bracket.
inline bool BracketsHaveNoInnerSpace(std::string_view s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if ((s[i] == '(' && IsSpaceOrTab(s[i + 1])) || (s[i + 1] == ')' && IsSpaceOrTab(s[i]))) {
            return false;
        }
    }
    return true;
}

inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// How many times a digit, one of . , : and a digit stand together, overlaps counted.
inline size_t NumberJoints(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const char m = s[i + 1];
        n += IsAsciiDigit(s[i]) && (m == '.' || m == ',' || m == ':') && IsAsciiDigit(s[i + 2]);
    }
    return n;
}

// How many times two of . , ? ! : ; stand side by side.
inline size_t MarkPairs(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        n += IsMark(s[i]) && IsMark(s[i + 1]);
    }
    return n;
}

[[noreturn]] inline void Fail(const char* what, std::string_view in, std::string_view out) {
    std::fprintf(stderr,
                 "property broken: %s\n  input  (%zu bytes): %.*s\n  output (%zu bytes): %.*s\n",
                 what, in.size(), static_cast<int>(std::min<size_t>(in.size(), 400)), in.data(),
                 out.size(), static_cast<int>(std::min<size_t>(out.size(), 400)), out.data());
    std::abort();
}

inline void Check(bool holds, const char* what, std::string_view in, std::string_view out) {
    if (!holds) {
        Fail(what, in, out);
    }
}

}  // namespace parlova::fuzz
