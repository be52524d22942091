#pragma once

// Small text helpers that the speech clients share: the answers, the settings file and the
// HTTP exchange all trim the same white space.

#include <string>
#include <string_view>

#include "common/trim.h"

namespace parlova::speech_text {

inline constexpr std::string_view kWhitespace = kAsciiWhitespace;

inline std::string_view trim(std::string_view s) {
    return Trim(s);
}

inline bool isBlank(std::string_view s) {
    return s.find_first_not_of(kWhitespace) == std::string_view::npos;
}

}  // namespace parlova::speech_text
