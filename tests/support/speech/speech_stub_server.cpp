// A stand-in speech service for trying Parlova by hand without the real one:
//
//   build/tests/support/speech/speech_stub_server [transcript]
//
// prints the endpoint to use (PARLOVA_ENDPOINT=http://127.0.0.1:<port>) and answers every
// request with the transcript (default "hello world") until interrupted.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/speech/speech_stub.h"

namespace {
std::atomic<bool> interrupted{false};
void onSignal(int) {
    interrupted = true;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string transcript = argc > 1 ? argv[1] : "hello world";
    parlova::SpeechStub stub;
    if (!stub.Running()) {
        std::fprintf(stderr, "speech_stub_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    stub.SetDefaultAnswer(parlova::TranscriptAnswer(transcript));
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("PARLOVA_ENDPOINT=%s\nPARLOVA_API_KEY may be any non-empty text.\n",
                stub.Endpoint().c_str());
    std::fflush(stdout);

    size_t shown = 0;
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto requests = stub.Requests();
        for (; shown < requests.size(); ++shown) {
            const auto& r = requests[shown];
            // The key is a secret even here: show everything of the request but its value.
            std::string query;
            for (const auto& [k, v] : r.params) {
                query += (query.empty() ? "" : "&") + k + "=" + (k == "key" ? "***" : v);
            }
            std::printf("%s %s?%s  %s  %zu bytes\n", r.method.c_str(), r.path.c_str(),
                        query.c_str(), r.Header("Content-Type").c_str(), r.body.size());
            std::fflush(stdout);
        }
    }
    return 0;
}
