// The web speech request: the raw samples in the body, the key and the language in the query.

#include <bit>
#include <string_view>
#include <utility>

#include "speech/clients/clients.h"
#include "speech/clients/speech_answer.h"
#include "speech/exchange/encodings.h"
#include "speech/exchange/service_request.h"

namespace parlova {

namespace {

constexpr char kRecognizePath[] = "/speech-api/v2/recognize";

// The service expects its four pairs sorted by key.
std::string buildQuery(std::string_view key, std::string_view language) {
    return "client=chromium&key=" + PercentEncode(key, true) +
           "&lang=" + PercentEncode(language, true) + "&output=json";
}

}  // namespace

std::string_view LittleEndianBytes(const std::vector<int16_t>& samples, std::string& storage) {
    if constexpr (std::endian::native == std::endian::little) {
        return {reinterpret_cast<const char*>(samples.data()), samples.size() * 2};
    } else {
        storage.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            storage[2 * i] = static_cast<char>(v & 0xFF);
            storage[2 * i + 1] = static_cast<char>(v >> 8);
        }
        return storage;
    }
}

Result<std::string> TranscribeWebSpeech(const ServiceConfig& config,
                                        const std::vector<int16_t>& samples, int64_t sampleRate,
                                        const std::string& language,
                                        const std::atomic<bool>* cancel) {
    auto [post, err] = ServicePost(config, kRecognizePath, cancel);
    if (err) {
        return {{}, err};
    }
    std::string storage;
    // Joined by hand: setting the query through the URL API would turn the upper-case hex
    // digits of the form encoding into lower case.
    post.url.append("?").append(buildQuery(config.apiKey, language));
    post.headers = {"Content-Type: audio/l16; rate=" + std::to_string(sampleRate)};
    post.body = LittleEndianBytes(samples, storage);
    // The whole body stands in an error, as the service's own text.
    return ServiceAnswer(PostRequest(post), config, false, [](std::string_view body) {
        return Result<std::string>{FirstTranscript(body), {}};
    });
}

}  // namespace parlova
