// The web speech request: the raw samples in the body, the key and the language in the query.

#include "speech/google_stt.h"

#include <bit>
#include <string_view>
#include <utility>

#include "speech/clients.h"
#include "speech/endpoint.h"
#include "speech/http_exchange.h"
#include "speech/speech_answer.h"
#include "speech/speech_redact.h"
#include "speech/speech_settings.h"

namespace parlova {

namespace {

constexpr char kRecognizePath[] = "/speech-api/v2/recognize";

// Form encoding of a query component: letters, digits and -_.~ stay, a space becomes '+', every
// other byte is %XX in upper case.
std::string formEncode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// The service expects its four pairs sorted by key.
std::string buildQuery(std::string_view key, std::string_view language) {
    return "client=chromium&key=" + formEncode(key) + "&lang=" + formEncode(language) +
           "&output=json";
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
    const std::string& key = config.apiKey;
    auto target = ResolveEndpoint(ServiceKind::WebSpeech, config.endpoint, config.endpointSource,
                                  kRecognizePath);
    if (target.error) {
        return {{}, ServiceError(target.error.message, key, target.error.kind)};
    }
    std::string storage;
    HttpPost post;
    // Joined by hand: setting the query through the URL API would turn the upper-case hex
    // digits of the form encoding into lower case.
    post.url = target.value.url + "?" + buildQuery(key, language);
    post.shownUrl = target.value.url;
    post.headers = {"Content-Type: audio/l16; rate=" + std::to_string(sampleRate)};
    post.body = LittleEndianBytes(samples, storage);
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
        return {{}, ApiError(answer, answer.body, key)};
    }
    return {RedactSecret(FirstTranscript(answer.body), key), {}};
}

Result<std::string> GoogleSTT::Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate,
                                          const std::atomic<bool>* cancel) const {
    ServiceConfig webSpeech = config;
    webSpeech.service = ServiceKind::WebSpeech;
    return SpeechService(std::move(webSpeech)).Transcribe(samples, sampleRate, language, cancel);
}

GoogleSTT NewGoogleSTT(std::string language) {
    return GoogleSTT{std::move(language), LoadServiceConfig()};
}

GoogleSTT NewGoogleSTT(std::string language, ServiceConfig config) {
    return GoogleSTT{std::move(language), std::move(config)};
}

}  // namespace parlova
