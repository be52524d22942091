// The cost of hiding the API key in a failure answer before it is shown: a 1 MB answer with a
// key of the usual size, and with a 14-character key (whose halves are hidden too, so its
// runs are shorter), and a 16 MB answer (the most the client reads) with a 60,000-character
// key, once echoed throughout and once not present at all.
//
//   build/bench/speech/speech_redact_bench

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "speech/redact/speech_redact.h"
#include "tests/speech/key_echoes.h"

namespace {

std::string randomKey(size_t size, unsigned seed) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_/+=%&\"<>";
    std::mt19937 rng(seed);
    std::string key(size, ' ');
    for (char& c : key) {
        c = alphabet[rng() % alphabet.size()];
    }
    return key;
}

// An HTML error page of `size` bytes that quotes the request (and so the key, in each spelling
// in turn) every `every` bytes, or never when `every` is 0.
std::string failurePage(const std::string& key, size_t size, size_t every) {
    const auto echoes = parlova::test::KeyEchoes(key);
    const std::string filler =
        "<tr><td class=\"status\">400</td><td>Bad Request &amp; nothing else; see "
        "https://example.com/errors?code=400&amp;lang=cs-CZ%20now \\u00e9</td></tr>\n";
    std::string page;
    size_t next = every;
    for (size_t i = 0; page.size() < size; ++i) {
        page += filler;
        if (every > 0 && page.size() >= next) {
            page += "<p>" + echoes[i % echoes.size()].text + "</p>\n";
            next += every;
        }
    }
    page.resize(size);
    return page;
}

void run(benchmark::State& state, const std::string& page, const std::string& key) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(parlova::RedactSecret(page, key));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Redact1MBKey64(benchmark::State& state) {
    const std::string key = randomKey(64, 1);
    run(state, failurePage(key, size_t{1} << 20, 64 << 10), key);
}

void BM_Redact1MBKey14(benchmark::State& state) {
    const std::string key = randomKey(14, 4);
    run(state, failurePage(key, size_t{1} << 20, 64 << 10), key);
}

void BM_Redact16MBKey60000Echoed(benchmark::State& state) {
    const std::string key = randomKey(60000, 2);
    run(state, failurePage(key, size_t{16} << 20, 0x10000), key);
}

void BM_Redact16MBKey60000Absent(benchmark::State& state) {
    const std::string key = randomKey(60000, 3);
    run(state, failurePage(key, size_t{16} << 20, 0), key);
}

BENCHMARK(BM_Redact1MBKey64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redact1MBKey14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redact16MBKey60000Echoed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redact16MBKey60000Absent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
