#pragma once

// The byte encodings a request is written in, which are also spellings in which a server may
// echo the key back: the clients build their requests with them and the redaction looks for the
// key in each. Internal to the speech module.

#include <string>
#include <string_view>

namespace parlova {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kBase64UrlAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Percent escapes for every byte but letters, digits and -_.~; a space becomes '+' when
// `spaceAsPlus` (form encoding), else %20. Hex digits in upper case.
std::string PercentEncode(std::string_view text, bool spaceAsPlus);

// Base64 of `bytes` in the 64 characters of `alphabet`, with '=' padding.
std::string Base64(std::string_view bytes, const char* alphabet = kBase64Alphabet);

}  // namespace parlova
