#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/error.h"

namespace parlova {

class AudioRecorder {
public:
    Error Start();
    std::vector<int16_t> Stop();
    void Close();

    std::function<void(double)> LevelCallback;
    int64_t sampleRate = 16000;
};

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder();

}  // namespace parlova
