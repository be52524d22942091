#pragma once

// What the answer of one exchange said so far, filled in by libcurl's callbacks. Internal to the
// speech module.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "speech/speech_service.h"

namespace parlova {

// What the answer said so far. libcurl hands every header line to OnHeader, interim 1xx answers
// (such as 100 Continue) and a proxy's CONNECT answer included, so each status line starts the
// record afresh and only the final one survives.
struct AnswerRecord {
    const std::atomic<bool>* cancel = nullptr;
    size_t maxBody = kMaxAnswerBytes;
    std::string body;
    long status = 0;
    int major = 0;  // HTTP major version of the status line
    std::string reason;
    // The answer's Content-Encoding; Parlova asks for none, so any but "identity" is foreign.
    std::string encoding;
    bool headersDone = false;
    uint64_t received = 0;  // header and body bytes, for the stall rule
    bool tooLarge = false;  // the body went past maxBody and the transfer was ended

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// libcurl's header and body callbacks (CURLOPT_HEADERFUNCTION, CURLOPT_WRITEFUNCTION), with an
// AnswerRecord as their user data. The body callback ends the transfer once the body passes
// maxBody, keeping what fits.
size_t OnHeader(char* data, size_t size, size_t count, void* user);
size_t OnBody(char* data, size_t size, size_t count, void* user);

// "403 Forbidden": the server's own phrase where HTTP/1.x gave one, else the registry's, else
// just the number.
std::string StatusText(long code, const AnswerRecord& ex);

}  // namespace parlova
