#include "speech/speech_answer.h"

#include <utf8proc.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace parlova {

namespace {

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

bool blank(std::string_view s) {
    return s.find_first_not_of(kWhitespace) == std::string_view::npos;
}

// The line with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD. The
// JSON reader refuses such bytes outright; valid text, the usual case, is returned untouched.
std::string_view validUtf8(std::string_view text, std::string& storage) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t pos = 0;
    utf8proc_ssize_t copied = 0;  // text before this is in storage already
    bool repaired = false;
    while (pos < size) {
        if (bytes[pos] < 0x80) {
            ++pos;
            continue;
        }
        utf8proc_int32_t codePoint = -1;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &codePoint);
        if (n > 0 && codePoint >= 0) {
            pos += n;
            continue;
        }
        if (!repaired) {
            storage.clear();
            repaired = true;
        }
        storage.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(pos - copied)));
        storage += "\xEF\xBF\xBD";
        copied = ++pos;
    }
    if (!repaired) {
        return text;
    }
    storage.append(text.substr(static_cast<size_t>(copied)));
    return storage;
}

}  // namespace

std::string FirstTranscript(std::string_view body) {
    using nlohmann::json;
    std::string storage;
    size_t start = 0;
    while (start <= body.size()) {
        const size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view raw = body.substr(start, end - start);
        start = end + 1;
        if (blank(raw)) {
            continue;
        }
        const std::string_view piece = validUtf8(raw, storage);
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
