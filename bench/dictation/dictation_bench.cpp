// What following a recording costs: the segmenter (voice detector included) and the detector
// alone, as CPU time per second of audio. The segmenter runs on every captured block, so the
// goal is under 1% of a core: cpu_per_audio_second below 10 ms.
//
// The audio is synthesised Czech dictation over pink noise at -40 dBFS (espeak-ng and sox, as
// in the tests), fed in the 20 ms blocks that the capture delivers.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "dictation/segmenter.h"
#include "dictation/voice_detector.h"
#include "tests/dictation/synthetic_speech.h"

namespace parlova {
namespace {

constexpr double kGaps[] = {0.3, 1.5, 0.5, 0.8, 1.2, 0.4, 1.0, 0.6, 0.3, 0.7};
constexpr double kSeconds = 60;

const std::vector<int16_t>& dictation() {
    static const std::vector<int16_t> samples =
        test::MakeRecording("bench", kGaps, kSeconds, -40).samples;
    return samples;
}

// CPU time per second of audio; divided by one second, the share of a core that following a
// recording takes.
void reportShare(benchmark::State& state) {
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool haveMaterial(benchmark::State& state) {
    if (!test::Material().error.empty()) {
        state.SkipWithError(test::Material().error.c_str());
        return false;
    }
    return true;
}

void BM_Segmenter(benchmark::State& state) {
    if (!haveMaterial(state)) {
        return;
    }
    const std::vector<int16_t>& samples = dictation();
    const size_t block = test::kTestSampleRate / 50;
    for (auto _ : state) {
        Segmenter segmenter;
        size_t cuts = 0;
        for (size_t at = 0; at + block <= samples.size(); at += block) {
            cuts += segmenter.Push({samples.data() + at, block}).size();
        }
        benchmark::DoNotOptimize(cuts);
    }
    reportShare(state);
}

void BM_VoiceDetector(benchmark::State& state) {
    if (!haveMaterial(state)) {
        return;
    }
    const std::vector<int16_t>& samples = dictation();
    for (auto _ : state) {
        VoiceDetector detector(test::kTestSampleRate);
        const size_t frame = detector.FrameSamples();
        size_t speech = 0;
        for (size_t at = 0; at + frame <= samples.size(); at += frame) {
            speech += detector.IsSpeech({samples.data() + at, frame}) ? 1 : 0;
        }
        benchmark::DoNotOptimize(speech);
    }
    reportShare(state);
}

BENCHMARK(BM_Segmenter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceDetector)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlova

BENCHMARK_MAIN();
