#pragma once

// The one HTTP exchange that every speech client makes: a POST through libcurl with the limits,
// the cancel flag, the size cap on the answer and the redaction of the key. Internal to the
// speech clients.

#include <atomic>
#include <functional>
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
    std::string body;        // at most kMaxAnswerBytes; for a status other than 200 maybe cut
};

// Sends the request and reads the whole answer. An answer with any status is returned as such;
// an error means there was no usable answer: the exchange broke (ErrorKind::Transport), it was
// cancelled (ErrorKind::Cancelled, kTranscribeCancelled), or a 200 answer was too large. Every
// text, the answer's included, has the secret removed.
Result<HttpAnswer> PostRequest(const HttpPost& request);

// "API Error: <status text> - <shown>" for an answer other than 200, with the status as kind.
// `shown` may be decoded from the body (an error object's message), so the secret is removed
// once more: a key escaped twice in the body is escaped once in the message.
Error ApiError(const HttpAnswer& answer, std::string_view shown, std::string_view secret);

// Every error text of a client passes through here, so none carries the key.
Error ServiceError(std::string message, std::string_view secret,
                   ErrorKind kind = ErrorKind::Failure);

// What every client does around its own request (service_request.cpp):

// The request to the configured endpoint with the service's `path` appended, with what all
// services share filled in: the URL, the CA file, the limits, the key to remove from every text
// and the cancel flag. The client adds its query, headers and body. An endpoint that cannot be
// used is the error.
Result<HttpPost> ServicePost(const ServiceConfig& config, std::string_view path,
                             const std::atomic<bool>* cancel);

// Reads a 200 answer's body into the transcript.
using AnswerReader = std::function<Result<std::string>(std::string_view body)>;

// The transcript of a finished exchange: a broken one gives its error; a status other than 200
// gives ApiError with the body, or with the message of the service's JSON error object in its
// place where `errorObjects`; a 200 answer goes through `read`. The key is removed from the
// transcript too, which a server could echo.
Result<std::string> ServiceAnswer(Result<HttpAnswer> exchange, const ServiceConfig& config,
                                  bool errorObjects, const AnswerReader& read);

}  // namespace parlova
