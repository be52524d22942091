#pragma once

// The spellings in which a server or a library may echo a secret back: the redaction looks for
// runs of each of them. Internal to the speech module's redaction.

#include <string>
#include <string_view>
#include <vector>

namespace parlova {

// The secret as itself, percent-encoded once and twice, form-encoded, HTML-escaped, JSON-escaped
// (as is and ASCII-only), and in base64 and base64url at each of the three byte alignments.
// Duplicates are left in: the caller keeps one copy of each run anyway.
std::vector<std::string> secretForms(std::string_view secret);

// Base64 of `secret` standing alone (alignment 0, no padding), standard and URL alphabets.
std::vector<std::string> wholeBase64Forms(std::string_view secret);

}  // namespace parlova
