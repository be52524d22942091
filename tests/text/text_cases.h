#pragma once

// Tables of worked examples, shared by the text test programs: each case names its language
// and input, so a failure says which one broke.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/text_processor.h"

namespace parlova::test {

inline constexpr std::string_view kCzech = "cs-CZ";
inline constexpr std::string_view kEnglish = "en-US";

struct ProcessCase {
    std::string_view language;
    std::string input;
    std::string expected;
};

struct CzechCase {
    std::string input;
    std::string expected;
};

inline void expectProcess(const std::vector<ProcessCase>& cases, const TextOptions& options = {}) {
    const TextProcessor processor;
    for (const ProcessCase& c : cases) {
        EXPECT_EQ(processor.Process(c.input, c.language, options), c.expected)
            << "language " << c.language << ", transcript \"" << c.input << "\"";
    }
}

inline void expectCzech(const std::vector<CzechCase>& cases) {
    const TextProcessor processor;
    for (const CzechCase& c : cases) {
        EXPECT_EQ(processor.postProcessCzech(c.input), c.expected) << "input \"" << c.input << "\"";
    }
}

}  // namespace parlova::test
