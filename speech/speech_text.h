#pragma once

// Small text helpers that the speech clients share: the answers, the settings file and the
// HTTP exchange all trim the same white space.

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

}  // namespace parlova::speech_text
