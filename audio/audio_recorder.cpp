#include "audio/audio_recorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "audio/audio_recorder_internal.h"

namespace parlova {

namespace {

constexpr ma_uint32 kSampleRate = 16000;

// A new recording starts with room for this many seconds, so that short dictations never
// reallocate on the capture thread; longer ones double the buffer as they go.
constexpr size_t kInitialSeconds = 10;

Error maError(ma_result result) {
    return Error{std::string("miniaudio: ") + ma_result_description(result)};
}

// Every message of the audio library goes to standard output, whatever its level, so that a
// user who reports a microphone problem can paste what the library said.
void printLogMessage(void* /*userData*/, ma_uint32 /*level*/, const char* message) {
    std::printf("LOG: %s\n", message);
    std::fflush(stdout);
}

}  // namespace

struct AudioRecorder::Impl {
    // Owned; made by NewAudioRecorder, null after Close.
    ma_context* ctx = nullptr;
    // Owned; the device of the current recording, or one that failed to start. Only Start, Stop
    // and Close touch it, all under `lifecycle`.
    ma_device* device = nullptr;
    // True from Start until Stop; the capture thread reads it without a lock.
    std::atomic<bool> recording{false};
    // The samples of the current recording, guarded by `mu`.
    std::vector<int16_t> frames;
    // Guards `frames` and the writes of `recording`; the capture thread takes it only to append.
    std::mutex mu;
    // The capture configuration that every Start copies.
    ma_device_config config{};
    // The context's own log, alive as long as the context.
    ma_log log{};
    ma_log_callback logCallback{};
    // Held by Start, Stop and Close for their whole run. The capture thread never takes it, so
    // Stop may hold it while it waits for the capture thread to leave. This is what makes Start
    // wait for a Stop that is still releasing the previous device, and Close wait for a Stop.
    std::mutex lifecycle;
    // The capture thread's decoded copy of the current block, kept to avoid an allocation per
    // block. Only one device (so one capture thread) exists at a time.
    std::vector<int16_t> block;
};

struct RecorderAccess {
    static void onBlock(AudioRecorder& recorder, const void* input, ma_uint32 frameCount) {
        AudioRecorder::Impl& impl = *recorder.impl_;
        if (!impl.recording.load()) {
            return;
        }

        // The bytes are little-endian whatever the host is; decode them explicitly.
        impl.block.resize(frameCount);
        const auto* bytes = static_cast<const unsigned char*>(input);
        for (ma_uint32 i = 0; i < frameCount; ++i) {
            const auto value = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            impl.block[i] = static_cast<int16_t>(value);
        }

        // The level is reported outside the lock, so a slow receiver never holds up Stop.
        if (recorder.LevelCallback) {
            double level = internal::calculateRMS(impl.block) / 10000.0;
            if (level > 1.0) {
                level = 1.0;
            }
            recorder.LevelCallback(level);
        }

        if (frameCount == 0) {
            return;
        }
        std::lock_guard lock(impl.mu);
        std::vector<int16_t>& frames = impl.frames;
        if (frames.capacity() - frames.size() < frameCount) {
            // Doubling keeps the copies rare and the peak (old plus new storage while growing)
            // within three times the samples held, whichever standard library builds this.
            frames.reserve(std::max(frames.capacity() * 2, frames.size() + frameCount));
        }
        frames.insert(frames.end(), impl.block.begin(), impl.block.end());
    }

    // Stops, uninitialises and frees the device held, if any. Callers hold `lifecycle` but not
    // `mu`: stopping waits for the capture thread to leave the data callback, which may be
    // waiting for `mu`.
    static void releaseDevice(AudioRecorder::Impl& impl) {
        ma_device* device = impl.device;
        if (device == nullptr) {
            return;
        }
        impl.device = nullptr;
        // Stopping first wakes a capture loop that waits for a source that has gone quiet;
        // uninitialising alone would wait for data that may never come. A device that never
        // started is already stopped, and this returns at once.
        ma_device_stop(device);
        ma_device_uninit(device);
        delete device;
    }

