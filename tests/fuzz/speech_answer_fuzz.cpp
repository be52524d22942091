// Any bytes as the body of a 200 answer, for each service's reader: reading it never fails
// unsafely and whatever comes back (text or error) is valid UTF-8. The same bytes as the
// transcript of a well-formed answer come back whole (trimmed, where the reader trims), with only
// the bytes that are not UTF-8 read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/trim.h"
#include "speech/clients/speech_answer.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/speech/service_answers.h"
#include "tests/support/speech/transcript_body.h"

using parlova::fuzz::Check;
using parlova::fuzz::IsValidUtf8;
using parlova::fuzz::WithReplacements;

namespace {

void checkRead(const parlova::Result<std::string>& read, std::string_view in) {
    Check(IsValidUtf8(read.value), "the transcript is valid UTF-8", in, read.value);
    Check(IsValidUtf8(read.error.message), "the error is valid UTF-8", in, read.error.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = parlova::FirstTranscript(in);
    Check(IsValidUtf8(out), "the transcript is valid UTF-8", in, out);
    checkRead(parlova::JoinedTranscripts(in), in);
    checkRead(parlova::TranscriptionText(in), in);
    if (const auto message = parlova::ErrorObjectMessage(in)) {
        Check(IsValidUtf8(*message), "the error message is valid UTF-8", in, *message);
    }

    const std::string back = parlova::FirstTranscript(parlova::TranscriptBody(in));
    Check(back == WithReplacements(in), "a well-formed answer gives its transcript back", in, back);

    const std::string trimmed(parlova::Trim(WithReplacements(in)));
    const auto cloud = parlova::JoinedTranscripts(parlova::CloudAnswer({std::string(in)}).body);
    Check(!cloud.error && cloud.value == trimmed,
          "a well-formed recognition answer gives its transcript back", in, cloud.value);
    const auto text = parlova::TranscriptionText(parlova::TextAnswer(in).body);
    Check(!text.error && text.value == trimmed,
          "a well-formed transcription answer gives its text back", in, text.value);
    return 0;
}
