#pragma once

#include <string_view>

namespace parlova {

// ASCII white space as the settings files, the word list and the services' answers count it.
inline constexpr std::string_view kAsciiWhitespace = " \t\r\n\v\f";

// `s` without leading and trailing ASCII white space.
inline std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kAsciiWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kAsciiWhitespace) - first + 1);
}

}  // namespace parlova