    static ma_device_config config(const AudioRecorder& recorder) { return recorder.impl_->config; }
    static ma_backend backend(const AudioRecorder& recorder) {
        return recorder.impl_->ctx != nullptr ? recorder.impl_->ctx->backend : ma_backend_null;
    }
};

AudioRecorder::AudioRecorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioRecorder::~AudioRecorder() {
    if (impl_) {
        Close();
    }
}

size_t AudioRecorder::CopySince(size_t from, std::vector<int16_t>& out) {
    std::lock_guard lock(impl_->mu);
    const std::vector<int16_t>& frames = impl_->frames;
    if (from >= frames.size()) {
        return 0;
    }
    out.insert(out.end(), frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end());
    return frames.size() - from;
}

Error AudioRecorder::Start() {
    std::lock_guard life(impl_->lifecycle);
    if (impl_->ctx == nullptr) {
        return maError(MA_INVALID_OPERATION);
    }

    // A device left from a Start that failed (or from a recording that was never stopped) goes
    // before a new one is made, so that no device is leaked and two never run at once. This
    // happens before `mu` is taken: a running device's capture thread may be waiting for it.
    RecorderAccess::releaseDevice(*impl_);

    std::lock_guard lock(impl_->mu);
    impl_->frames = std::vector<int16_t>();
    impl_->frames.reserve(kInitialSeconds * kSampleRate);
    impl_->recording = true;

    auto* device = new (std::nothrow) ma_device();
    if (device == nullptr) {
        return maError(MA_OUT_OF_MEMORY);
    }
    ma_device_config config = impl_->config;
    config.dataCallback = internal::DataCallback;
    config.pUserData = this;
    if (ma_result result = ma_device_init(impl_->ctx, &config, device); result != MA_SUCCESS) {
        delete device;
        return maError(result);
    }
    impl_->device = device;

    // A block that the device delivers before this returns waits for `mu` in the callback and
    // is appended after it.
    if (ma_result result = ma_device_start(device); result != MA_SUCCESS) {
        return maError(result);
    }
    return {};
}

std::vector<int16_t> AudioRecorder::Stop() {
    std::lock_guard life(impl_->lifecycle);
    {
        std::lock_guard lock(impl_->mu);
        impl_->recording = false;
    }
    RecorderAccess::releaseDevice(*impl_);

    // The capture thread is gone; the lock only keeps the hand-over obviously safe.
    std::lock_guard lock(impl_->mu);
    std::vector<int16_t> samples;
    samples.swap(impl_->frames);
    return samples;
}

void AudioRecorder::Close() {
    std::lock_guard life(impl_->lifecycle);
    {
        std::lock_guard lock(impl_->mu);
        impl_->recording = false;
    }
    // The device goes before the context it was made on.
    RecorderAccess::releaseDevice(*impl_);
    if (impl_->ctx != nullptr) {
        ma_context_uninit(impl_->ctx);
        delete impl_->ctx;
        impl_->ctx = nullptr;
        ma_log_unregister_callback(&impl_->log, impl_->logCallback);
        ma_log_uninit(&impl_->log);
    }
}

namespace internal {

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorderOn(std::span<const ma_backend> backends,
                                                          const ma_context_config& contextConfig) {
    auto impl = std::make_unique<AudioRecorder::Impl>();

    impl->ctx = new (std::nothrow) ma_context();
    if (impl->ctx == nullptr) {
        return {nullptr, maError(MA_OUT_OF_MEMORY)};
    }
    // The log is ready before the context is made, so that what the library says while it
    // probes the backends is printed too.
    if (ma_result result = ma_log_init(nullptr, &impl->log); result != MA_SUCCESS) {
        delete impl->ctx;
        return {nullptr, maError(result)};
    }
    impl->logCallback = ma_log_callback_init(printLogMessage, nullptr);
    ma_log_register_callback(&impl->log, impl->logCallback);

    ma_context_config config = contextConfig;
    config.pLog = &impl->log;
    ma_result result = ma_context_init(backends.empty() ? nullptr : backends.data(),
                                       static_cast<ma_uint32>(backends.size()), &config, impl->ctx);
    if (result != MA_SUCCESS) {
        ma_log_unregister_callback(&impl->log, impl->logCallback);
        ma_log_uninit(&impl->log);
        delete impl->ctx;
        return {nullptr, maError(result)};
    }

    impl->config = ma_device_config_init(ma_device_type_capture);
    impl->config.sampleRate = kSampleRate;
    impl->config.capture.format = ma_format_s16;
    impl->config.capture.channels = 1;
    impl->config.alsa.noMMap = MA_TRUE;

    return {std::make_unique<AudioRecorder>(std::move(impl)), {}};
}

void DataCallback(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount) {
    RecorderAccess::onBlock(*static_cast<AudioRecorder*>(device->pUserData), input, frameCount);
}

double calculateRMS(std::span<const int16_t> block) {
    if (block.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (int16_t sample : block) {
        const double value = sample;
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(block.size()));
}

ma_device_config PreparedDeviceConfig(const AudioRecorder& recorder) {
    return RecorderAccess::config(recorder);
}

ma_backend ContextBackend(const AudioRecorder& recorder) {
    return RecorderAccess::backend(recorder);
}

}  // namespace internal

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder() {
    // No backend list: the library tries the backends built into it in its own order.
    return internal::NewAudioRecorderOn({}, ma_context_config_init());
}

}  // namespace parlova
