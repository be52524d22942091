// The start and stop sounds: made here, played on a device opened for each sound by the
// player's own thread.

#include <miniaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

#include "audio/audio_recorder.h"

namespace parlova {

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A note with soft edges, so that it starts and ends without a click.
void addNote(std::vector<int16_t>& out, double hz, double seconds, int rate) {
    const size_t count = static_cast<size_t>(seconds * rate);
    const size_t fade = static_cast<size_t>(0.008 * rate);
    for (size_t i = 0; i < count; ++i) {
        const double edge = std::min({1.0, static_cast<double>(i) / static_cast<double>(fade),
                                      static_cast<double>(count - i) / static_cast<double>(fade)});
        const double t = static_cast<double>(i) / rate;
        out.push_back(static_cast<int16_t>(std::lround(6000 * edge * std::sin(2 * kPi * hz * t))));
    }
}

}  // namespace

std::vector<int16_t> CueSamples(CueSound sound, int sampleRate) {
    // A fifth up to start, the same down to stop: told apart without looking.
    const double low = 660;
    const double high = 990;
    std::vector<int16_t> out;
    addNote(out, sound == CueSound::Start ? low : high, 0.07, sampleRate);
    addNote(out, sound == CueSound::Start ? high : low, 0.08, sampleRate);
    return out;
}

struct CuePlayer::Impl {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<std::pair<CueSound, uint64_t>> queue;  // guarded by mu
    uint64_t asked = 0;                               // guarded by mu
    uint64_t played = 0;      // the last sound done with, played or not; guarded by mu
    bool lastPlayed = false;  // guarded by mu
    std::string problem;      // guarded by mu
    bool shutdown = false;    // guarded by mu
    bool finished = false;    // guarded by mu: run has returned

    // What the device's callback plays; written before the device starts and read by its
    // thread only while it runs.
    std::vector<int16_t> samples;
    size_t position = 0;
    std::atomic<size_t> silence{0};  // frames of silence sent after the sound
    uint64_t current = 0;            // the sound's number
    // Sounds up to this number were given up on by whoever waited: cut short, or never begun.
    std::atomic<uint64_t> cutUpTo{0};

    ma_context context{};
    bool haveContext = false;

    static void callback(ma_device* device, void* output, const void*, ma_uint32 frames) {
        auto* self = static_cast<Impl*>(device->pUserData);
        auto* out = static_cast<int16_t*>(output);
        if (self->cutUpTo.load() >= self->current) {
            self->position = self->samples.size();  // whoever waited has gone on: silence
        }
        const size_t left = self->samples.size() - self->position;
        const size_t n = std::min<size_t>(frames, left);
        std::copy_n(self->samples.begin() + static_cast<ptrdiff_t>(self->position), n, out);
        std::fill(out + n, out + frames, int16_t{0});
        self->position += n;
        if (n < frames) {
            self->silence.fetch_add(frames - n);
        }
    }

