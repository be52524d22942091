#include "audio/audio_recorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "audio/audio_recorder_internal.h"
#include "audio/recorder_impl.h"

namespace parlova {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ma_uint32 kSampleRate = 16000;

// A new recording starts with room for this many seconds, so that short dictations never
// reallocate on the capture thread; longer ones double the buffer as they go.
constexpr size_t kInitialSeconds = 10;

// The capture buffer: 40 periods of 25 ms, one second in all. The library's default (three
// periods, 75 ms) lost a word whenever a busy machine kept the capture thread from running for
// longer than that; PulseAudio keeps up to the whole buffer for a thread that falls behind. The
// period stays the library's low-latency one, so blocks (and the meter) keep their pace.
constexpr ma_uint32 kPeriodMilliseconds = 25;
constexpr ma_uint32 kPeriods = 40;

// How long each operation waits for the recorder's device thread. A sound server that answers
// at all opens or releases a device within milliseconds; these bounds only turn a frozen one
// into an error instead of a hang.
constexpr auto kStopWait = 2s;
constexpr auto kStartWait = 3s;
constexpr auto kCloseWait = 5s;

Error maError(ma_result result) {
    return Error{std::string("miniaudio: ") + ma_result_description(result)};
}

Error noAnswer() {
    return Error{"the sound server does not answer (no reply within " +
                 std::to_string(std::chrono::seconds(kStartWait).count()) +
                 " s); check that it runs, or restart it"};
}

// Every message of the audio library goes to standard output, whatever its level, so that a
// user who reports a microphone problem can paste what the library said.
void printLogMessage(void* /*userData*/, ma_uint32 /*level*/, const char* message) {
    std::printf("LOG: %s\n", message);
    std::fflush(stdout);
}

}  // namespace

void AudioRecorder::Impl::onBlock(const void* input, ma_uint32 frameCount) {
    if (!recording.load()) {
        return;
    }

    // The bytes are little-endian whatever the host is; decode them explicitly.
    block.resize(frameCount);
    const auto* bytes = static_cast<const unsigned char*>(input);
    for (ma_uint32 i = 0; i < frameCount; ++i) {
        const auto value = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        block[i] = static_cast<int16_t>(value);
    }

    // The level is reported outside the lock, so a slow receiver never holds up Stop.
    if (levelReceiver) {
        double level = internal::calculateRMS(block) / 10000.0;
        if (level > 1.0) {
            level = 1.0;
        }
        levelReceiver(level);
    }

    if (frameCount == 0) {
        return;
    }
    std::lock_guard lock(mu);
    // Stop may have come while the level was reported: what arrives after it is not part
    // of the recording it handed over.
    if (!recording.load()) {
        return;
    }
    if (frames.capacity() - frames.size() < frameCount) {
        // Doubling keeps the copies rare and the peak (old plus new storage while growing)
        // within three times the samples held, whichever standard library builds this.
        frames.reserve(std::max(frames.capacity() * 2, frames.size() + frameCount));
    }
    frames.insert(frames.end(), block.begin(), block.end());
}

struct RecorderAccess {
    static AudioRecorder::Impl* impl(const AudioRecorder& recorder) { return recorder.impl_.get(); }
};

AudioRecorder::AudioRecorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioRecorder::~AudioRecorder() {
    Close();
}

size_t AudioRecorder::CopySince(size_t from, std::vector<int16_t>& out) {
    // Not serialised with Start and Stop: a follower must not wait while they wait for the
    // sound server.
    if (!impl_) {
        return 0;
    }
    std::lock_guard lock(impl_->mu);
    const std::vector<int16_t>& frames = impl_->frames;
    if (from >= frames.size()) {
        return 0;
    }
    out.insert(out.end(), frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end());
    return frames.size() - from;
}

Error AudioRecorder::Start() {
    std::lock_guard life(lifecycle_);
    if (!impl_) {
        return maError(MA_INVALID_OPERATION);
    }
    Impl& impl = *impl_;
    const auto deadline = Clock::now() + kStartWait;

    // A device still being released (its Stop gave up waiting) goes before a new one is made,
    // so that two never run at once.
    if (!impl.waitFor(0, deadline)) {
        return noAnswer();
    }
    {
        std::lock_guard lock(impl.mu);
        impl.frames = std::vector<int16_t>();
        impl.frames.reserve(kInitialSeconds * kSampleRate);
        impl.levelReceiver = LevelCallback;
        impl.recording = true;
    }
    const uint64_t open = impl.submit(Impl::Job::Open);
    bool answered = false;
    ma_result result = MA_SUCCESS;
    {
        std::unique_lock lock(impl.jobsMu);
        answered =
            impl.jobsChanged.wait_until(lock, deadline, [&] { return impl.finished >= open; });
        if (answered) {
            result = impl.openResult;
        } else {
            // The thread releases the device itself if it ever gets one.
            impl.abandonedOpen = open;
        }
    }
    if (answered && result == MA_SUCCESS) {
        return {};
    }
    std::lock_guard lock(impl.mu);
    impl.recording = false;
    return answered ? maError(result) : noAnswer();
}

