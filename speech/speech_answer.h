#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parlova {

// The transcript in a 200 answer of the speech service. The answer is newline-separated JSON;
// the first line whose result[0].alternative[0].transcript is a string decides, even when that
// string is empty. Lines that are blank, not JSON, not an object or shaped otherwise are
// skipped; no body is an error, and one without a usable line gives "".
//
// Bytes that are not UTF-8 are read as U+FFFD, so a transcript with a stray byte is kept rather
// than its whole line thrown away; the result is always valid UTF-8.
std::string FirstTranscript(std::string_view body);

// The most of an answer that is read. Real answers are a few kilobytes; one past this is
// refused instead of being held in memory.
inline constexpr size_t kMaxAnswerBytes = size_t{16} << 20;

}  // namespace parlova
