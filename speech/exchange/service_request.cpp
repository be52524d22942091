#include "speech/exchange/service_request.h"

#include <optional>
#include <utility>

#include "speech/clients/speech_answer.h"
#include "speech/exchange/endpoint.h"
#include "speech/redact/shown_body.h"
#include "speech/redact/speech_redact.h"

namespace parlova {

namespace {

ErrorCause statusCause(long status) {
    if (status == 401 || status == 403) {
        return ErrorCause::KeyRefused;
    }
    if (status == 429) {
        return ErrorCause::Busy;
    }
    if (status >= 500 && status <= 599) {
        return ErrorCause::ServerError;
    }
    return ErrorCause::OtherStatus;
}

// "API Error: <status text> - <shown>" for an answer other than 200, where `shown` is the
// message of the service's error object, or else the body (already redacted). A message decoded
// from the body has the secret removed once more: a key escaped twice in the body is escaped
// once in the message.
Error apiError(const HttpAnswer& answer, const std::optional<std::string>& decoded,
               std::string_view secret) {
    // The start of the body explains the failure; a service may send megabytes, which only swamp
    // the text area. Redacted first, then cut, so a key that straddles the cut leaves no piece.
    const std::string shown =
        decoded ? ShownBody(RedactSecret(*decoded, secret)) : ShownBody(answer.body);
    Error err = ServiceError(statusCause(answer.status),
                             "API Error: " + answer.statusText + " - " + shown, secret);
    err.httpStatus = static_cast<int>(answer.status);
    return err;
}

}  // namespace

Result<HttpPost> ServicePost(const ServiceConfig& config, std::string_view path,
                             const std::atomic<bool>* cancel) {
    auto target = ResolveEndpoint(config.service, config.endpoint, config.endpointSource, path);
    if (target.error) {
        return {{}, Redacted(std::move(target.error), config.apiKey)};
    }
    HttpPost post;
    post.url = target.value.url;
    post.shownUrl = target.value.url;
    post.loopback = target.value.loopback;
    post.caFile = config.caFile;
    post.caFileSource = config.caFileSource;
    post.limits = config.limits;
    post.secret = config.apiKey;
    post.cancel = cancel;
    return {std::move(post), {}};
}

Result<std::string> ServiceAnswer(Result<HttpAnswer> exchange, const ServiceConfig& config,
                                  bool errorObjects, const AnswerReader& read) {
    if (exchange.error) {
        return {{}, std::move(exchange.error)};
    }
    const HttpAnswer& answer = exchange.value;
    if (answer.status != 200) {
        return {{},
                apiError(answer, errorObjects ? ErrorObjectMessage(answer.body) : std::nullopt,
                         config.apiKey)};
    }
    auto [text, err] = read(answer.body);
    if (err) {
        return {{}, Redacted(std::move(err), config.apiKey)};
    }
    return {RedactSecret(text, config.apiKey), {}};
}

}  // namespace parlova
