#include "speech/shown_body.h"
#include "speech/speech_settings.h"

#include <algorithm>

#include "common/utf8.h"

namespace parlova {

namespace {

std::string firstCharacters(std::string_view text, size_t limit) {
    size_t end = 0;
    for (size_t characters = 0; end < text.size(); ++characters) {
        if (characters == limit) {
            return std::string(text.substr(0, end)) + "\u2026";
        }
        size_t length = 0;
        utf8::DecodeAt(text, end, length);
        end += length;
    }
    return std::string(text);
}

}  // namespace

std::string ShownBody(std::string_view body) {
    return firstCharacters(body, kShownBodyCharacters);
}

std::string ShownSetting(std::string_view value) {
    std::string shown(value);
    // scheme://user:password@host...: the user information ends at the last '@' before the
    // path, query or fragment begins.
    const size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = std::min(shown.find_first_of("/?#", start), shown.size());
        const size_t at = shown.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start) {
            const size_t colon = shown.find(':', start);
            if (colon < at) {
                shown.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    return firstCharacters(shown, kShownSettingCharacters);
}

}  // namespace parlova
