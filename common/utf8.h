#pragma once

#include <string>
#include <string_view>

// UTF-8 helpers for text that comes from outside (the speech service's answers, transcripts),
// which must be coped with when its bytes are not UTF-8: each such byte reads as U+FFFD.
namespace parlova::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads the code point at text[pos] and stores its length in bytes in length. A byte that does
// not start a valid sequence reads as U+FFFD with length 1.
char32_t DecodeAt(std::string_view text, size_t pos, size_t& length);

// The whole text as code points, invalid bytes as U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t codePoint);
std::string EncodeUtf8(std::u32string_view codePoints);

// The text with each invalid byte replaced by U+FFFD. Valid text comes back as it is, so the
// patterns that run afterwards always see well-formed UTF-8.
std::string SanitizeUtf8(std::string_view text);

}  // namespace parlova::utf8
