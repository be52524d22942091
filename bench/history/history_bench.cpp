// What keeping a finished text costs the UI thread, with texts of 300 bytes in a history of
// 1,000 lines, in a folder under the system's temporary folder:
//   - Append: the usual case, the file as this process left it (a lock, one write);
//   - Append after another process wrote: the file counted again first;
//   - Append that trims: 1,001 lines rewritten as the newest 500 (written, fsynced, renamed);
//   - Read: the History dialog's read of 1,000 lines.
// Goal: well under a frame (16 ms) for the first two and the read, under 100 ms for the trim.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "history/history.h"

namespace {

using parlova::History;
namespace fs = std::filesystem;

const std::string kText = [] {
    std::string text;
    while (text.size() < 300) {
        text += "Příliš žluťoučký kůň úpěl ďábelské ódy. ";
    }
    return text.substr(0, 300);
}();

class Folder {
public:
    Folder() {
        std::string name = (fs::temp_directory_path() / "parlova-history-bench-XXXXXX").string();
        path_ = ::mkdtemp(name.data()) != nullptr ? name : std::string();
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

void fill(History& history, size_t lines) {
    for (size_t i = 0; i < lines; ++i) {
        (void)history.Append("cs-CZ", kText);
    }
}

void BM_Append(benchmark::State& state) {
    Folder folder;
    // Never trims: what is measured is the append alone.
    History history(folder.Path(), 1'000'000, 1'000'000);
    fill(history, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.Append("cs-CZ", kText));
    }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

void BM_AppendAfterAnotherProcess(benchmark::State& state) {
    Folder folder;
    History mine(folder.Path(), 1'000'000, 1'000'000);
    History theirs(folder.Path(), 1'000'000, 1'000'000);
    fill(mine, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        (void)theirs.Append("cs-CZ", kText);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mine.Append("cs-CZ", kText));
    }
}
BENCHMARK(BM_AppendAfterAnotherProcess)->Unit(benchmark::kMicrosecond);

void BM_AppendThatTrims(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(History(folder.Path()).File());
        History fresh(folder.Path(), 500, 1000);
        fill(fresh, 1000);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh.Append("cs-CZ", kText));
    }
}
BENCHMARK(BM_AppendThatTrims)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
    Folder folder;
    History history(folder.Path(), 1'000'000, 1'000'000);
    fill(history, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.Read());
    }
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
