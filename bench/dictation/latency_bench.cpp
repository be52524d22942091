// Stop→text: how long the user waits for the text after pressing Stop, for dictations of 5 to
// 120 s, segmented while speaking beside one upload after Stop.
//
//   build/bench/dictation/dictation_latency_bench [--quick]
//
// The whole listening cycle runs as in the program (the dictation module, the real speech client,
// HTTP to a stand-in service on 127.0.0.1); only the microphone is simulated: synthesised Czech
// speech over -50 dBFS pink noise, handed to the cycle's audio source in 20 ms blocks at the pace
// of the clock. The stand-in answers each request as a slow link and a busy service would: the
// upload at 1 Mbit/s per connection, then 0.3 s plus 5% of the request's audio.
//
// Goal: the 30, 60 and 120 s dictations' Stop→text within 1.2x of the 10 s one (one segment).
// --quick runs 5, 10 and 30 s only.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "dictation/dictation.h"
#include "speech/speech_service.h"
#include "speech/speech_settings.h"
#include "tests/dictation/fed_source.h"
#include "tests/dictation/synthetic_speech.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kGaps[] = {0.3, 1.5, 0.5, 0.8, 1.2, 0.4, 1.0, 0.6, 0.3, 0.7};
constexpr size_t kBlock = 320;  // 20 ms
constexpr double kUplinkBitsPerSecond = 1e6;

// The stand-in's answer time for a request body.
std::chrono::milliseconds serviceTime(size_t bodyBytes) {
    const double upload = static_cast<double>(bodyBytes) * 8 / kUplinkBitsPerSecond;
    const double audio = static_cast<double>(bodyBytes) / 2 / 16000;
    return std::chrono::milliseconds(static_cast<long>((upload + 0.3 + 0.05 * audio) * 1000));
}

struct Run {
    double seconds;
    double stopToText;
    size_t requests;
};

// One dictation through the listening cycle; returns how long the text took after Stop.
Run dictate(testing::FedSource& source, SpeechStub& stub, const std::vector<int16_t>& speech,
            bool segmented) {
    std::mutex mu;
    std::condition_variable woken;
    bool wake = false;
    ListeningConfig config;
    config.settings = [segmented] {
        DictationSettings settings;
        settings.recognize = [](const std::vector<int16_t>& samples, int64_t rate,
                                const std::string& language, const std::string&,
                                const std::atomic<bool>* cancel) {
            // The web speech client with the settings of this moment, as the window makes one.
            ServiceConfig webSpeech = LoadServiceConfig();
            webSpeech.service = ServiceKind::WebSpeech;
            return SpeechService(std::move(webSpeech)).Transcribe(samples, rate, language, cancel);
        };
        // One upload after Stop: a limit that no dictation reaches.
        settings.segmentLimit =
            segmented ? std::chrono::milliseconds(10000) : std::chrono::hours(10);
        return settings;
    };
    config.language = [] { return std::string("cs-CZ"); };
    config.wake = [&] {
        std::lock_guard lock(mu);
        wake = true;
        woken.notify_all();
    };
    Listening listening(&source, config);
    const size_t requestsBefore = stub.RequestCount();

    auto [id, err] = listening.Listen();
    if (err || !source.WaitUntilRecording()) {
        std::fprintf(stderr, "cannot start: %s\n", err.message.c_str());
        std::exit(1);
    }
    // Without segments nothing happens before Stop, so the capture need not keep the clock.
    auto next = Clock::now();
    for (size_t at = 0; at < speech.size(); at += kBlock) {
        const size_t n = std::min(kBlock, speech.size() - at);
        source.Feed({speech.begin() + static_cast<std::ptrdiff_t>(at),
                     speech.begin() + static_cast<std::ptrdiff_t>(at + n)});
        if (segmented) {
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    }
    const auto stopped = Clock::now();
    listening.Stop();
    std::vector<DictationEvent> events;
    while (events.empty()) {
        std::unique_lock lock(mu);
        woken.wait(lock, [&] { return wake; });
        wake = false;
        lock.unlock();
        events = listening.TakeEvents();
    }
    const double latency = std::chrono::duration<double>(Clock::now() - stopped).count();
    if (events.front().kind != DictationEvent::Kind::Text) {
        std::fprintf(stderr, "no text: %s\n", events.front().text.c_str());
        std::exit(1);
    }
    return {static_cast<double>(speech.size()) / 16000, latency,
            stub.RequestCount() - requestsBefore};
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    using namespace parlova;
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (const std::string& error = test::Material().error; !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Settings and the stand-in before any thread of ours.
    std::string home = (std::filesystem::temp_directory_path() / "parlova-lat-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) {
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::setenv("PARLOVA_API_KEY", "latency-bench-key", 1);
    ::unsetenv("PARLOVA_CA_FILE");
    SpeechStub stub;
    ::setenv("PARLOVA_ENDPOINT", stub.Endpoint().c_str(), 1);
    InitSpeechClient();
    stub.SetResponder([](const StubRequest& r) {
        StubAnswer a = TranscriptAnswer("dobrý den");
        a.delay = serviceTime(r.body.size());
        return a;
    });

    testing::FedSource source;

    const std::vector<double> lengths =
        quick ? std::vector<double>{5, 10, 30} : std::vector<double>{5, 10, 30, 60, 120};
    std::printf("%-10s %-28s %-28s %s\n", "dictation", "segmented: Stop->text",
                "one upload: Stop->text", "segmented / 10 s");
    double tenSeconds = 0;
    for (double seconds : lengths) {
        // The 10 s dictation stays just within the limit: the single segment to compare with.
        const double length = seconds == 10 ? 9.95 : seconds;
        const auto speech = test::MakeRecording("bench", kGaps, length, -50).samples;
        const Run seg = dictate(source, stub, speech, true);
        const Run one = dictate(source, stub, speech, false);
        if (seconds == 10) {
            tenSeconds = seg.stopToText;
        }
        char ratio[32] = "";
        if (tenSeconds > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2fx", seg.stopToText / tenSeconds);
        }
        std::printf("%5.0f s    %6.2f s (%2zu requests)        %6.2f s (%zu request)         %s\n",
                    seg.seconds, seg.stopToText, seg.requests, one.stopToText, one.requests, ratio);
        std::fflush(stdout);
    }
    stub.Stop();
    std::filesystem::remove_all(home);
    return 0;
}
