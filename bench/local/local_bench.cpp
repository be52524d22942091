// The built-in recogniser's speed and memory per model size, with models of the real shapes and
// random weights (no real model can be downloaded here) and a decode forced to a realistic
// number of tokens, so that the decoder costs what it costs with speech.
//
//     local_bench [--sizes tiny,base,small] [--threads 2] [--runs 3] [--tokens 80]
//
// For each size, in a process of its own (so that its peak memory is its own): the time to load
// the model, then a 10 s segment recognised with the encoder's context cut to the segment (the
// default) and with the whole 30 s window, as a real-time factor (seconds of computing per
// second of audio; the median of the runs); the time a running recognition takes to return
// after Cancel, and the time until the engine has let go of it; and the process's peak resident
// memory beside the model file's size. "CPU" columns are processor seconds (all threads) per second
// of audio: on a machine shared with other work they say what the wall clock cannot.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local/engine.h"
#include "local/local.h"
#include "tests/support/local/test_model.h"

namespace {

using namespace parlova;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<int16_t> noise(double duration, uint32_t seed) {
    // Speech-loud noise; the forced decode makes its content irrelevant.
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 3000.0);
    std::vector<int16_t> out(static_cast<size_t>(duration * 16000));
    for (int16_t& s : out) {
        s = static_cast<int16_t>(std::clamp(d(gen), -32767.0, 32767.0));
    }
    return out;
}

struct Settings {
    std::vector<std::string> sizes{"tiny", "base"};
    int threads = 2;
    int runs = 3;
    int tokens = 80;  // about 10 s of Czech: 25 words at some 3 tokens a word
};

local_internal::ModelShape shapeOf(const std::string& size) {
    if (size == "tiny")
        return local_internal::tinyShape();
    if (size == "base")
        return local_internal::baseShape();
    if (size == "small")
        return local_internal::smallShape();
    if (size == "medium")
        return local_internal::mediumShape();
    return local_internal::largeV3TurboShape();
}

// Forces the decoder through `count` ordinary word tokens, then the end of the text.
local_internal::Hooks forcedDecode(LocalRecognizer& r, int count) {
    const int end = local_internal::RecognizerAccess::endOfText(r);
    std::vector<int> words;
    for (int i = 0; i < count; ++i) {
        words.push_back(1000 + (i * 7919) % 40000);  // made-up syllables, never punctuation
    }
    local_internal::Hooks hooks;
    hooks.filterLogits = [words, end](float* logits, int vocab, const int*, int done) {
        const int keep =
            done < static_cast<int>(words.size()) ? words[static_cast<size_t>(done)] : end;
        const float kept = logits[keep];
        std::fill(logits, logits + vocab, -INFINITY);
        logits[keep] = std::isfinite(kept) ? kept + 100 : 100;
    };
    return hooks;
}