    // Plays one sound whole; why not, when it could not.
    std::string play(CueSound sound, uint64_t number) {
        if (!haveContext) {
            ma_context_config config = ma_context_config_init();
            config.pulse.pApplicationName = "Parlova";
            // The sound server's own protocol (PulseAudio's, which PipeWire serves too), and no
            // other backend: without a server there is nothing to play on, and probing the
            // sound cards would only compete with the recorder's start.
            const ma_backend pulse[] = {ma_backend_pulseaudio};
            if (ma_context_init(pulse, 1, &config, &context) != MA_SUCCESS) {
                return "no sound server";
            }
            haveContext = true;
        }
        // Asked first: with no sink, the library's PulseAudio device would fail only after
        // making a connection of its own, which its failure path never frees.
        ma_device_info* sinks = nullptr;
        ma_uint32 sinkCount = 0;
        if (ma_context_get_devices(&context, &sinks, &sinkCount, nullptr, nullptr) != MA_SUCCESS ||
            sinkCount == 0) {
            return "no playback device";
        }
        samples = CueSamples(sound, kRate);
        current = number;
        position = 0;
        silence = 0;
        ma_device_config config = ma_device_config_init(ma_device_type_playback);
        config.playback.format = ma_format_s16;
        config.playback.channels = 1;
        config.sampleRate = kRate;
        config.periodSizeInMilliseconds = 10;
        config.dataCallback = callback;
        config.pUserData = this;
        ma_device device;
        if (ma_result r = ma_device_init(&context, &config, &device); r != MA_SUCCESS) {
            // A sound server that went away and came back leaves the context useless: the
            // next sound makes a new one.
            ma_context_uninit(&context);
            haveContext = false;
            return std::string("miniaudio: ") + ma_result_description(r);
        }
        std::string why;
        if (ma_result r = ma_device_start(&device); r != MA_SUCCESS) {
            why = std::string("miniaudio: ") + ma_result_description(r);
        } else {
            // The server has played the sound out once it asked for as much silence after it as
            // it buffers, and a little more for the sink's own latency.
            const size_t buffered =
                static_cast<size_t>(device.playback.internalPeriodSizeInFrames) *
                    device.playback.internalPeriods * kRate /
                    std::max<ma_uint32>(1, device.playback.internalSampleRate) +
                kRate / 20;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (silence.load() < buffered && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (silence.load() < buffered) {
                why = "the sound server did not play the sound";
            }
        }
        // Stopping first wakes a device loop that waits for a server gone quiet.
        ma_device_stop(&device);
        ma_device_uninit(&device);
        return why;
    }

    void run() {
        for (;;) {
            std::pair<CueSound, uint64_t> next;
            {
                std::unique_lock lock(mu);
                changed.wait(lock, [&] { return shutdown || !queue.empty(); });
                if (queue.empty()) {
                    break;
                }
                // Only the latest sound matters: one asked long ago is stale.
                next = queue.back();
                queue.clear();
            }
            std::string why =
                next.second <= cutUpTo.load() ? std::string() : play(next.first, next.second);
            std::lock_guard lock(mu);
            played = next.second;
            lastPlayed = why.empty();
            problem = std::move(why);
            changed.notify_all();
        }
        if (haveContext) {
            ma_context_uninit(&context);
        }
        std::lock_guard lock(mu);
        played = asked;
        finished = true;
        changed.notify_all();
    }
};

CuePlayer::CuePlayer() : impl_(std::make_shared<Impl>()) {
    // The thread keeps the state alive should it outlive the player.
    thread_ = std::thread([impl = impl_] { impl->run(); });
}

CuePlayer::~CuePlayer() {
    bool finished = false;
    {
        std::unique_lock lock(impl_->mu);
        impl_->shutdown = true;
        impl_->changed.notify_all();
        finished =
            impl_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return impl_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();  // stuck in the sound server: it ends on its own, if ever
    }
}

void CuePlayer::Play(CueSound sound) {
    std::lock_guard lock(impl_->mu);
    impl_->queue.emplace_back(sound, ++impl_->asked);
    impl_->changed.notify_all();
}

bool CuePlayer::PlayAndWait(CueSound sound, std::chrono::milliseconds bound) {
    std::unique_lock lock(impl_->mu);
    const uint64_t mine = ++impl_->asked;
    impl_->queue.emplace_back(sound, mine);
    impl_->changed.notify_all();
    if (!impl_->changed.wait_for(lock, bound, [&] { return impl_->played >= mine; })) {
        // Too late to be of use: whatever has not played yet never will.
        impl_->cutUpTo = std::max(impl_->cutUpTo.load(), mine);
        return false;
    }
    return impl_->played == mine && impl_->lastPlayed;
}

std::string CuePlayer::Problem() const {
    std::lock_guard lock(impl_->mu);
    return impl_->problem;
}

}  // namespace parlova
