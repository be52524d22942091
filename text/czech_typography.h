#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>

namespace parlova::text_internal {

// Czech typography for one dictation: no space before . , ? ! : ; and one after them, then
// „…“ and ‚…‘ for the quotation marks. The two spacing patterns are passed in so that they are
// compiled once by the caller. The text must be valid UTF-8.
std::string applyCzechTypography(std::string_view text, const RE2& tightenBeforeMarks,
                                 const RE2& spaceAfterMarks);

// The spacing patterns that applyCzechTypography expects.
inline constexpr std::string_view kTightenBeforeMarksPattern = R"(\s+([.,?!:;]))";
inline constexpr std::string_view kSpaceAfterMarksPattern = R"(([.,?!:;])([^\s\n]))";

}  // namespace parlova::text_internal
