#pragma once

// Small text helpers that the speech clients share: the answers, the settings file and the
// endpoint rules all trim the same white space and read the same hex digits.

#include <string>
#include <string_view>

namespace parlova::speech_text {

inline constexpr std::string_view kWhitespace = " \t\r\n\v\f";

inline std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kWhitespace) - first + 1);
}

inline bool isBlank(std::string_view s) {
    return s.find_first_not_of(kWhitespace) == std::string_view::npos;
}

// The value of one hexadecimal digit, either case; -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace parlova::speech_text
