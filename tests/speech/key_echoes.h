#pragma once

// The ways a failing server has been seen to echo the API key back, written here from their
// definitions, apart from the code under test, so that the redaction's tests check it against
// an independent account of each spelling.

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlova::test {

// A key like the service's, with characters that every kind of escape touches.
inline constexpr char kEchoKey[] = "AIza/Sy+B9x&q=7%Zr\"k<Lm>0_dE-3tQ'w~8pV\xC3\xA9n";

inline std::string PercentEncode(std::string_view s, bool spaceAsPlus, bool lowerHex = false) {
    const char* hex = lowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) && c < 0x80) {
            out += ch;
        } else if (c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// Calls `each` with every code point of `s`, reading only the one- and two-byte sequences that
// the test keys hold.
template <class Each>
void ForEachCodePoint(std::string_view s, Each each) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            each(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3Fu));
        } else {
            each(static_cast<unsigned>(c));
        }
    }
}

// Named references where HTML has them, or numeric ones for every character but letters and
// digits.
inline std::string HtmlEscape(std::string_view s, bool numeric) {
    std::string out;
    ForEachCodePoint(s, [&](unsigned cp) {
        char buf[16];
        if (cp < 0x80 && std::isalnum(static_cast<int>(cp))) {
            out += static_cast<char>(cp);
        } else if (numeric) {
            std::snprintf(buf, sizeof buf, cp % 2 ? "&#%u;" : "&#x%X;", cp);
            out += buf;
        } else if (cp == '&' || cp == '<' || cp == '>' || cp == '"') {
            out += cp == '&' ? "&amp;" : cp == '<' ? "&lt;" : cp == '>' ? "&gt;" : "&quot;";
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            std::snprintf(buf, sizeof buf, "&#%u;", cp);
            out += buf;
        }
    });
    return out;
}

// A JSON string's contents as an encoder that keeps to ASCII writes them.
inline std::string JsonEscape(std::string_view s) {
    std::string out;
    ForEachCodePoint(s, [&](unsigned cp) {
        char buf[8];
        if (cp == '"' || cp == '\\' || cp == '/') {
            out += {'\\', static_cast<char>(cp)};
        } else if (cp < 0x20 || cp >= 0x80 || cp == '&' || cp == '<' || cp == '>') {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
            out += buf;
        } else {
            out += static_cast<char>(cp);
        }
    });
    return out;
}

inline std::string Base64(std::string_view s, bool url) {
    const char* abc = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                          : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : s) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += abc[(bits >> count) & 63];
        }
    }
    if (count > 0) {
        out += abc[(bits << (6 - count)) & 63];
    }
    while (out.size() % 4 != 0) {
        out += '=';
    }
    return out;
}

inline std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

struct KeyEcho {
    std::string name;
    std::string text;     // what the server sends back
    std::string keyPart;  // the part of `text` that comes from the key alone
};

// The request URL as the client sends it, with the key in its query.
inline std::string RequestUrl(std::string_view key) {
    return "http://127.0.0.1:8080/speech-api/v2/recognize?client=chromium&key=" +
           PercentEncode(key, true) + "&lang=cs-CZ&output=json";
}

// The key as failing servers echo it: quoted, escaped, encoded, re-encoded, wrapped, cut short.
inline std::vector<KeyEcho> KeyEchoes(const std::string& key) {
    const std::string form = PercentEncode(key, true);
    std::vector<KeyEcho> echoes = {
        {"as it is", key, key},
        {"upper-cased", Upper(key), Upper(key)},
        {"cut short by one character", key.substr(0, key.size() - 1),
         key.substr(0, key.size() - 1)},
        {"split across two lines",
         key.substr(0, key.size() / 2) + "\r\n" + key.substr(key.size() / 2), key},
        {"percent-encoded", PercentEncode(key, false), PercentEncode(key, false)},
        {"percent-encoded, lower-case hex", PercentEncode(key, false, true),
         PercentEncode(key, false, true)},
        {"form-encoded", form, form},
        {"the URL percent-encoded once more", PercentEncode(RequestUrl(key), false),
         PercentEncode(form, false)},
        {"the URL upper-cased", Upper(RequestUrl(key)), Upper(form)},
        {"HTML, named references", HtmlEscape(key, false), HtmlEscape(key, false)},
        {"HTML, numeric references", HtmlEscape(key, true), HtmlEscape(key, true)},
        {"JSON, ASCII only", JsonEscape(key), JsonEscape(key)},
    };
    // Base64 of the key amid other bytes, at each of the three alignments: only the characters
    // made of the key's bits alone are the key's.
    for (const bool url : {false, true}) {
        for (size_t before = 0; before < 3; ++before) {
            const std::string text = Base64(std::string(before, '@') + key + "xy", url);
            const size_t first = (8 * before + 5) / 6;
            const size_t last = 8 * (before + key.size()) / 6;
            echoes.push_back({std::string(url ? "base64url" : "base64") + " after " +
                                  std::to_string(before) + " bytes",
                              text, text.substr(first, last - first)});
        }
    }
    return echoes;
}

