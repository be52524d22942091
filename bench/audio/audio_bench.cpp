// What recording costs: the data callback's time per 10 ms block (the capture thread must
// keep up, so the goal is under 1% of the block's duration), and the memory a 10-minute
// recording holds at its peak, growth included (the samples alone take 19.2 MB).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_recorder_internal.h"
#include "tests/support/audio/scripted_backend.h"

// Every allocation of this program is counted, so that the buffer's peak includes the moments
// when it holds its old and its new storage at once.
namespace {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};
constexpr size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(size_t size) {
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(raw) = size;
    const int64_t now = liveBytes += static_cast<int64_t>(size);
    int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(raw) + kHeader;
}

void countedFree(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* raw = static_cast<char*>(p) - kHeader;
    liveBytes -= static_cast<int64_t>(*static_cast<size_t*>(raw));
    std::free(raw);
}
}  // namespace

void* operator new(size_t size) {
    return countedAlloc(size);
}
void* operator new[](size_t size) {
    return countedAlloc(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    countedFree(p);
}

namespace parlova {
namespace {

constexpr ma_uint32 kBlockFrames = 160;  // 10 ms at 16 kHz
constexpr int64_t kTenMinutesOfBlocks = 10 * 60 * 100;

std::unique_ptr<AudioRecorder> startedRecorder(testing::ScriptedBackend& backend) {
    auto [recorder, err] =
        internal::NewAudioRecorderOn(testing::ScriptedBackend::Backends(), backend.ContextConfig());
    if (err || recorder->Start()) {
        std::abort();
    }
    return std::move(recorder);
}

std::vector<int16_t> speechLikeBlock() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<int16_t> block(kBlockFrames);
    for (auto& s : block) {
        s = static_cast<int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
    }
    return block;
}

// One block through the data callback, with a level receiver like the window's (it only hands
// the value on). The recorder restarts every ten minutes of audio, so the cost includes the
// buffer's growth as a long dictation sees it.
void BM_DataCallbackPerBlock(benchmark::State& state) {
    testing::ScriptedBackend backend;
    auto recorder = startedRecorder(backend);
    std::atomic<double> lastLevel{0};
    recorder->LevelCallback = [&lastLevel](double level) {
        lastLevel.store(level, std::memory_order_relaxed);
    };
    auto device = std::make_unique<ma_device>();
    device->pUserData = recorder.get();
    const std::vector<int16_t> block = speechLikeBlock();

    int64_t blocks = 0;
    auto busy = std::chrono::steady_clock::duration::zero();
    auto since = std::chrono::steady_clock::now();
    for (auto _ : state) {
        internal::DataCallback(device.get(), nullptr, block.data(), kBlockFrames);
        if (++blocks == kTenMinutesOfBlocks) {
            state.PauseTiming();
            busy += std::chrono::steady_clock::now() - since;
            benchmark::DoNotOptimize(recorder->Stop());
            if (recorder->Start()) {
                std::abort();
            }
            blocks = 0;
            since = std::chrono::steady_clock::now();
            state.ResumeTiming();
        }
    }
    busy += std::chrono::steady_clock::now() - since;
    benchmark::DoNotOptimize(lastLevel.load());
    // The time per block as a share of the block's own 10 ms, in parts per million (restarts
    // excluded); the goal, 1%, is 10000.
    const double seconds = std::chrono::duration<double>(busy).count();
    state.counters["ppm_of_10ms"] = seconds / static_cast<double>(state.iterations()) / 10e-3 * 1e6;
}
BENCHMARK(BM_DataCallbackPerBlock);

// A ten-minute recording fed block by block, then handed over by Stop. The figure is the most
// memory the recording held at any moment, against the 19.2 MB of its samples.
void BM_TenMinuteRecordingPeakMemory(benchmark::State& state) {
    const auto blockFrames = static_cast<ma_uint32>(state.range(0));
    const int64_t blocks = 10 * 60 * 16000 / blockFrames;
    const std::vector<int16_t> pattern = speechLikeBlock();
    std::vector<int16_t> block;
    while (block.size() < blockFrames) {
        block.insert(block.end(), pattern.begin(), pattern.end());
    }
    block.resize(blockFrames);

    double peakMB = 0, heldMB = 0;
    for (auto _ : state) {
        testing::ScriptedBackend backend;
        auto [recorder, err] = internal::NewAudioRecorderOn(testing::ScriptedBackend::Backends(),
                                                            backend.ContextConfig());
        if (err) {
            std::abort();
        }
        auto device = std::make_unique<ma_device>();
        device->pUserData = recorder.get();

        const int64_t before = liveBytes.load();
        peakBytes.store(before);
        if (recorder->Start()) {
            std::abort();
        }
        for (int64_t i = 0; i < blocks; ++i) {
            internal::DataCallback(device.get(), nullptr, block.data(), blockFrames);
        }
        std::vector<int16_t> samples = recorder->Stop();
        benchmark::DoNotOptimize(samples.data());
        peakMB = static_cast<double>(peakBytes.load() - before) / 1e6;
        heldMB = static_cast<double>(samples.capacity() * sizeof(int16_t)) / 1e6;
    }
    const double idealMB = 10 * 60 * 16000 * 2 / 1e6;
    state.counters["ideal_MB"] = idealMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["peak_vs_ideal"] = peakMB / idealMB;
    state.counters["held_after_stop_MB"] = heldMB;
}
// 160 frames is the 10 ms block; 1200 is what PulseAudio delivers here through the virtual
// microphone.
BENCHMARK(BM_TenMinuteRecordingPeakMemory)
    ->Arg(160)
    ->Arg(1200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlova

BENCHMARK_MAIN();
