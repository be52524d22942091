#include "common/utf8.h"

#include <utf8proc.h>

namespace parlova::utf8 {

char32_t DecodeAt(std::string_view text, size_t pos, size_t& length) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        length = 1;
        return byte;
    }
    utf8proc_int32_t codePoint = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                         static_cast<utf8proc_ssize_t>(text.size() - pos), &codePoint);
    if (n <= 0 || codePoint < 0) {
        length = 1;
        return kReplacementCharacter;
    }
    length = static_cast<size_t>(n);
    return static_cast<char32_t>(codePoint);
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string codePoints;
    codePoints.reserve(text.size());
    size_t length = 0;
    for (size_t pos = 0; pos < text.size(); pos += length) {
        codePoints.push_back(DecodeAt(text, pos, length));
    }
    return codePoints;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
        return;
    }
    utf8proc_uint8_t buffer[4];
    const utf8proc_ssize_t n =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(codePoint), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

std::string EncodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        AppendUtf8(out, c);
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t length = 0;
    for (size_t pos = 0; pos < text.size(); pos += length) {
        const char32_t c = DecodeAt(text, pos, length);
        if (c == kReplacementCharacter && length == 1) {
            AppendUtf8(out, c);
        } else {
            out.append(text.substr(pos, length));
        }
    }
    return out;
}

}  // namespace parlova::utf8
