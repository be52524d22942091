#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

// The web speech client for one dictation: it sends one recording to the speech service and
// returns the first transcript of the answer. Its settings (endpoint, key, CA file, limits) are
// fixed when it is made.
struct GoogleSTT {
    std::string language;
    ServiceConfig config;  // its `service` is ignored: this is always the web speech request

    // Sends `samples` (mono, signed 16-bit, at `sampleRate`) in one POST and blocks until the
    // exchange ends. Returns the transcript, possibly empty when nothing was recognised, or an
    // error whose text is fit to show: it never contains the API key.
    //
    // `cancel`, when given, is polled during the exchange: once it reads true the request is
    // abandoned promptly and an error is returned. Safe to call from several threads at once.
    Result<std::string> Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate,
                                   const std::atomic<bool>* cancel = nullptr) const;
};

// Reads the settings from the environment and parlova.conf (see speech/speech_settings.h) now,
// so each new client sees an edited file.
GoogleSTT NewGoogleSTT(std::string language);
GoogleSTT NewGoogleSTT(std::string language, ServiceConfig config);

}  // namespace parlova
