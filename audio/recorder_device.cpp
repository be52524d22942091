// The recorder's device thread: it alone makes and releases the audio context and the capture
// devices, so that a sound server that stops answering holds up this thread and never a caller
// for longer than its bound.

#include <new>

#include "audio/audio_recorder_internal.h"
#include "audio/recorder_impl.h"

namespace parlova {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> abandonedRecorders{0};

// Whether the context's connection to PulseAudio has gone: the server was killed (and maybe
// started again). libpulse notices a hang-up only while the context's loop runs, and the
// library runs it only inside its own requests; a device opened on such a context asks for the
// source's description, the request ends with the connection, and the library goes on with a
// description that nobody filled in (a garbage sample format) instead of failing. One turn of
// the loop, without waiting, lets the context see the hang-up first.
bool pulseContextLost(ma_context* ctx) {
#ifdef MA_SUPPORT_PULSEAUDIO
    if (ctx->backend != ma_backend_pulseaudio || ctx->pulse.pa_mainloop_iterate == nullptr ||
        ctx->pulse.pa_context_get_state == nullptr) {
        return false;
    }
    using Iterate = int (*)(void* mainloop, int block, int* retval);
    using GetState = int (*)(void* context);
    const auto iterate = reinterpret_cast<Iterate>(ctx->pulse.pa_mainloop_iterate);
    const auto state = reinterpret_cast<GetState>(ctx->pulse.pa_context_get_state);
    for (int turn = 0; turn < 8 && iterate(ctx->pulse.pMainLoop, 0, nullptr) > 0; ++turn) {
    }
    constexpr int kReady = 4;  // PA_CONTEXT_READY
    return state(ctx->pulse.pPulseContext) != kReady;
#else
    (void)ctx;
    return false;
#endif
}

}  // namespace

AudioRecorder::Impl::~Impl() {
    if (logReady) {
        ma_log_unregister_callback(&log, logCallback);
        ma_log_uninit(&log);
    }
}

uint64_t AudioRecorder::Impl::submit(Job job) {
    std::lock_guard lock(jobsMu);
    if (finished == submitted) {
        busySince = Clock::now();
    }
    jobs.emplace_back(job, ++submitted);
    jobsChanged.notify_all();
    return submitted;
}

bool AudioRecorder::Impl::waitFor(uint64_t seq, Clock::time_point deadline) {
    std::unique_lock lock(jobsMu);
    return jobsChanged.wait_until(
        lock, deadline, [&] { return seq == 0 ? finished == submitted : finished >= seq; });
}

void AudioRecorder::Impl::runJobs() {
    for (;;) {
        std::pair<Job, uint64_t> job;
        {
            std::unique_lock lock(jobsMu);
            jobsChanged.wait(lock, [&] { return !jobs.empty(); });
            job = jobs.front();
            jobs.pop_front();
        }
        ma_result result = MA_SUCCESS;
        switch (job.first) {
            case Job::Open:
                result = openDevice();
                break;
            case Job::Release:
                releaseDevice();
                break;
            case Job::Shutdown:
                releaseDevice();
                releaseContext();
                break;
        }
        bool freeSelf = false;
        {
            std::unique_lock lock(jobsMu);
            if (job.first == Job::Open && abandonedOpen == job.second) {
                // Start gave up on this device; nobody will Stop it.
                lock.unlock();
                releaseDevice();
                lock.lock();
            }
            openResult = job.first == Job::Open ? result : openResult;
            finished = job.second;
            freeSelf = job.first == Job::Shutdown && orphaned;
            jobsChanged.notify_all();
            if (job.first == Job::Shutdown && !freeSelf) {
                return;
            }
        }
        if (freeSelf) {
            // Close left this recorder to us; nothing else refers to it any more.
            thread.detach();
            delete this;
            abandonedRecorders.fetch_sub(1);
            return;
        }
    }
}

void AudioRecorder::Impl::abandon() {
    orphaned = true;
    abandonedRecorders.fetch_add(1);
}

// Makes the context from the stored backends and configuration. The log is attached before
// the library runs, so that what it says while it probes the backends is printed too.
ma_result AudioRecorder::Impl::makeContext() {
    auto* made = new (std::nothrow) ma_context();
    if (made == nullptr) {
        return MA_OUT_OF_MEMORY;
    }
    ma_context_config cfg = contextConfig;
    cfg.pLog = &log;
    ma_result result = ma_context_init(backends.empty() ? nullptr : backends.data(),
                                       static_cast<ma_uint32>(backends.size()), &cfg, made);
    if (result != MA_SUCCESS) {
        delete made;
        return result;
    }
    ctx = made;
    backend = made->backend;
    return MA_SUCCESS;
}

void AudioRecorder::Impl::releaseContext() {
    if (ctx != nullptr) {
        ma_context_uninit(ctx);
        delete ctx;
        ctx = nullptr;
    }
}

ma_result AudioRecorder::Impl::tryOpen() {
    auto* made = new (std::nothrow) ma_device();
    if (made == nullptr) {
        return MA_OUT_OF_MEMORY;
    }
    ma_device_config cfg = config;
    cfg.dataCallback = deviceCallback;
    cfg.pUserData = this;
    if (ma_result result = ma_device_init(ctx, &cfg, made); result != MA_SUCCESS) {
        delete made;
        return result;
    }
    device = made;
    // A block that the device delivers before this returns is appended like any other.
    if (ma_result result = ma_device_start(made); result != MA_SUCCESS) {
        releaseDevice();
        return result;
    }
    return MA_SUCCESS;
}

// Opens and starts a capture device. A context whose sound server went away (killed and
// started again) fails every device from then on, so a failure, or a context known to have
// lost its server, makes the context anew (no device exists on it here) and tries once more.
ma_result AudioRecorder::Impl::openDevice() {
    releaseDevice();
    if (ctx != nullptr && !pulseContextLost(ctx) && tryOpen() == MA_SUCCESS) {
        return MA_SUCCESS;
    }
    releaseContext();
    if (ma_result made = makeContext(); made != MA_SUCCESS) {
        return made;
    }
    return tryOpen();
}

// Stops, uninitialises and frees the device held, if any. Stopping first wakes a capture
// loop that waits for a source that has gone quiet; uninitialising alone would wait for data
// that may never come. A device that never started is already stopped, and this returns at
// once.
void AudioRecorder::Impl::releaseDevice() {
    ma_device* held = device;
    if (held == nullptr) {
        return;
    }
    device = nullptr;
    ma_device_stop(held);
    ma_device_uninit(held);
    delete held;
}

void AudioRecorder::Impl::deviceCallback(ma_device* dev, void* /*output*/, const void* input,
                                         ma_uint32 frameCount) {
    static_cast<Impl*>(dev->pUserData)->onBlock(input, frameCount);
}

int internal::AbandonedRecorders() {
    return abandonedRecorders.load();
}

}  // namespace parlova
