#include "speech/endpoint.h"
#include "speech/http_exchange.h"
#include "speech/speech_answer.h"
#include "speech/speech_redact.h"

namespace parlova {

Result<HttpPost> ServicePost(const ServiceConfig& config, std::string_view path,
                             const std::atomic<bool>* cancel) {
    auto target = ResolveEndpoint(config.service, config.endpoint, config.endpointSource, path);
    if (target.error) {
        return {{}, ServiceError(target.error.message, config.apiKey, target.error.kind)};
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
        const std::string shown =
            errorObjects ? ErrorObjectMessage(answer.body).value_or(answer.body) : answer.body;
        return {{}, ApiError(answer, shown, config.apiKey)};
    }
    auto [text, err] = read(answer.body);
    if (err) {
        return {{}, std::move(err)};
    }
    return {RedactSecret(text, config.apiKey), {}};
}

}  // namespace parlova
