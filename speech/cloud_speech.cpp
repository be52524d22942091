// The cloud recognition request: JSON with the samples in base64, the key in a header.

#include <nlohmann/json.hpp>
#include <string>

#include "speech/clients.h"
#include "speech/endpoint.h"
#include "speech/http_exchange.h"
#include "speech/speech_answer.h"
#include "speech/speech_redact.h"

namespace parlova {

namespace {

constexpr char kRecognizePath[] = "/v1/speech:recognize";

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v =
            static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            (two ? static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += two ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Written by hand rather than through the JSON library, which would sort the members and copy
// the audio once more.
std::string requestBody(const std::vector<int16_t>& samples, int64_t sampleRate,
                        const std::string& language) {
    std::string storage;
    const std::string audio = base64(LittleEndianBytes(samples, storage));
    return R"({"config":{"encoding":"LINEAR16","sampleRateHertz":)" + std::to_string(sampleRate) +
           R"(,"languageCode":)" + nlohmann::json(language).dump() + R"(},"audio":{"content":")" +
           audio + R"("}})";
}

}  // namespace

Result<std::string> TranscribeCloudSpeech(const ServiceConfig& config,
                                          const std::vector<int16_t>& samples, int64_t sampleRate,
                                          const std::string& language,
                                          const std::atomic<bool>* cancel) {
    const std::string& key = config.apiKey;
    auto target = ResolveEndpoint(ServiceKind::CloudSpeech, config.endpoint, config.endpointSource,
                                  kRecognizePath);
    if (target.error) {
        return {{}, ServiceError(target.error.message, key, target.error.kind)};
    }
    const std::string body = requestBody(samples, sampleRate, language);
    HttpPost post;
    post.url = target.value.url;
    post.shownUrl = target.value.url;
    // In a header, never in the URL, where logs and error pages would pick it up.
    post.headers = {"Content-Type: application/json; charset=utf-8", "X-Goog-Api-Key: " + key};
    post.body = body;
    post.loopback = target.value.loopback;
    post.caFile = config.caFile;
    post.caFileSource = config.caFileSource;
    post.limits = config.limits;
    post.secret = key;
    post.cancel = cancel;

    auto [answer, err] = PostRequest(post);
    if (err) {
        return {{}, err};
    }
    if (answer.status != 200) {
        return {{}, ApiError(answer, ErrorObjectMessage(answer.body).value_or(answer.body), key)};
    }
    auto [text, readErr] = JoinedTranscripts(answer.body);
    if (readErr) {
        return {{}, readErr};
    }
    return {RedactSecret(text, key), {}};
}

}  // namespace parlova
