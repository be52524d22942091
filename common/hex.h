#pragma once

namespace parlova {

// The value of one hexadecimal digit in either case, or -1 for any other character. Shared by
// the readers of percent escapes, character references, JSON escapes and chunk sizes.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace parlova
