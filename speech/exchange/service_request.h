#pragma once

// What every client does around its own request: the request skeleton to the configured
// endpoint, and the reading of the answer into a transcript or an error. Internal to the speech
// module.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "speech/exchange/http_exchange.h"
#include "speech/speech_service.h"

namespace parlova {

// The request to the configured endpoint with the service's `path` appended, with what all
// services share filled in: the URL, the CA file, the limits, the key to remove from every text
// and the cancel flag. The client adds its query, headers and body. An endpoint that cannot be
// used is the error.
Result<HttpPost> ServicePost(const ServiceConfig& config, std::string_view path,
                             const std::atomic<bool>* cancel);

// Reads a 200 answer's body into the transcript.
using AnswerReader = std::function<Result<std::string>(std::string_view body)>;

// The transcript of a finished exchange: a broken one gives its error; a status other than 200
// gives "API Error: <status text> - <body>", or with the message of the service's JSON error
// object in the body's place where `errorObjects`, its cause read from the status; a 200 answer
// goes through `read`. The key is removed from the transcript too, which a server could echo.
Result<std::string> ServiceAnswer(Result<HttpAnswer> exchange, const ServiceConfig& config,
                                  bool errorObjects, const AnswerReader& read);

}  // namespace parlova
