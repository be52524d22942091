#include "speech/speech_settings.h"

#include <string_view>

namespace parlova {

ServiceConfig MakeServiceConfig(const Settings& s) {
    ServiceConfig c;
    // The file matters only where the environment leaves a setting to it.
    const bool allFromEnvironment = s.service.FromEnvironment() && s.apiKey.FromEnvironment() &&
                                    s.endpoint.FromEnvironment() && s.model.FromEnvironment() &&
                                    s.caFile.FromEnvironment();
    if (s.fileError && !allFromEnvironment) {
        c.loadError = s.fileError;
    }
    if (!s.service.value.empty()) {
        if (const auto service = ServiceFromName(s.service.value)) {
            c.service = *service;
        } else if (!c.loadError) {
            c.loadError =
                Error{"Unknown speech service \"" + ShownSetting(s.service.value) + "\" (set in " +
                          s.service.source + "); choose web-speech, cloud-speech or openai",
                      ErrorKind::Settings, 0, ErrorCause::BadSetting,
                      std::string(SettingName(SettingKey::Service))};
        }
    }
    // Without a key the request could not go out anyway, and the key may be on a line that
    // could not be read: the file is what to fix first.
    if (!c.loadError && s.damage && s.apiKey.value.empty() && KeyRequired(c.service)) {
        c.loadError = s.damage;
    }
    c.apiKey = s.apiKey.value;
    c.endpoint = s.endpoint.value;
    c.endpointSource = s.endpoint.source;
    c.model = s.model.value;
    c.caFile = s.caFile.value;
    c.caFileSource = s.caFile.source;
    return c;
}

ServiceConfig LoadServiceConfig() {
    return MakeServiceConfig(LoadSettings());
}

}  // namespace parlova
