// Any bytes as the body of a 200 answer: reading it never fails and gives valid UTF-8. The same
// bytes as the transcript of a well-formed answer come back whole, with only the bytes that are
// not UTF-8 read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "speech/speech_answer.h"
#include "tests/fuzz/fuzz_checks.h"

using parlova::fuzz::Check;
using parlova::fuzz::IsValidUtf8;
using parlova::fuzz::WithReplacements;

namespace {

// A JSON string literal that escapes only what JSON requires and leaves every other byte raw,
// stray ones included, as a careless server would.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = parlova::FirstTranscript(in);
    Check(IsValidUtf8(out), "the transcript is valid UTF-8", in, out);

    const std::string body =
        "{\"result\":[]}\n{\"result\":[{\"alternative\":[{\"transcript\":" + Quoted(in) +
        ",\"confidence\":0.9}],\"final\":true}]}\n";
    const std::string back = parlova::FirstTranscript(body);
    Check(back == WithReplacements(in), "a well-formed answer gives its transcript back", in, back);
    return 0;
}
