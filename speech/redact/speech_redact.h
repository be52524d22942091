#pragma once

// Hiding the API key in every text that reaches the user. Internal to the speech module.

#include <string>
#include <string_view>

namespace parlova {

// Returns `text` with every echo of `secret` replaced by "***". What counts as an echo: any run
// of 8 or more consecutive characters of the secret, ignoring case, in any of the spellings in
// which a server or a library may send it back: as it is, percent-encoded once or twice (either
// case of hex digits, '+' for a space), HTML character references (named, decimal or hex), JSON
// string escapes, and base64 or base64url at any byte alignment. For a secret shorter than 16
// characters the runs are shorter: half the secret, rounded up, but at least 6 characters, so
// that an echo in two halves or in chunks is caught; a secret of 6 characters or fewer is hidden
// only whole. An escape that belongs to a hidden run goes with it whole.
// Hidden ranges that overlap become one "***". An empty secret leaves the text as it is.
// The work grows in proportion to the sizes of the text and the secret, without recursion, so a
// huge echo of a huge secret ends promptly. The secret is never written anywhere.
std::string RedactSecret(std::string_view text, std::string_view secret);

}  // namespace parlova
