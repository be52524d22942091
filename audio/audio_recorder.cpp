#include "audio/audio_recorder.h"

namespace parlova {

Error AudioRecorder::Start() { return Error{"miniaudio: not implemented"}; }
std::vector<int16_t> AudioRecorder::Stop() { return {}; }
void AudioRecorder::Close() {}

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder() {
    return {std::make_unique<AudioRecorder>(), {}};
}

}  // namespace parlova
