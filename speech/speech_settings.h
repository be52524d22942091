#pragma once

#include <chrono>
#include <string>

#include "common/error.h"

namespace parlova {

// Where the speech service is and how to reach it. Nothing of this is built into the program:
// each value comes from the environment or from the per-user config file, first match wins.
//
//   API key        PARLOVA_API_KEY   or  api_key=   (no default)
//   endpoint       PARLOVA_ENDPOINT  or  endpoint=  (default https://www.google.com)
//   extra CA file  PARLOVA_CA_FILE   or  ca_file=   (default: the system's store only)
//
// The config file holds `name=value` lines; names and values are trimmed, a line starting with
// `#` is a comment, unknown names are ignored, and an empty value counts as unset.
struct SpeechSettings {
    std::string apiKey;
    std::string endpoint;
    std::string caFile;

    // Where each value came from ("PARLOVA_ENDPOINT", the config file's path, or "default"),
    // so that an error about a bad value can tell the user where to fix it.
    std::string endpointSource;
    std::string caFileSource;

    // The config file that was (or would have been) read; empty when there is no per-user
    // configuration folder at all.
    std::string configPath;
};

inline constexpr char kDefaultEndpoint[] = "https://www.google.com";

// The path of parlova.conf: $XDG_CONFIG_HOME/parlova/ (when absolute), else ~/.config/parlova/;
// %APPDATA%\parlova\ on Windows. Empty when none of these variables is set.
std::string SpeechConfigPath();

// Reads the settings afresh, so that an edited file or environment takes effect at the next
// request. A missing config file is no error; one that exists but cannot be read is, because
// the user evidently meant it to be used.
Result<SpeechSettings> LoadSpeechSettings();

// Bounds on a dead exchange. The connect timeout covers TCP and TLS set-up. The stall limit
// abandons a transfer that moves fewer than `stallBytesPerSecond` on average over `stallTime`;
// a live upload, however slow the line, keeps moving bytes and is never cut, and the service
// answers within seconds once the upload is in.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout{15000};
    long stallBytesPerSecond = 1;
    std::chrono::seconds stallTime{60};
};

TransferLimits CurrentTransferLimits();

// Test seam: tests shorten the limits so that a dead server is detected in a second instead of a
// minute. Takes effect for requests that start afterwards.
void SetTransferLimitsForTesting(const TransferLimits& limits);

}  // namespace parlova
