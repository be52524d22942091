#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "config/settings.h"
#include "speech/speech_service.h"

namespace parlova {

// Which speech service to use and how to reach it: the service, key, endpoint, model and CA
// file of the settings (config/settings.h says where each comes from; the window also asks the
// system keyring for the key, between the environment and the file).

// What a service object needs, from the settings. Transcribe then reports, instead of sending
// anything: an unknown service name; a parlova.conf that could not be read, unless the
// environment sets all five speech settings; a damaged one, when no key was found elsewhere
// (what dictation needs may be on its unreadable lines).
ServiceConfig MakeServiceConfig(const Settings& settings);
// LoadSettings and MakeServiceConfig in one, for callers without a keyring.
ServiceConfig LoadServiceConfig();

}  // namespace parlova
