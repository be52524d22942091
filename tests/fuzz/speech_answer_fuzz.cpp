// Any bytes as the body of a 200 answer: reading it never fails and gives valid UTF-8. The same
// bytes as the transcript of a well-formed answer come back whole, with only the bytes that are
// not UTF-8 read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "speech/speech_answer.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/speech/transcript_body.h"

using parlova::fuzz::Check;
using parlova::fuzz::IsValidUtf8;
using parlova::fuzz::WithReplacements;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = parlova::FirstTranscript(in);
    Check(IsValidUtf8(out), "the transcript is valid UTF-8", in, out);

    const std::string back = parlova::FirstTranscript(parlova::TranscriptBody(in));
    Check(back == WithReplacements(in), "a well-formed answer gives its transcript back", in, back);
    return 0;
}
