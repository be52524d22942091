#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace parlova {

// The speech client for one dictation: it sends one recording to the speech service and
// returns the first transcript of the answer. The endpoint and the API key are settings (see
// speech/speech_settings.h), read afresh at each request.
struct GoogleSTT {
    std::string language;

    // Sends `samples` (mono, signed 16-bit, at `sampleRate`) in one POST and blocks until the
    // exchange ends. Returns the transcript, possibly empty when nothing was recognised, or an
    // error whose text is fit to show: it never contains the API key.
    //
    // `cancel`, when given, is polled during the exchange: once it reads true the request is
    // abandoned promptly and an error is returned. Safe to call from several threads at once.
    Result<std::string> Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate,
                                   const std::atomic<bool>* cancel = nullptr) const;
};

GoogleSTT NewGoogleSTT(std::string language);

// Prepares the HTTP library's process-wide state. Transcribe does this itself on first use, in
// a thread-safe way; calling it at start-up, before any thread exists, just moves that cost out
// of the first dictation.
void InitSpeechClient();

// The text of every error that Transcribe returns when `cancel` stopped it.
inline constexpr char kTranscribeCancelled[] = "The request was cancelled";

}  // namespace parlova
