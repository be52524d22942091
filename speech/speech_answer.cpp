#include "speech/speech_answer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace parlova {

namespace {

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

bool blank(std::string_view s) {
    return s.find_first_not_of(kWhitespace) == std::string_view::npos;
}

}  // namespace

std::string FirstTranscript(std::string_view body) {
    using nlohmann::json;
    size_t start = 0;
    while (start <= body.size()) {
        const size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view raw = body.substr(start, end - start);
        start = end + 1;
        if (blank(raw)) {
            continue;
        }
        // The JSON reader refuses bytes that are not UTF-8 outright; read as U+FFFD, a stray
        // one costs a character instead of the whole transcript.
        const std::string piece = utf8::SanitizeUtf8(raw);
        const json value = json::parse(piece.begin(), piece.end(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) {
            continue;
        }
        const auto result = value.find("result");
        if (result == value.end() || !result->is_array() || result->empty() ||
            !result->front().is_object()) {
            continue;
        }
        const auto alternative = result->front().find("alternative");
        if (alternative == result->front().end() || !alternative->is_array() ||
            alternative->empty() || !alternative->front().is_object()) {
            continue;
        }
        const auto transcript = alternative->front().find("transcript");
        if (transcript == alternative->front().end() || !transcript->is_string()) {
            continue;
        }
        return transcript->get<std::string>();
    }
    return {};
}

}  // namespace parlova
