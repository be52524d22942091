#include "speech/exchange/answer_record.h"

#include <algorithm>
#include <string_view>

#include "common/trim.h"
#include "speech/exchange/status_text.h"

namespace parlova {

// libcurl calls back from C: nothing may be thrown through it, so a failed allocation ends the
// transfer (returning a short count) instead.
size_t OnHeader(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<AnswerRecord*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    ex->received += n;
    if (line.substr(0, 5) == "HTTP/") {
        ex->headersDone = false;
        ex->status = 0;
        ex->reason.clear();
        ex->encoding.clear();
        const auto sp = line.find(' ');
        const std::string_view version = line.substr(5, sp == std::string_view::npos ? 0 : sp - 5);
        ex->major = version.empty() ? 0 : version.front() - '0';
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            long code = 0;
            size_t digits = 0;
            while (digits < rest.size() && digits < 3 && rest[digits] >= '0' &&
                   rest[digits] <= '9') {
                code = code * 10 + (rest[digits] - '0');
                ++digits;
            }
            if (digits == 3) {
                ex->status = code;
                ex->reason = std::string(Trim(rest.substr(3)));
            }
        }
    } else if (Trim(line).empty() && ex->status >= 200) {
        ex->headersDone = true;
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos &&
               SameHeaderName(Trim(line.substr(0, colon)), "Content-Encoding")) {
        ex->encoding = std::string(Trim(line.substr(colon + 1)));
    }
    return n;
} catch (...) {
    return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<AnswerRecord*>(user);
    const size_t n = size * count;
    ex->received += n;
    if (n > ex->maxBody - ex->body.size()) {
        // Keep what fits, for an error answer's text, and end the transfer.
        ex->body.append(data, ex->maxBody - ex->body.size());
        ex->tooLarge = true;
        return 0;
    }
    ex->body.append(data, n);
    return n;
} catch (...) {
    return 0;
}

std::string StatusText(long code, const AnswerRecord& ex) {
    std::string text = std::to_string(code);
    std::string_view phrase;
    if (ex.major == 1 && ex.status == code && !ex.reason.empty()) {
        phrase = ex.reason;
    } else {
        phrase = StandardReason(code);
    }
    if (!phrase.empty()) {
        text += ' ';
        text += phrase;
    }
    return text;
}

}  // namespace parlova
