#include "speech/redact/shown_body.h"

#include "common/utf8.h"

namespace parlova {

std::string FirstCharacters(std::string_view text, size_t limit) {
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

std::string ShownBody(std::string_view body) {
    return FirstCharacters(body, kShownBodyCharacters);
}

}  // namespace parlova