// The first run of `width` consecutive characters of `part` (ignoring case) still in `text`, or
// "".
inline std::string SurvivingRun(const std::string& text, const std::string& part,
                                size_t width = 8) {
    const std::string t = Upper(text);
    const std::string p = Upper(part);
    for (size_t i = 0; i + width <= p.size(); ++i) {
        if (t.find(p.substr(i, width)) != std::string::npos) {
            return part.substr(i, width);
        }
    }
    return "";
}

// How long a run of a key of `size` characters must be to be hidden: 8 characters; for a key
// shorter than 16, half the key rounded up, but at least 6 characters and at most the key.
inline size_t HiddenRunWidth(size_t size) {
    if (size >= 16) {
        return 8;
    }
    const size_t half = (size + 1) / 2;
    return half < 6 ? (size < 6 ? size : 6) : half;
}

// A short key, as a local server or a test account may have, with characters that every kind
// of escape touches: 14 characters, so its halves are 7.
inline constexpr char kShortEchoKey[] = "Zq/+8&Wd=%\"<Tx";

struct SplitEcho {
    std::string name;
    std::string text;                   // what the server sends back
    std::vector<std::string> keyParts;  // the parts of `text` that come from the key alone
};

// A key echoed in pieces of `width` characters, each spelled as servers do: its two ends
// (the halves, for an even key) apart and in either order, or every run of that many
// characters on a line of its own. Base64 pieces keep only the characters made of the piece's
// bits alone as their key part.
inline std::vector<SplitEcho> SplitKeyEchoes(const std::string& key, size_t width) {
    struct Spelling {
        const char* name;
        std::string (*spell)(std::string_view);
        bool base64;
    };
    const Spelling spellings[] = {
        {"as it is", [](std::string_view s) { return std::string(s); }, false},
        {"upper-cased", [](std::string_view s) { return Upper(std::string(s)); }, false},
        {"percent-encoded", [](std::string_view s) { return PercentEncode(s, false); }, false},
        {"form-encoded", [](std::string_view s) { return PercentEncode(s, true); }, false},
        {"HTML, named references", [](std::string_view s) { return HtmlEscape(s, false); }, false},
        {"HTML, numeric references", [](std::string_view s) { return HtmlEscape(s, true); }, false},
        {"JSON, ASCII only", [](std::string_view s) { return JsonEscape(s); }, false},
        {"base64", [](std::string_view s) { return Base64(s, false); }, true},
        {"base64url", [](std::string_view s) { return Base64(s, true); }, true},
    };
    std::vector<std::string> runs;
    for (size_t i = 0; i + width <= key.size(); ++i) {
        runs.push_back(key.substr(i, width));
    }
    const std::string first = runs.front(), last = runs.back();
    std::vector<SplitEcho> echoes;
    for (const Spelling& s : spellings) {
        const auto part = [&](const std::string& piece) {
            const std::string text = s.spell(piece);
            return s.base64 ? text.substr(0, 8 * piece.size() / 6) : text;
        };
        const std::string name = std::string(" ") + s.name;
        echoes.push_back(
            {"halves" + name, s.spell(first) + " | " + s.spell(last), {part(first), part(last)}});
        echoes.push_back({"halves swapped, on two lines" + name,
                          s.spell(last) + "\r\n" + s.spell(first),
                          {part(last), part(first)}});
        SplitEcho chunks{"every run on its own line" + name, "", {}};
        for (const std::string& run : runs) {
            chunks.text += s.spell(run) + "\n";
            chunks.keyParts.push_back(part(run));
        }
        echoes.push_back(std::move(chunks));
    }
    return echoes;
}

}  // namespace parlova::test
