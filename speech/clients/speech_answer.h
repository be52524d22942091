#pragma once

// The readers of the services' answers. Internal to the speech module.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace parlova {

// The transcript in a 200 answer of the speech service. The answer is newline-separated JSON;
// the first line whose result[0].alternative[0].transcript is a string decides, even when that
// string is empty. Lines that are blank, not JSON, not an object or shaped otherwise are
// skipped; no body is an error, and one without a usable line gives "".
//
// Bytes that are not UTF-8 are read as U+FFFD, so a transcript with a stray byte is kept rather
// than its whole line thrown away; the result is always valid UTF-8.
std::string FirstTranscript(std::string_view body);

// The transcript of a cloud recognition answer: results[].alternatives[0].transcript, each
// trimmed, joined with one space. An answer without "results" ({}) is no speech; one that is
// not a JSON object is an error.
Result<std::string> JoinedTranscripts(std::string_view body);

// The transcript of a transcription server's answer: its "text", trimmed. An answer that is not
// an object with a string "text" is an error.
Result<std::string> TranscriptionText(std::string_view body);

// The message of a service's JSON error object ({"error":{"message":...}} or {"error":"..."}),
// when the body is one.
std::optional<std::string> ErrorObjectMessage(std::string_view body);

}  // namespace parlova
