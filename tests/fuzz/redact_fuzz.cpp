// Any key and any text for the redaction of the API key. The first byte gives the key's length,
// the key follows, the rest is the text. Properties:
// - no run of the hidden length of the key survives, ignoring case: 8 characters; for a key
//   shorter than 16, half the key rounded up but at least 6 (the whole key, when that is
//   shorter);
// - a text that shares no character with the key or with any escape or base64 spelling comes
//   back unchanged, and with the key put into its middle, comes back with exactly that part
//   replaced by one "***".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "speech/redact/speech_redact.h"
#include "tests/fuzz/fuzz_checks.h"

using parlova::fuzz::Check;

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

// The length of the shortest run of a key of `size` characters that must not survive, written
// from the rule rather than taken from the code under test.
size_t hiddenRun(size_t size) {
    if (size >= 16) {
        return 8;
    }
    return std::min(size, std::max<size_t>(6, (size + 1) / 2));
}

// Whether some run of hiddenRun(key size) characters of the key is in `text`, ignoring case.
bool keyRunIn(std::string_view text, std::string_view key) {
    const size_t width = hiddenRun(key.size());
    const std::string k = lowered(key);
    std::unordered_set<std::string_view> runs;
    for (size_t i = 0; i + width <= k.size(); ++i) {
        runs.insert(std::string_view(k).substr(i, width));
    }
    const std::string t = lowered(text);
    for (size_t i = 0; i + width <= t.size(); ++i) {
        if (runs.count(std::string_view(t).substr(i, width))) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string_view key = in.substr(1, data[0]);
    const std::string_view text = in.substr(1 + key.size());

    const std::string out = parlova::RedactSecret(text, key);
    if (key.empty()) {
        Check(out == text, "an empty key changes nothing", in, out);
        return 0;
    }
    // A key with '*' in it could be rebuilt by the marks themselves.
    if (key.find('*') == std::string_view::npos) {
        Check(!keyRunIn(out, key), "no run of the key survives", in, out);
    }

    // Bytes that take part in no spelling of this key: not in the key, not a letter or digit
    // (hex digits, entity names, base64), not an escape's punctuation.
    bool reserved[256] = {};
    for (int c = 0; c < 256; ++c) {
        const auto ch = static_cast<char>(c);
        reserved[c] = (ch >= '0' && ch <= '9') || lower(ch) != ch || (ch >= 'a' && ch <= 'z') ||
                      std::string_view("%+/=-_&#;\\\" ").find(ch) != std::string_view::npos;
    }
    for (const char c : key) {
        reserved[static_cast<unsigned char>(c)] = true;
        reserved[static_cast<unsigned char>(lower(c))] = true;
    }
    std::string free;
    for (int c = 0; c < 256; ++c) {
        if (!reserved[c]) {
            free += static_cast<char>(c);
        }
    }
    if (free.empty()) {
        return 0;
    }
    std::string foreign(text);
    for (char& c : foreign) {
        c = free[static_cast<unsigned char>(c) % free.size()];
    }
    const std::string same = parlova::RedactSecret(foreign, key);
    Check(same == foreign, "a text without the key's characters comes back unchanged", in, same);

    const std::string before = foreign.substr(0, foreign.size() / 2);
    const std::string after = foreign.substr(foreign.size() / 2);
    const std::string marked = parlova::RedactSecret(before + std::string(key) + after, key);
    Check(marked == before + "***" + after, "exactly the key is replaced, by one mark", in, marked);
    return 0;
}
