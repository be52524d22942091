// Any transcript, in either language, comes out as valid UTF-8 without a control character but
// the line feed, and empty exactly when it held nothing else; after the Czech step without a
// straight double quote, after the English one without a curly one. The spacing holds for every
// input: no space or tab next to a line feed or just inside a bracket, no white space before a
// mark; and whatever the input held of numbers (3,5 10:30) and runs of marks (... ?!) is still
// together in what comes out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_checks.h"
#include "text/text_processor.h"

using parlova::fuzz::Check;
using parlova::fuzz::IsValidUtf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace parlova::fuzz;
    static const parlova::TextProcessor processor;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    for (const std::string_view language : {"cs-CZ", "en-US"}) {
        const std::string out = processor.Process(in, language);
        Check(IsValidUtf8(out), "Process gives valid UTF-8", in, out);
        Check(out.empty() == !HoldsMoreThanControlCharacters(in),
              "Process is empty exactly when its input holds nothing but control characters", in,
              out);
        Check(!IsValidUtf8(out) || HoldsNoControlCharacter(out),
              "no control character but the line feed", in, out);
        if (language == "cs-CZ") {
            Check(out.find('"') == std::string::npos, "no straight quote after the Czech step", in,
                  out);
        } else {
            for (const std::string_view curly : {"\u201E", "\u201C", "\u201A", "\u2018"}) {
                Check(out.find(curly) == std::string::npos, "no „ “ ‚ ‘ in English", in, out);
            }
        }
        Check(LinesHaveNoLooseSpaces(out), "no space or tab next to a line feed", in, out);
        Check(MarksHaveNoSpaceBefore(out), "no white space before a mark", in, out);
        Check(BracketsHaveNoInnerSpace(out), "no space or tab just inside a bracket", in, out);
        Check(NumberJoints(out) >= NumberJoints(in), "numbers stay whole", in, out);
        Check(MarkPairs(out) >= MarkPairs(in), "runs of marks stay together", in, out);
    }
    return 0;
}
