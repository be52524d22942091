#include "speech/shown_body.h"

#include "common/utf8.h"

namespace parlova {

std::string ShownBody(std::string_view body) {
    size_t end = 0;
    for (size_t characters = 0; end < body.size(); ++characters) {
        if (characters == kShownBodyCharacters) {
            return std::string(body.substr(0, end)) + "\u2026";
        }
        size_t length = 0;
        utf8::DecodeAt(body, end, length);
        end += length;
    }
    return std::string(body);
}

}  // namespace parlova
