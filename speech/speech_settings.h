#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

// Which speech service to use and how to reach it. Nothing of this is built into the program:
// each value comes from the environment or from the per-user config file, first match wins
// (the window also asks the system keyring for the key, between the two).
//
//   service        PARLOVA_SERVICE   or  service=   (default web-speech)
//   API key        PARLOVA_API_KEY   or  api_key=   (no default)
//   endpoint       PARLOVA_ENDPOINT  or  endpoint=  (default: the service's own)
//   model          PARLOVA_MODEL     or  model=     (default whisper-1; openai only)
//   extra CA file  PARLOVA_CA_FILE   or  ca_file=   (default: the system's store only)
//
// The config file is parlova.conf (config/config_file.h says where it is and how it is read).
struct SpeechSettings {
    std::string service;  // a name such as "openai"; empty when unset
    std::string apiKey;
    std::string endpoint;  // empty: the service's default
    std::string model;
    std::string caFile;

    // Where each value came from: the variable's name (such as "PARLOVA_ENDPOINT"), the config
    // file's path, or empty when unset. The window writes "the keyring" for a key from there.
    std::string serviceSource;
    std::string apiKeySource;
    std::string endpointSource;
    std::string modelSource;
    std::string caFileSource;

    // The config file that was (or would have been) read; empty when there is no per-user
    // configuration folder at all.
    std::string configPath;
};

// The names of the settings in parlova.conf, and of their variables.
inline constexpr char kServiceName[] = "service";
inline constexpr char kApiKeyName[] = "api_key";
inline constexpr char kEndpointName[] = "endpoint";
inline constexpr char kModelName[] = "model";
inline constexpr char kCaFileName[] = "ca_file";

// Reads the settings afresh from the environment and the config file. A missing config file is
// no error; one that exists but cannot be read is, because the user evidently meant it to be
// used.
Result<SpeechSettings> LoadSpeechSettings();

// What a service object needs, from the settings: an unknown service name or `loadError` (a
// failed LoadSpeechSettings) becomes the config's loadError, which Transcribe reports.
ServiceConfig MakeServiceConfig(const SpeechSettings& settings, Error loadError = {});
// LoadSpeechSettings and MakeServiceConfig in one, for callers without a keyring.
ServiceConfig LoadServiceConfig();

}  // namespace parlova