std::vector<int16_t> AudioRecorder::Stop() {
    std::lock_guard life(lifecycle_);
    if (!impl_) {
        return {};
    }
    Impl& impl = *impl_;
    std::vector<int16_t> samples;
    {
        // Once `recording` is false under the lock, the capture thread appends nothing more, so
        // the samples are complete without waiting for the device.
        std::lock_guard lock(impl.mu);
        impl.recording = false;
        samples.swap(impl.frames);
    }
    // Waiting keeps the usual order (the device is gone when Stop returns); a server that holds
    // the device longer only delays the next Start, which then reports it.
    const uint64_t release = impl.submit(Impl::Job::Release);
    (void)impl.waitFor(release, Clock::now() + kStopWait);
    return samples;
}

void AudioRecorder::Close() {
    std::lock_guard life(lifecycle_);
    if (!impl_) {
        return;
    }
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mu);
        impl.recording = false;
    }
    // The device goes before the context it was made on, both on the device thread.
    const auto now = Clock::now();
    const uint64_t shutdown = impl.submit(Impl::Job::Shutdown);
    {
        std::unique_lock lock(impl.jobsMu);
        // The wait for a hung device counts from when it stopped answering: a Stop that gave up
        // on it at exit has already spent part of it, and the program ends within kCloseWait
        // of the server's last answer.
        const auto deadline = std::min(now, impl.busySince) + kCloseWait;
        if (!impl.jobsChanged.wait_until(lock, deadline,
                                         [&] { return impl.finished >= shutdown; })) {
            // The sound server holds the device. Freeing the context under it could crash when
            // the server wakes; waiting could keep the program from ending. The thread keeps
            // both and frees them if the server ever answers.
            impl.abandon();
            impl_.release();
            return;
        }
    }
    impl.thread.join();
    impl_.reset();
}

namespace internal {

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorderOn(std::span<const ma_backend> backends,
                                                          const ma_context_config& contextConfig) {
    auto impl = std::make_unique<AudioRecorder::Impl>();
    impl->backends.assign(backends.begin(), backends.end());
    impl->contextConfig = contextConfig;

    if (ma_result result = ma_log_init(nullptr, &impl->log); result != MA_SUCCESS) {
        return {nullptr, maError(result)};
    }
    impl->logReady = true;
    impl->logCallback = ma_log_callback_init(printLogMessage, nullptr);
    ma_log_register_callback(&impl->log, impl->logCallback);

    if (ma_result result = impl->makeContext(); result != MA_SUCCESS) {
        return {nullptr, maError(result)};
    }

    impl->config = ma_device_config_init(ma_device_type_capture);
    impl->config.sampleRate = kSampleRate;
    impl->config.capture.format = ma_format_s16;
    impl->config.capture.channels = 1;
    impl->config.alsa.noMMap = MA_TRUE;
    impl->config.periodSizeInMilliseconds = kPeriodMilliseconds;
    impl->config.periods = kPeriods;

    AudioRecorder::Impl* raw = impl.get();
    raw->thread = std::thread([raw] { raw->runJobs(); });
    return {std::make_unique<AudioRecorder>(std::move(impl)), {}};
}

void DataCallback(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount) {
    AudioRecorder::Impl* impl =
        RecorderAccess::impl(*static_cast<AudioRecorder*>(device->pUserData));
    if (impl != nullptr) {
        impl->onBlock(input, frameCount);
    }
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
    return RecorderAccess::impl(recorder)->config;
}

ma_backend ContextBackend(const AudioRecorder& recorder) {
    const AudioRecorder::Impl* impl = RecorderAccess::impl(recorder);
    return impl != nullptr ? impl->backend.load() : ma_backend_null;
}

void SetDeviceConfig(AudioRecorder& recorder, const ma_device_config& config) {
    RecorderAccess::impl(recorder)->config = config;
}

}  // namespace internal

Result<std::unique_ptr<AudioRecorder>> NewAudioRecorder() {
    // No backend list: the library tries the backends built into it in its own order.
    return internal::NewAudioRecorderOn({}, ma_context_config_init());
}

}  // namespace parlova
