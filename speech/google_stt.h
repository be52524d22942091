#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace parlova {

// The speech client for one dictation.
struct GoogleSTT {
    std::string language;

    Result<std::string> Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate) const;
};

GoogleSTT NewGoogleSTT(std::string language);

}  // namespace parlova
