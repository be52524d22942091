#include "speech/redact/secret_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/utf8.h"
#include "speech/exchange/encodings.h"

namespace parlova {

namespace {

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void appendUnicodeEscape(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", v & 0xFFFF);
    out += buf;
}

// A JSON string's contents. `asciiOnly` also escapes '/' and every code point past ASCII, as
// some servers do; otherwise only what JSON requires is escaped.
std::string jsonEscape(std::string_view text, bool asciiOnly) {
    std::string out;
    out.reserve(text.size());
    size_t length = 0;
    for (size_t pos = 0; pos < text.size(); pos += length) {
        length = 1;
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"' || c == '\\' || (asciiOnly && c == '/')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            appendUnicodeEscape(out, c);
        } else if (c < 0x80 || !asciiOnly) {
            out += static_cast<char>(c);
        } else {
            const char32_t cp = utf8::DecodeAt(text, pos, length);
            if (cp >= 0x10000) {
                appendUnicodeEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
                appendUnicodeEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                appendUnicodeEscape(out, cp);
            }
        }
    }
    return out;
}

// The part of a base64 text that depends on `secret` alone when `offset` bytes of something else
// precede it: the characters that mix in those bytes are left out. Characters at the end that
// would mix in what follows are computed as if the secret ended the data, with padding, which is
// how it looks when it does.
std::string alignedBase64(std::string_view secret, size_t offset, const char* alphabet) {
    const std::string encoded = Base64(std::string(offset, '\0') + std::string(secret), alphabet);
    const size_t skip = (offset * 8 + 5) / 6;
    return encoded.substr(std::min(skip, encoded.size()));
}

}  // namespace

std::vector<std::string> secretForms(std::string_view secret) {
    const std::string percent = PercentEncode(secret, false);
    const std::string form = PercentEncode(secret, true);
    std::vector<std::string> forms{
        std::string(secret),
        percent,
        form,
        PercentEncode(percent, false),
        PercentEncode(form, false),
        htmlEscape(secret),
        jsonEscape(secret, false),
        jsonEscape(secret, true),
    };
    for (size_t offset = 0; offset < 3; ++offset) {
        forms.push_back(alignedBase64(secret, offset, kBase64Alphabet));
        forms.push_back(alignedBase64(secret, offset, kBase64UrlAlphabet));
    }
    return forms;
}

std::vector<std::string> wholeBase64Forms(std::string_view secret) {
    std::vector<std::string> forms;
    for (const char* alphabet : {kBase64Alphabet, kBase64UrlAlphabet}) {
        std::string encoded = Base64(secret, alphabet);
        while (!encoded.empty() && encoded.back() == '=') {
            encoded.pop_back();
        }
        forms.push_back(std::move(encoded));
    }
    return forms;
}

}  // namespace parlova
