// Transcribe against the stand-in service on 127.0.0.1, beside the least a client can do to
// send the same bytes to the same server: one plain libcurl POST of a body built beforehand.
// Both make a new client per request, as Transcribe does; the difference is Transcribe's own
// work (settings, URL, body encoding, answer parsing, redaction).
//
//   build/bench/speech/speech_bench
//
// The goal is Transcribe within 1.2x of the plain POST for 10 s and 5 min of audio.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "speech/speech_service.h"
#include "speech/speech_settings.h"
#include "tests/support/speech/speech_stub.h"

namespace {

constexpr int64_t kRate = 16000;
constexpr char kKey[] = "AIzaSyBenchmark-0123456789abcdefghijklm";

struct Fixture {
    std::filesystem::path configHome;
    std::unique_ptr<parlova::SpeechStub> stub;

    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parlova-bench-XXXXXX").string();
        configHome = ::mkdtemp(tmpl.data());
        // Environment first, threads after.
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        ::unsetenv("PARLOVA_API_KEY");
        ::unsetenv("PARLOVA_ENDPOINT");
        ::unsetenv("PARLOVA_CA_FILE");
        parlova::InitSpeechClient();
        stub = std::make_unique<parlova::SpeechStub>();
        stub->SetDefaultAnswer(parlova::TranscriptAnswer("dobrý den"));
        std::filesystem::create_directories(configHome / "parlova");
        std::ofstream(configHome / "parlova" / "parlova.conf")
            << "api_key=" << kKey << "\nendpoint=" << stub->Endpoint() << "\n";
    }
    ~Fixture() {
        stub.reset();
        std::error_code ec;
        std::filesystem::remove_all(configHome, ec);
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;  // lives to the end: the server threads use it
    return *f;
}

std::vector<int16_t> speechLikeSamples(int64_t seconds) {
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<int16_t> s(static_cast<size_t>(seconds * kRate));
    for (auto& v : s) {
        v = static_cast<int16_t>(std::clamp(noise(rng), -32768.0, 32767.0));
    }
    return s;
}

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

void BM_Transcribe(benchmark::State& state) {
    Fixture& f = fixture();
    const auto samples = speechLikeSamples(state.range(0));
    // The web speech client with the settings read once, as a dictation makes it.
    parlova::ServiceConfig config = parlova::LoadServiceConfig();
    config.service = parlova::ServiceKind::WebSpeech;
    const parlova::SpeechService stt(config);
    for (auto _ : state) {
        auto [text, err] = stt.Transcribe(samples, kRate, "cs-CZ");
        if (err || text.empty()) {
            state.SkipWithError(err.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(text);
        state.PauseTiming();
        f.stub->ClearRequests();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRate * 2);
}

void BM_PlainCurlPost(benchmark::State& state) {
    Fixture& f = fixture();
    const auto samples = speechLikeSamples(state.range(0));
    const std::string body(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    const std::string url = f.stub->Endpoint() +
                            "/speech-api/v2/recognize?client=chromium&key=" + kKey +
                            "&lang=cs-CZ&output=json";
    for (auto _ : state) {
        CURL* h = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: audio/l16; rate=16000");
        headers = curl_slist_append(headers, "Expect:");
        std::string answer;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
        const CURLcode rc = curl_easy_perform(h);
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
        if (rc != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(rc));
            break;
        }
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        f.stub->ClearRequests();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRate * 2);
}

// Arguments: seconds of audio.
BENCHMARK(BM_PlainCurlPost)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transcribe)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
