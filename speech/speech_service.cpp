#include "speech/speech_service.h"

#include <algorithm>

#include "speech/clients/clients.h"
#include "speech/exchange/endpoint.h"
#include "speech/exchange/http_exchange.h"
#include "speech/redact/shown_body.h"
#include "speech/speech_settings.h"
#include "config/settings.h"

namespace parlova {

namespace {

struct ServiceFacts {
    ServiceKind service;
    std::string_view name;
    std::string_view endpoint;
    std::chrono::milliseconds segmentLimit;
    bool keyRequired;
};

// Segment limits keep each request within what the service takes in one go: the web speech
// endpoint stops listening after about ten seconds, the cloud API's synchronous request takes
// up to a minute, and transcription servers are happiest with half a minute.
constexpr ServiceFacts kFacts[] = {
    {ServiceKind::WebSpeech, "web-speech", "https://www.google.com", std::chrono::seconds(10),
     true},
    {ServiceKind::CloudSpeech, "cloud-speech", "https://speech.googleapis.com",
     std::chrono::seconds(55), true},
    {ServiceKind::OpenAI, "openai", "https://api.openai.com/v1", std::chrono::seconds(30), false},
};

const ServiceFacts& factsOf(ServiceKind service) {
    for (const auto& f : kFacts) {
        if (f.service == service) {
            return f;
        }
    }
    return kFacts[0];
}

// A header carries the key for these services: a line break in it would start a header of its
// own.
bool fitsInHeader(std::string_view key) {
    return std::none_of(key.begin(), key.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

std::string_view ServiceName(ServiceKind service) {
    return factsOf(service).name;
}

std::optional<ServiceKind> ServiceFromName(std::string_view name) {
    for (const auto& f : kFacts) {
        if (f.name == name) {
            return f.service;
        }
    }
    return std::nullopt;
}

std::string_view DefaultEndpoint(ServiceKind service) {
    return factsOf(service).endpoint;
}

std::chrono::milliseconds SegmentLimit(ServiceKind service) {
    return factsOf(service).segmentLimit;
}

bool KeyRequired(ServiceKind service) {
    return factsOf(service).keyRequired;
}

Error CheckEndpoint(ServiceKind service, std::string_view endpoint) {
    if (endpoint.empty()) {
        return {};
    }
    return ResolveEndpoint(service, std::string(endpoint), "", "").error;
}

std::string ShownSetting(std::string_view value) {
    std::string shown(value);
    // scheme://user:password@host...: the user information ends at the last '@' before the
    // path, query or fragment begins.
    const size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = std::min(shown.find_first_of("/?#", start), shown.size());
        const size_t at = shown.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start) {
            const size_t colon = shown.find(':', start);
            if (colon < at) {
                shown.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    return FirstCharacters(shown, kShownSettingCharacters);
}

std::chrono::milliseconds SpeechService::SegmentLimit() const {
    return parlova::SegmentLimit(config_.service);
}

Recognizer SpeechService::AsRecognizer() const {
    return [self = *this](const std::vector<int16_t>& samples, int64_t sampleRate,
                          const std::string& language, const std::string& hint,
                          const std::atomic<bool>* cancel) {
        if (hint.empty()) {
            return self.Transcribe(samples, sampleRate, language, cancel);
        }
        ServiceConfig config = self.Config();
        config.prompt = hint;
        return SpeechService(std::move(config)).Transcribe(samples, sampleRate, language, cancel);
    };
}

Result<std::string> SpeechService::Transcribe(const std::vector<int16_t>& samples,
                                              int64_t sampleRate, const std::string& language,
                                              const std::atomic<bool>* cancel) const {
    const ServiceConfig& c = config_;
    if (c.loadError) {
        return {{}, Redacted(c.loadError, c.apiKey)};
    }
    // Where a key may be entered is the window's to say, in the user's language.
    if (c.apiKey.empty() && KeyRequired(c.service)) {
        return {
            {},
            ServiceError(ErrorCause::MissingKey,
                         "No API key for the speech service " + std::string(ServiceName(c.service)),
                         {}, std::string(SettingName(SettingKey::ApiKey)))};
    }
    if (c.service != ServiceKind::WebSpeech && !fitsInHeader(c.apiKey)) {
        return {{},
                ServiceError(ErrorCause::BadSetting,
                             "The API key holds a line break or another control character", {},
                             std::string(SettingName(SettingKey::ApiKey)))};
    }
    if (sampleRate <= 0) {
        return {{},
                ServiceError(ErrorCause::Unspecified,
                             "Invalid sample rate " + std::to_string(sampleRate), c.apiKey)};
    }
    switch (c.service) {
        case ServiceKind::CloudSpeech:
            return TranscribeCloudSpeech(c, samples, sampleRate, language, cancel);
        case ServiceKind::OpenAI:
            return TranscribeOpenAI(c, samples, sampleRate, language, cancel);
        case ServiceKind::WebSpeech:
            break;
    }
    return TranscribeWebSpeech(c, samples, sampleRate, language, cancel);
}

std::unique_ptr<SpeechService> NewSpeechService(ServiceConfig config) {
    return std::make_unique<SpeechService>(std::move(config));
}

}  // namespace parlova
