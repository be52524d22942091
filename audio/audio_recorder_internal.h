#pragma once

// Entry points of the recorder for its own tests and benchmarks. The program uses only
// audio_recorder.h; this header brings in miniaudio, so only targets that link
// parlova_miniaudio include it.

#include <cstdint>
#include <span>

#include "audio/audio_recorder.h"
#include "miniaudio.h"

namespace parlova::internal {

// Like NewAudioRecorder, but the context tries only `backends` (all defaults when empty) and is
// made from `contextConfig`, whose pLog the recorder replaces by its own log. Tests use it for
// miniaudio's null backend and for custom backends that fail on cue.
Result<std::unique_ptr<AudioRecorder>> NewAudioRecorderOn(std::span<const ma_backend> backends,
                                                          const ma_context_config& contextConfig);

// The data callback that every capture device of the recorder runs; device->pUserData is the
// AudioRecorder. Tests feed blocks through it directly.
void DataCallback(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

// Root mean square of a block of samples; 0 for an empty block.
double calculateRMS(std::span<const int16_t> block);

// The capture configuration that every Start copies, and the backend the context settled on.
ma_device_config PreparedDeviceConfig(const AudioRecorder& recorder);
ma_backend ContextBackend(const AudioRecorder& recorder);

// Replaces the capture configuration that the next Start copies; call it while no recording
// runs. The benchmarks use it to compare the library's own buffer with the recorder's.
void SetDeviceConfig(AudioRecorder& recorder, const ma_device_config& config);

// Recorders whose Close gave up on a stuck device and that their thread has not freed yet.
int AbandonedRecorders();

}  // namespace parlova::internal
