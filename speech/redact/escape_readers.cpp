#include "speech/redact/escape_readers.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/hex.h"
#include "common/utf8.h"

namespace parlova {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexByteAt(std::string_view text, size_t t) {
    if (t + 2 > text.size()) {
        return -1;
    }
    const int hi = HexDigitValue(text[t]);
    const int lo = HexDigitValue(text[t + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

int hex4(std::string_view text, size_t t) {
    const int hi = hexByteAt(text, t);
    const int lo = hexByteAt(text, t + 2);
    return hi < 0 || lo < 0 ? -1 : hi * 256 + lo;
}

// An HTML character reference at text[t] ('&' ... ';'): its length and its UTF-8 bytes, or 0.
size_t htmlReference(std::string_view text, size_t t, std::string& bytes) {
    const size_t semi = text.substr(t, 12).find(';');
    if (semi == std::string_view::npos) {
        return 0;
    }
    const std::string_view name = text.substr(t + 1, semi - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bytes.clear();
    for (const auto& [named, c] : kNamed) {
        if (std::equal(name.begin(), name.end(), named.begin(), named.end(),
                       [](char x, char y) { return asciiLower(x) == y; })) {
            bytes = c;
            return semi + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') {
        return 0;
    }
    const bool hex = asciiLower(name[1]) == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) {
        return 0;
    }
    uint32_t cp = 0;
    for (const char c : digits) {
        const int v = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (v < 0 || cp > 0x10FFFF) {
            return 0;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (cp > 0x10FFFF) {
        return 0;
    }
    utf8::AppendUtf8(bytes, cp);
    return semi + 1;
}

// A JSON string escape at text[t] ('\\' ...): its length and its UTF-8 bytes, or 0.
size_t jsonEscape(std::string_view text, size_t t, std::string& bytes) {
    if (t + 1 >= text.size()) {
        return 0;
    }
    bytes.clear();
    const char c = asciiLower(text[t + 1]);
    static constexpr std::pair<char, char> kShort[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                       {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                       {'r', '\r'}, {'t', '\t'}};
    for (const auto& [letter, byte] : kShort) {
        if (c == letter) {
            bytes = byte;
            return 2;
        }
    }
    if (c != 'u') {
        return 0;
    }
    const int high = hex4(text, t + 2);
    if (high < 0) {
        return 0;
    }
    if (high >= 0xD800 && high < 0xDC00 && t + 12 <= text.size() && text[t + 6] == '\\' &&
        asciiLower(text[t + 7]) == 'u') {
        const int low = hex4(text, t + 8);
        if (low >= 0xDC00 && low < 0xE000) {
            utf8::AppendUtf8(bytes, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                                        (static_cast<char32_t>(low) - 0xDC00));
            return 12;
        }
    }
    utf8::AppendUtf8(bytes, static_cast<char32_t>(high));
    return 6;
}

// The text with each escape that `parse` recognises at a `lead` character decoded. Of a long
// stretch without escapes only its ends are read, `context` bytes each: the rest reads the same
// as the text itself.
template <class Parse>
void readEscapes(std::string_view text, char lead, Parse parse, size_t context, ReadingSink& sink) {
    const auto plain = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            sink.push(static_cast<unsigned char>(text[i]), i, i + 1, false);
        }
    };
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
        const size_t stop = std::min(text.find(lead, i), text.size());
        if (stop - i > 2 * context) {
            plain(i, i + context);
            sink.skip();
            plain(stop - context, stop);
        } else {
            plain(i, stop);
        }
        if (stop == text.size()) {
            break;
        }
        const size_t length = parse(text, stop, bytes);
        if (length > 0 && !bytes.empty()) {
            for (const char b : bytes) {
                sink.push(static_cast<unsigned char>(b), stop, stop + length, true);
            }
            i = stop + length;
        } else {
            plain(stop, stop + 1);
            i = stop + 1;
        }
    }
}

}  // namespace

void readPercent(std::string_view text, bool twice, size_t context, ReadingSink& sink) {
    readEscapes(
        text, '%',
        [twice](std::string_view t, size_t i, std::string& bytes) -> size_t {
            const int again = twice && t.substr(i + 1, 2) == "25" ? hexByteAt(t, i + 3) : -1;
            const int once = hexByteAt(t, i + 1);
            bytes.assign(1, static_cast<char>(again >= 0 ? again : once));
            return again >= 0 ? 5 : once >= 0 ? 3 : 0;
        },
        context, sink);
}

void readHtml(std::string_view text, size_t context, ReadingSink& sink) {
    readEscapes(text, '&', htmlReference, context, sink);
}

void readJson(std::string_view text, size_t context, ReadingSink& sink) {
    readEscapes(text, '\\', jsonEscape, context, sink);
}

}  // namespace parlova
