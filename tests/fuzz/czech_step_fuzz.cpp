// The Czech step on its own, on any text: valid UTF-8 out, no straight double quote left, and
// nothing made out of nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_checks.h"
#include "text/text_processor.h"

using parlova::fuzz::Check;
using parlova::fuzz::IsValidUtf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const parlova::TextProcessor processor;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = processor.postProcessCzech(in);
    Check(IsValidUtf8(out), "postProcessCzech gives valid UTF-8", in, out);
    Check(out.find('"') == std::string::npos, "no straight quote after the Czech step", in, out);
    Check(!in.empty() || out.empty(), "empty text stays empty", in, out);
    return 0;
}