// Processor time of this process so far, every thread: unlike the wall clock, it hardly moves
// with what else the machine is doing.
double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One model size, in this process: prints one line of figures.
int measure(const std::string& size, const std::string& path, const Settings& s) {
    const auto segment = noise(10.0, 1);
    LocalOptions options;
    options.threads = s.threads;
    // Real-time factor on the wall clock and processor seconds per second of audio.
    auto run = [&](std::chrono::milliseconds margin, double& rtf, double& cpu) -> bool {
        options.contextMargin = margin;
        LocalRecognizer r;
        if (Error err = r.Load(path, options)) {
            std::fprintf(stderr, "%s\n", err.message.c_str());
            return false;
        }
        local_internal::RecognizerAccess::setHooks(r, forcedDecode(r, s.tokens));
        std::vector<double> times, cpus;
        for (int i = 0; i < s.runs; ++i) {
            const double cpuStart = cpuSeconds();
            const auto start = Clock::now();
            auto [text, err] = r.Recognize(segment, 16000, "cs-CZ", "", nullptr);
            if (err) {
                std::fprintf(stderr, "%s\n", err.message.c_str());
                return false;
            }
            times.push_back(seconds(start));
            cpus.push_back(cpuSeconds() - cpuStart);
        }
        rtf = median(times) / 10.0;
        cpu = median(cpus) / 10.0;
        return true;
    };

    LocalRecognizer loader;
    const auto loadStart = Clock::now();
    if (Error err = loader.Load(path, options)) {
        std::fprintf(stderr, "%s\n", err.message.c_str());
        return 1;
    }
    const double load = seconds(loadStart);
    loader.Close();

    double cut = 0, full = 0, cutCpu = 0, fullCpu = 0;
    if (!run(LocalOptions{}.contextMargin, cut, cutCpu) ||
        !run(std::chrono::milliseconds(-1), full, fullCpu)) {
        return 1;
    }

    // Cancel: a 30 s segment through the whole window, cancelled once the engine is at work.
    // The caller's wait, and the engine's until it lets go of the run.
    double cancelMs = 0, engineMs = 0;
    {
        options.contextMargin = std::chrono::milliseconds(-1);
        LocalRecognizer r;
        (void)r.Load(path, options);
        std::promise<void> started, stopped;
        std::atomic<bool> once{false};
        local_internal::Hooks hooks = forcedDecode(r, s.tokens);
        hooks.engineStarted = [&] {
            if (!once.exchange(true)) {
                started.set_value();
            }
        };
        hooks.afterRun = [&](const local_internal::EngineOutcome&) { stopped.set_value(); };
        local_internal::RecognizerAccess::setHooks(r, hooks);
        std::atomic<bool> cancel{false};
        const auto long30 = noise(30.0, 2);
        auto result = std::async(std::launch::async,
                                 [&] { return r.Recognize(long30, 16000, "cs-CZ", "", &cancel); });
        started.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto asked = Clock::now();
        cancel = true;
        result.wait();
        cancelMs = seconds(asked) * 1000;
        stopped.get_future().wait();
        engineMs = seconds(asked) * 1000;
    }

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::printf("%-6s %7.0f MB %6.2f s %9.3f %9.3f %9.3f %9.3f %6.0f/%-4.0f ms %8.0f MB %6.2fx\n",
                size.c_str(), fileMb, load, cut, full, cutCpu, fullCpu, cancelMs, engineMs, peakMb,
                peakMb / fileMb);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::string one, onePath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sizes") {
            s.sizes.clear();
            std::stringstream list(next());
            for (std::string size; std::getline(list, size, ',');) {
                s.sizes.push_back(size);
            }
        } else if (a == "--threads") {
            s.threads = std::atoi(next().c_str());
        } else if (a == "--runs") {
            s.runs = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--tokens") {
            s.tokens = std::atoi(next().c_str());
        } else if (a == "--one") {  // internal: one size in a child process
            one = next();
            onePath = next();
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sizes tiny,base,small] [--threads N] [--runs N] "
                         "[--tokens N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!one.empty()) {
        return measure(one, onePath, s);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("parlova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf(
        "built-in recogniser, %d thread(s), %d physical core(s), a 10 s segment with %d "
        "forced tokens, median of %d\n",
        s.threads, PhysicalCores(), s.tokens, s.runs);
    std::printf("%-6s %10s %8s %9s %9s %9s %9s %12s %11s %7s\n", "model", "file", "load", "RTF cut",
                "RTF full", "CPU cut", "CPU full", "cancel", "peak RSS", "/file");
    std::fflush(stdout);
    int status = 0;
    for (const std::string& size : s.sizes) {
        const std::string path = (folder / ("ggml-" + size + ".bin")).string();
        if (Error err = testing::WriteTestModel(path, shapeOf(size))) {
            std::fprintf(stderr, "%s\n", err.message.c_str());
            status = 1;
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            const std::string threads = std::to_string(s.threads), runs = std::to_string(s.runs),
                              tokens = std::to_string(s.tokens);
            execl("/proc/self/exe", argv[0], "--one", size.c_str(), path.c_str(), "--threads",
                  threads.c_str(), "--runs", runs.c_str(), "--tokens", tokens.c_str(), nullptr);
            _exit(127);
        }
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            status = 1;
        }
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(folder);
    return status;
}
