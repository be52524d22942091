// Any transcript, in either language, comes out as valid UTF-8, empty exactly when it went in
// empty, and after the Czech step without a straight double quote.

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
    for (const std::string_view language : {"cs-CZ", "en-US"}) {
        const std::string out = processor.Process(in, language);
        Check(IsValidUtf8(out), "Process gives valid UTF-8", in, out);
        Check(out.empty() == in.empty(), "Process is empty exactly when its input is", in, out);
        if (language == "cs-CZ") {
            Check(out.find('"') == std::string::npos, "no straight quote after the Czech step", in,
                  out);
        }
    }
    return 0;
}
