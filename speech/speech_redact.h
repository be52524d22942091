#pragma once

#include <string>
#include <string_view>

namespace parlova {

// Returns `text` with every occurrence of `secret` replaced by "***". An occurrence counts in any
// of the forms in which a server or a library may echo it: plain, percent-encoded (either case
// of hex digits, '+' for a space), HTML character references (named, decimal or hex) and JSON
// string escapes, in any mix. An empty secret leaves the text as it is.
std::string RedactSecret(std::string_view text, std::string_view secret);

}  // namespace parlova
