#pragma once

// The request of each service. SpeechService::Transcribe has already checked what all three
// share (the settings loaded, a key where one is needed, a sample rate); each function here
// builds its request, sends it through PostRequest and reads the answer. Internal to the speech
// module: web_speech.cpp, cloud_speech.cpp and openai_speech.cpp define them.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

Result<std::string> TranscribeWebSpeech(const ServiceConfig& config,
                                        const std::vector<int16_t>& samples, int64_t sampleRate,
                                        const std::string& language,
                                        const std::atomic<bool>* cancel);
Result<std::string> TranscribeCloudSpeech(const ServiceConfig& config,
                                          const std::vector<int16_t>& samples, int64_t sampleRate,
                                          const std::string& language,
                                          const std::atomic<bool>* cancel);
Result<std::string> TranscribeOpenAI(const ServiceConfig& config,
                                     const std::vector<int16_t>& samples, int64_t sampleRate,
                                     const std::string& language, const std::atomic<bool>* cancel);

// The samples as 16-bit little-endian bytes. On a little-endian machine the samples in memory
// already are exactly these bytes, so they are used as they lie, without a copy of up to tens
// of megabytes; elsewhere the bytes are swapped into `storage`.
std::string_view LittleEndianBytes(const std::vector<int16_t>& samples, std::string& storage);

}  // namespace parlova
