#include "speech/speech_redact.h"

#include <cstdint>

#include "common/utf8.h"
#include "speech/speech_text.h"

namespace parlova {

namespace {

constexpr size_t kNoMatch = std::string_view::npos;

using speech_text::hexDigitValue;

// The UTF-8 bytes of a code point; empty for one beyond U+10FFFF.
std::string toUtf8(uint32_t cp) {
    std::string out;
    utf8::appendUtf8(out, static_cast<char32_t>(cp));
    return out;
}

// An HTML character reference at text[t] ('&' ... ';'): its length and its UTF-8 bytes.
size_t htmlReference(std::string_view text, size_t t, std::string* bytes) {
    const size_t semi = text.find(';', t);
    if (semi == kNoMatch || semi - t > 12) {
        return 0;
    }
    const std::string_view name = text.substr(t + 1, semi - t - 1);
    if (name == "amp") {
        *bytes = "&";
    } else if (name == "lt") {
        *bytes = "<";
    } else if (name == "gt") {
        *bytes = ">";
    } else if (name == "quot") {
        *bytes = "\"";
    } else if (name == "apos") {
        *bytes = "'";
    } else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) {
            return 0;
        }
        uint32_t cp = 0;
        for (const char c : digits) {
            const int v = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (v < 0 || cp > 0x10FFFF) {
                return 0;
            }
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        *bytes = toUtf8(cp);
        if (bytes->empty()) {
            return 0;
        }
    } else {
        return 0;
    }
    return semi - t + 1;
}

int hex4(std::string_view text, size_t t) {
    if (t + 4 > text.size()) {
        return -1;
    }
    int v = 0;
    for (size_t i = t; i < t + 4; ++i) {
        const int d = hexDigitValue(text[i]);
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// A JSON string escape at text[t] ('\\' ...): its length and its UTF-8 bytes.
size_t jsonEscape(std::string_view text, size_t t, std::string* bytes) {
    if (t + 1 >= text.size()) {
        return 0;
    }
    const char c = text[t + 1];
    if (c == '"' || c == '\\' || c == '/') {
        *bytes = std::string(1, c);
        return 2;
    }
    if (c != 'u') {
        return 0;
    }
    const int high = hex4(text, t + 2);
    if (high < 0) {
        return 0;
    }
    if (high >= 0xD800 && high < 0xDC00 && t + 12 <= text.size() && text[t + 6] == '\\' &&
        text[t + 7] == 'u') {
        const int low = hex4(text, t + 8);
        if (low >= 0xDC00 && low < 0xE000) {
            *bytes = toUtf8(0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) +
                            (static_cast<uint32_t>(low) - 0xDC00));
            return 12;
        }
    }
    *bytes = toUtf8(static_cast<uint32_t>(high));
    return 6;
}

// Where in `text` the spelling of secret[k..] that starts at text[t] ends, or kNoMatch. Each
// character of the secret may appear literally or escaped; where two readings are possible
// (a literal '%' or the start of %25), both are tried.
size_t matchEnd(std::string_view text, size_t t, std::string_view secret, size_t k) {
    if (k == secret.size()) {
        return t;
    }
    if (t >= text.size()) {
        return kNoMatch;
    }
    const char c = text[t];
    const char want = secret[k];
    if (c == want) {
        const size_t end = matchEnd(text, t + 1, secret, k + 1);
        if (end != kNoMatch) {
            return end;
        }
    }
    if (c == '+' && want == ' ') {
        const size_t end = matchEnd(text, t + 1, secret, k + 1);
        if (end != kNoMatch) {
            return end;
        }
    }
    if (c == '%' && t + 2 < text.size()) {
        const int hi = hexDigitValue(text[t + 1]);
        const int lo = hexDigitValue(text[t + 2]);
        if (hi >= 0 && lo >= 0 && static_cast<char>(hi * 16 + lo) == want) {
            const size_t end = matchEnd(text, t + 3, secret, k + 1);
            if (end != kNoMatch) {
                return end;
            }
        }
    }
    if (c == '&' || c == '\\') {
        std::string bytes;
        const size_t len = c == '&' ? htmlReference(text, t, &bytes) : jsonEscape(text, t, &bytes);
        if (len > 0 && secret.substr(k, bytes.size()) == bytes) {
            const size_t end = matchEnd(text, t + len, secret, k + bytes.size());
            if (end != kNoMatch) {
                return end;
            }
        }
    }
    return kNoMatch;
}

}  // namespace

std::string RedactSecret(std::string_view text, std::string_view secret) {
    if (secret.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = matchEnd(text, i, secret, 0);
        if (end != kNoMatch) {
            out += "***";
            i = end;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

}  // namespace parlova
