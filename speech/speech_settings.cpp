#include "speech/speech_settings.h"

#include <cstdlib>
#include <string_view>

#include "common/trim.h"
#include "config/config_file.h"

namespace parlova {

namespace {

// An unset and an empty variable mean the same: the next source is asked.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(Trim(v)) : std::string();
}

struct Source {
    const char* variable;
    const char* name;
    std::string SpeechSettings::*value;
    std::string SpeechSettings::*source;
};

constexpr Source kSources[] = {
    {"PARLOVA_SERVICE", kServiceName, &SpeechSettings::service, &SpeechSettings::serviceSource},
    {"PARLOVA_API_KEY", kApiKeyName, &SpeechSettings::apiKey, &SpeechSettings::apiKeySource},
    {"PARLOVA_ENDPOINT", kEndpointName, &SpeechSettings::endpoint, &SpeechSettings::endpointSource},
    {"PARLOVA_MODEL", kModelName, &SpeechSettings::model, &SpeechSettings::modelSource},
    {"PARLOVA_CA_FILE", kCaFileName, &SpeechSettings::caFile, &SpeechSettings::caFileSource},
};

}  // namespace

Result<SpeechSettings> LoadSpeechSettings() {
    SpeechSettings s;
    s.configPath = ConfigPath();
    bool needFile = false;
    for (const Source& src : kSources) {
        s.*src.value = envValue(src.variable);
        if (!(s.*src.value).empty()) {
            s.*src.source = src.variable;
        }
        needFile |= (s.*src.value).empty();
    }
    if (!needFile || s.configPath.empty()) {
        return {std::move(s), {}};
    }
    auto [values, err] = ReadConfigValues(s.configPath);
    if (err) {
        return {std::move(s), err};
    }
    // The environment takes precedence over the whole file.
    for (const Source& src : kSources) {
        const auto it = values.find(src.name);
        if (it != values.end() && (s.*src.source) != src.variable) {
            s.*src.value = it->second;
            s.*src.source = s.configPath;
        }
    }
    return {std::move(s), {}};
}

ServiceConfig MakeServiceConfig(const SpeechSettings& s, Error loadError) {
    ServiceConfig c;
    c.loadError = std::move(loadError);
    if (!s.service.empty()) {
        if (const auto service = ServiceFromName(s.service)) {
            c.service = *service;
        } else if (!c.loadError) {
            c.loadError =
                Error{"Unknown speech service \"" + ShownSetting(s.service) + "\" (set in " +
                          s.serviceSource + "); choose web-speech, cloud-speech or openai",
                      ErrorKind::Settings, 0, ErrorCause::BadSetting, kServiceName};
        }
    }
    c.apiKey = s.apiKey;
    c.endpoint = s.endpoint;
    c.endpointSource = s.endpointSource;
    c.model = s.model;
    c.caFile = s.caFile;
    c.caFileSource = s.caFileSource;
    return c;
}

ServiceConfig LoadServiceConfig() {
    auto [settings, err] = LoadSpeechSettings();
    return MakeServiceConfig(settings, std::move(err));
}

}  // namespace parlova
