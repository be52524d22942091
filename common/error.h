#pragma once

#include <string>

namespace parlova {

// What kind of failure an Error reports, for callers that act on it rather than only show it:
// a dictation retries a transport failure or a busy service, and drops a cancelled request
// silently; the window offers Settings for a setting the user fixes.
enum class ErrorKind {
    Failure,     // anything else: a malformed answer, a device that failed
    Cancelled,   // the caller asked the operation to give up
    Transport,   // the exchange broke: no connection, TLS, a dead or stalled transfer
    HttpStatus,  // the service answered with a status other than success; see httpStatus
    Settings,    // a setting is missing or unusable (no key, a bad endpoint): the user fixes it
    Incomplete,  // what was asked was done, a step after it was not (a history entry kept, the
                 // file not shortened): nothing was lost
};

// What exactly failed, one step finer than the kind: enough for the window to say in one plain
// sentence, in the user's language, what happened, with the message as the details. KindOf
// gives the kind that goes with each cause; an Unspecified error may be of any kind.
enum class ErrorCause {
    Unspecified,  // a failure with no sentence of its own; the message says it all
    // ErrorKind::Settings; `setting` names the setting
    MissingKey,  // a key is needed and none is set
    BadSetting,  // a value cannot be used: a malformed endpoint, an unreadable CA file, ...
    MissingModel,  // the built-in recogniser's model file is not there (yet)
    // ErrorKind::HttpStatus; httpStatus holds the code
    KeyRefused,   // 401 or 403: the service does not take the key
    Busy,         // 429: too many requests for now
    ServerError,  // 5xx: the service failed on its side
    OtherStatus,  // any other status (400, a redirect, ...)
    // ErrorKind::Transport
    CannotConnect,   // the name did not resolve, or no connection was made in time
    Tls,             // the TLS handshake or the certificate check failed
    ConnectionLost,  // the connection broke or closed before the whole answer came
    TimedOut,        // the transfer stalled, or the answer took too long
    ProxyRefused,    // the proxy refused to connect to the service
    // ErrorKind::Failure
    MalformedAnswer,  // an answer that cannot be read
    AnswerTooLarge,   // an answer larger than any real one, not read to its end
    TextTooLong,      // a finished text larger than any dictation gives, refused whole
    // ErrorKind::Cancelled
    Cancelled,
    // ErrorKind::Settings; `setting` names the setting
    NotText,  // a value holding a control character, or not UTF-8: it cannot be kept in a file
    InUse,    // the value is held by another program (a global shortcut it has taken)
    Damaged,  // some lines of the settings file cannot be read; replacing it would drop them
    // ErrorKind::Failure: a file of the program's own
    CannotRead,   // it exists but could not be read, so it is not replaced either
    CannotWrite,  // it could not be written (or there is no folder to write it into)
};

constexpr ErrorKind KindOf(ErrorCause cause) {
    switch (cause) {
        case ErrorCause::MissingKey:
        case ErrorCause::BadSetting:
        case ErrorCause::MissingModel:
        case ErrorCause::NotText:
        case ErrorCause::InUse:
        case ErrorCause::Damaged:
            return ErrorKind::Settings;
        case ErrorCause::KeyRefused:
        case ErrorCause::Busy:
        case ErrorCause::ServerError:
        case ErrorCause::OtherStatus:
            return ErrorKind::HttpStatus;
        case ErrorCause::CannotConnect:
        case ErrorCause::Tls:
        case ErrorCause::ConnectionLost:
        case ErrorCause::TimedOut:
        case ErrorCause::ProxyRefused:
            return ErrorKind::Transport;
        case ErrorCause::Cancelled:
            return ErrorKind::Cancelled;
        case ErrorCause::Unspecified:
        case ErrorCause::MalformedAnswer:
        case ErrorCause::AnswerTooLarge:
        case ErrorCause::TextTooLong:
        case ErrorCause::CannotRead:
        case ErrorCause::CannotWrite:
            break;
    }
    return ErrorKind::Failure;
}

// The outcome of an operation that can fail: an empty message means success. Modules return
// this instead of throwing, so a failure always arrives with a text that can be shown. The
// message is neutral English detail (what a "Details" line would show): the facts, never a
// secret, and no advice about the window, which words that itself from the kind and cause.
struct [[nodiscard]] Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failure;
    int httpStatus = 0;  // the status code, with ErrorKind::HttpStatus
    ErrorCause cause = ErrorCause::Unspecified;
    // With ErrorKind::Settings: the setting at fault, by its name in parlova.conf ("api_key",
    // "endpoint", "ca_file"); empty when the error is about the settings as a whole.
    std::string setting{};
    explicit operator bool() const { return !message.empty(); }
};

template <class T>
struct [[nodiscard]] Result {
    T value;
    Error error;
};

}  // namespace parlova
