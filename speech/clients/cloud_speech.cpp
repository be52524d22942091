// The cloud recognition request: JSON with the samples in base64, the key in a header.

#include <nlohmann/json.hpp>
#include <string>

#include "speech/clients/clients.h"
#include "speech/clients/speech_answer.h"
#include "speech/exchange/encodings.h"
#include "speech/exchange/service_request.h"

namespace parlova {

namespace {

constexpr char kRecognizePath[] = "/v1/speech:recognize";

// Written by hand rather than through the JSON library, which would sort the members and copy
// the audio once more.
std::string requestBody(const std::vector<int16_t>& samples, int64_t sampleRate,
                        const std::string& language) {
    std::string storage;
    const std::string audio = Base64(LittleEndianBytes(samples, storage));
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
