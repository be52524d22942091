#pragma once

// What the desktop tests of every session share: typing a text and waiting for its outcome, and
// comparing what a target received.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "desktop/desktop.h"
#include "tests/support/x11/x_session.h"

namespace parlova {

using testing::WaitUntil;

// What typing reported, kept beyond the test's own frame should a report come late.
struct Reports {
    std::vector<TypingReport> progress;
    std::optional<TypingReport> outcome;
};

inline std::shared_ptr<Reports> StartTyping(Desktop& desktop, TargetWindow target,
                                            const std::string& text,
                                            const TypingOptions& options = {}) {
    auto reports = std::make_shared<Reports>();
    desktop.Type(target, text, options, [reports](const TypingReport& report) {
        if (report.Finished()) {
            reports->outcome = report;
        } else {
            reports->progress.push_back(report);
        }
    });
    return reports;
}

inline TypingReport Outcome(const Reports& reports) {
    EXPECT_TRUE(WaitUntil([&] { return reports.outcome.has_value(); }, std::chrono::minutes(2)))
        << "typing never ended";
    return reports.outcome.value_or(TypingReport{});
}

inline TypingReport TypeAndWait(Desktop& desktop, TargetWindow target, const std::string& text,
                                const TypingOptions& options = {}) {
    return Outcome(*StartTyping(desktop, target, text, options));
}

// Long texts compared: where they part rather than both whole.
inline ::testing::AssertionResult SameText(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    const size_t at = static_cast<size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
        expected.begin());
    return ::testing::AssertionFailure()
           << "the texts part at byte " << at << " (" << expected.size() << " bytes expected, "
           << actual.size() << " received): expected \"" << expected.substr(at, 40)
           << "\", received \"" << actual.substr(at, 40) << "\"";
}

// The first `n` characters of `text`.
inline std::string Prefix(const std::string& text, size_t n) {
    return utf8::EncodeUtf8(utf8::DecodeUtf8(text).substr(0, n));
}

// `count` distinct characters that no usual keyboard layout has, none a control character.
inline std::string MissingCharacters(size_t count, char32_t from = 0x4E00) {
    std::u32string out;
    for (size_t i = 0; i < count; ++i) {
        out += static_cast<char32_t>(from + i);
    }
    return utf8::EncodeUtf8(out);
}

}  // namespace parlova
