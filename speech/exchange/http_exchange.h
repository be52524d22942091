#pragma once

// The one HTTP exchange that every speech client makes: a POST through libcurl with the limits,
// the cancel flag, the size cap on the answer and the redaction of the key. Internal to the
// speech module.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

struct HttpPost {
    std::string url;                   // what libcurl is given
    std::string shownUrl;              // what error texts name (without a query that holds the key)
    std::vector<std::string> headers;  // "Name: value"
    std::string_view body;             // must outlive the call
    bool loopback = false;             // then no proxy is used, so the key never meets one
    std::string caFile;                // extra CA certificates, for https
    std::string caFileSource;          // where caFile was set, for the error text
    TransferLimits limits;
    std::string secret;  // removed from every text that comes back (see RedactSecret)
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpAnswer {
    long status = 0;
    std::string statusText;  // "403 Forbidden"
    std::string body;        // at most limits.maxAnswerBytes; cut short past that
};

// Sends the request and reads the whole answer. An answer with any status is returned as such;
// an error means there was no usable answer: the exchange broke (ErrorKind::Transport, with
// the cause: no connection, TLS, lost, timed out, a refusing proxy), it was cancelled
// (ErrorKind::Cancelled, kTranscribeCancelled), or a 200 answer was too large or compressed.
// Every text, the answer's included, has the secret removed.
Result<HttpAnswer> PostRequest(const HttpPost& request);

// Every error text of a client passes through here, so none carries the key. The kind follows
// from the cause; `setting` names the setting at fault for a Settings error.
Error ServiceError(ErrorCause cause, std::string message, std::string_view secret,
                   std::string setting = {});
// `error` with the secret removed from its message.
Error Redacted(Error error, std::string_view secret);

}  // namespace parlova
