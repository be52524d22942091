// How long a request takes to end against each hostile server, with the real limits (a stall
// under 100 B/s for 30 s, 2 minutes for the answer). Not a Google Benchmark: the cases take
// up to two minutes each and are worth one run, not many.
//
//   hostile_bench [web-speech|cloud-speech|openai] [case-name-part]
//
// Prints one line per case: the service, the case, the seconds it took to end, the error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "speech/speech_service.h"
#include "tests/speech/raw_http_server.h"

namespace parlova {
namespace {

struct Case {
    const char* name;
    std::string response;
    size_t atOnce = std::string::npos;
    std::chrono::milliseconds gap{0};
    bool throughProxy = false;
    std::string key = "AIzaBenchKey-0123456789";
};

std::string head(const std::string& status, size_t length, const std::string& extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::vector<Case> cases() {
    const std::string endless(1 << 20, ' ');
    const std::string ok = head("200 OK", endless.size());
    std::string hugeKey(60000, ' ');
    std::mt19937 rng(60000);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (char& c : hugeKey) {
        c = alphabet[rng() % alphabet.size()];
    }
    std::string echoes;
    while (echoes.size() < (16u << 20)) {
        echoes += hugeKey + "\n";
    }
    return {
        {"drip 1 B/s", ok + endless, ok.size(), std::chrono::milliseconds(1000)},
        {"headers 1 B/s", ok + endless, 0, std::chrono::milliseconds(1000)},
        {"drip 200 B/s", ok + endless, ok.size(), std::chrono::milliseconds(5)},
        {"proxy 407",
         "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
         std::string::npos,
         {},
         true},
        {"gzip", head("200 OK", 4, "Content-Encoding: gzip\r\n") + "\x1f\x8b\x08\x00"},
        {"60000-character key echoed to 16 MB",
         head("400 Bad Request", echoes.size()) + echoes,
         std::string::npos,
         {},
         false,
         hugeKey},
    };
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    using namespace parlova;
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string part = argc > 2 ? argv[2] : "";
    for (const ServiceKind service : kAllServices) {
        if (!only.empty() && ServiceName(service) != only) {
            continue;
        }
        for (const Case& c : cases()) {
            if (!part.empty() && std::string(c.name).find(part) == std::string::npos) {
                continue;
            }
            RawHttpServer server(c.response, c.atOnce, c.gap);
            ServiceConfig config;
            config.service = service;
            config.apiKey = c.key;
            config.endpoint = server.Endpoint();
            if (c.throughProxy) {
                ::setenv("https_proxy", server.Endpoint().c_str(), 1);
                config.endpoint = "https://speech.invalid";
            }
            if (service == ServiceKind::OpenAI) {
                config.endpoint += "/v1";
            }
            // A 55-second segment, the longest a request carries.
            const std::vector<int16_t> samples(55 * 16000, 1);
            const auto start = std::chrono::steady_clock::now();
            const auto [text, err] = SpeechService(config).Transcribe(samples, 16000, "cs-CZ");
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ::unsetenv("https_proxy");
            std::string said = err ? err.message : text;
            for (char& ch : said) {
                ch = ch == '\n' ? ' ' : ch;
            }
            std::printf("%-12s  %-36s  %7.2f s  %.150s\n",
                        std::string(ServiceName(service)).c_str(), c.name, took,
                        err ? err.message.c_str() : text.c_str());
            std::fflush(stdout);
        }
    }
}
