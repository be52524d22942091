#pragma once

// The answers of the cloud recognition API and of transcription servers around a transcript, for
// the stand-in service.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/speech/speech_stub.h"

namespace parlova {

// JSON string contents for `text` (quotes, backslashes and control characters escaped).
inline std::string JsonEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// A cloud recognition answer with one result per transcript; none gives "{}", the answer for
// no speech.
inline StubAnswer CloudAnswer(const std::vector<std::string>& transcripts) {
    StubAnswer a;
    if (transcripts.empty()) {
        a.body = "{}";
        return a;
    }
    a.body = "{\"results\":[";
    for (size_t i = 0; i < transcripts.size(); ++i) {
        a.body += (i ? "," : "") + std::string("{\"alternatives\":[{\"transcript\":\"") +
                  JsonEscaped(transcripts[i]) +
                  "\",\"confidence\":0.93}],\"resultEndTime\":\"2.100s\",\"languageCode\":"
                  "\"cs-cz\"}";
    }
    a.body += "],\"totalBilledTime\":\"3s\"}";
    return a;
}

// A transcription server's answer.
inline StubAnswer TextAnswer(std::string_view text) {
    StubAnswer a;
    a.body = "{\"text\":\"" + JsonEscaped(text) + "\"}";
    return a;
}

// An error answer with the hosted APIs' error object.
inline StubAnswer ErrorObjectAnswer(int status, std::string_view message) {
    StubAnswer a;
    a.status = status;
    a.body = "{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":\"" +
             JsonEscaped(message) + "\",\"status\":\"INVALID_ARGUMENT\"}}";
    return a;
}

}  // namespace parlova
