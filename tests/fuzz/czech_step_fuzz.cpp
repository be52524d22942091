// The Czech step on its own, on any text: valid UTF-8 out, no straight double quote left,
// nothing made out of nothing, and the same spacing properties as the whole of Process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_checks.h"
#include "text/text_processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace parlova::fuzz;
    static const parlova::TextProcessor processor;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = processor.postProcessCzech(in);
    Check(IsValidUtf8(out), "postProcessCzech gives valid UTF-8", in, out);
    Check(out.find('"') == std::string::npos, "no straight quote after the Czech step", in, out);
    Check(out.empty() == in.empty(), "empty exactly when the input is", in, out);
    Check(LinesHaveNoLooseSpaces(out), "no space or tab next to a line feed", in, out);
    Check(MarksHaveNoSpaceBefore(out), "no white space before a mark", in, out);
    Check(BracketsHaveNoInnerSpace(out), "no space or tab just inside a bracket", in, out);
    Check(NumberJoints(out) >= NumberJoints(in), "numbers stay whole", in, out);
    Check(MarkPairs(out) >= MarkPairs(in), "runs of marks stay together", in, out);
    return 0;
}
