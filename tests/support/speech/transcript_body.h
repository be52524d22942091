#pragma once

// The service's usual answer around a transcript, on its own so that programs without the
// stand-in server (the fuzz targets) can write answers too.

#include <cstdio>
#include <string>
#include <string_view>

namespace parlova {

// A first line with an empty result, then one with the transcript. Only what JSON requires is
// escaped; every other byte, one that is not UTF-8 included, goes into the answer as it is.
inline std::string TranscriptBody(std::string_view transcript) {
    // The transcript goes through a JSON string: escape what JSON requires.
    std::string escaped;
    for (const char c : transcript) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            escaped += buf;
        } else {
            escaped += c;
        }
    }
    return "{\"result\":[]}\n{\"result\":[{\"alternative\":[{\"transcript\":\"" + escaped +
           "\",\"confidence\":0.92}],\"final\":true}],\"result_index\":0}\n";
}

}  // namespace parlova
