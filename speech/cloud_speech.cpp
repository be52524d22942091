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
    auto [post, err] = ServicePost(config, kRecognizePath, cancel);
    if (err) {
        return {{}, err};
    }
    const std::string body = requestBody(samples, sampleRate, language);
    // In a header, never in the URL, where logs and error pages would pick it up.
    post.headers = {"Content-Type: application/json; charset=utf-8",
                    "X-Goog-Api-Key: " + config.apiKey};
    post.body = body;
    return ServiceAnswer(PostRequest(post), config, true, JoinedTranscripts);
}

}  // namespace parlova
