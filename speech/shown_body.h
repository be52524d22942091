#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parlova {

// How much of a failure answer's body an error message carries. The start of the body explains
// the failure; the rest (a service may send megabytes) only swamps the text area.
inline constexpr size_t kShownBodyCharacters = 2000;

// The first kShownBodyCharacters characters (code points; an invalid byte counts as one) of
// `body`, with "…" after them when the body went on. Cut the text only after redacting it, so
// that a secret which straddles the cut is already gone.
std::string ShownBody(std::string_view body);

// How much of a setting's value an error text repeats: enough to recognise it, never a
// pasted megabyte.
inline constexpr size_t kShownSettingCharacters = 200;

// A setting's value as an error text quotes it: the password of a URL's user information
// replaced by "***", then cut after kShownSettingCharacters characters with "…".
std::string ShownSetting(std::string_view value);

}  // namespace parlova
