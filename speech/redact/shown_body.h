#pragma once

// How much of a text an error message carries. Internal to the speech module.

#include <cstddef>
#include <string>
#include <string_view>

namespace parlova {

// How much of a failure answer's body an error message carries. The start of the body explains
// the failure; the rest (a service may send megabytes) only swamps the text area.
inline constexpr size_t kShownBodyCharacters = 2000;

// The first `limit` characters (code points; an invalid byte counts as one) of `text`, with "…"
// after them when the text went on.
std::string FirstCharacters(std::string_view text, size_t limit);

// The first kShownBodyCharacters characters of `body`, with "…" after them when the body went
// on. Cut the text only after redacting it, so that a secret which straddles the cut is already
// gone.
std::string ShownBody(std::string_view body);

}  // namespace parlova
