#pragma once

#include <string>

namespace parlova {

// What kind of failure an Error reports, for callers that act on it rather than only show it:
// a dictation retries a transport failure or a busy service, and drops a cancelled request
// silently. The message stays the text that the user sees.
enum class ErrorKind {
    Failure,     // anything else: a bad setting, a malformed answer, a device that failed
    Cancelled,   // the caller asked the operation to give up
    Transport,   // the exchange broke: no connection, TLS, a dead or stalled transfer
    HttpStatus,  // the service answered with a status other than success; see httpStatus
    Settings,    // a setting is missing or unusable (no key, a bad endpoint): the user fixes it
    Incomplete,  // what was asked was done, a step after it was not (a history entry kept, the
                 // file not shortened): nothing was lost
};

// The outcome of an operation that can fail: an empty message means success. Modules return
// this instead of throwing, so a failure always arrives with a text that can be shown.
struct [[nodiscard]] Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failure;
    int httpStatus = 0;  // the status code, with ErrorKind::HttpStatus
    explicit operator bool() const { return !message.empty(); }
};

template <class T>
struct [[nodiscard]] Result {
    T value;
    Error error;
};

}  // namespace parlova
