// Start-up cost of the app beside the floor of a bare Qt window built the same way: time from
// spawning the process to its first painted frame, and the process's peak resident memory.
// Then, with a virtual microphone, the app's CPU load while it records with the meter moving.
//
//   app_startup_bench [rounds]
//
// Runs on whatever Qt platform the environment names: under a real X server (xvfb-run -a ...)
// for figures that include talking to a display, or QT_QPA_PLATFORM=offscreen.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef PARLOVA_BENCH_HAS_VMIC
#include "tests/support/audio/virtual_mic.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
// The same clock as the probes' (first_paint.h), which is system-wide.
long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Run {
    double ms = 0;
    double peakMiB = 0;
};

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child Spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child.out = fdopen(fds[0], "r");
    return child;
}

// Reads lines until one parses as a number (the app also logs other lines on standard output).
bool ReadNumber(FILE* in, long long& value) {
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        char* end = nullptr;
        value = std::strtoll(line, &end, 10);
        if (end != line && (*end == '\n' || *end == '\0')) {
            return true;
        }
    }
    return false;
}

Run StartOnce(const std::string& program) {
    const long long t0 = MonotonicNs();
    Child child = Spawn({program, "first-paint"});
    long long painted = 0;
    const bool ok = ReadNumber(child.out, painted);
    std::fclose(child.out);
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not report a painted frame (status %d)\n", program.c_str(),
                     status);
        std::exit(1);
    }
    return {(painted - t0) / 1e6, usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

#ifdef PARLOVA_BENCH_HAS_VMIC
// Process CPU time so far (user + system), in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

void MeasureRecordingCpu(const std::string& app) {
    using parlova::testing::VirtualMic;
    if (!VirtualMic::PulseAudioInstalled()) {
        std::printf("\nCPU while recording: skipped (%s)\n", VirtualMic::kNotInstalled);
        return;
    }
    auto [mic, err] = VirtualMic::Start();
    if (err) {
        std::printf("\nCPU while recording: skipped (%s)\n", err.message.c_str());
        return;
    }
    // A voice-like signal: a tone whose loudness rises and falls like syllables.
    const int seconds = 16;
    std::vector<int16_t> signal(VirtualMic::kSampleRate * seconds);
    for (size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / VirtualMic::kSampleRate;
        const double envelope =
            0.55 + 0.35 * std::sin(2 * M_PI * 2.7 * t) * std::sin(2 * M_PI * 0.9 * t);
        signal[i] = static_cast<int16_t>(9000 * envelope * std::sin(2 * M_PI * 190 * t));
    }
    mic->Play(signal);

    Child child = Spawn({app, "record", std::to_string(seconds - 2)});
    long long listening = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, child.out) != nullptr) {
        if (std::sscanf(line, "listening=%lld", &listening) == 1) {
            break;
        }
    }
    const double warmup = 3, window = 10;
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    const double c0 = CpuSeconds(child.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double c1 = CpuSeconds(child.pid);
    while (std::fgets(line, sizeof line, child.out) != nullptr) {
    }
    std::fclose(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    std::printf("\nCPU while recording with the meter moving (%.0f s after a %.0f s warm-up):\n",
                window, warmup);
    if (listening != 1) {
        std::printf("  the app did not start listening; no figure\n");
        return;
    }
    std::printf("  %.1f %% of one core (UI, capture and level hand-over threads together)\n",
                100.0 * (c1 - c0) / window);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string floor = (dir / "app_probe_floor").string();
    const std::string app = (dir / "app_probe").string();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("platform: %s, %d rounds, alternating\n",
                platform != nullptr ? platform : "(default)", rounds);

    std::vector<double> floorMs, floorMiB, appMs, appMiB;
    StartOnce(floor);  // warm the file cache for both before measuring
    StartOnce(app);
    for (int r = 0; r < rounds; ++r) {
        Run f = StartOnce(floor);
        Run a = StartOnce(app);
        floorMs.push_back(f.ms);
        floorMiB.push_back(f.peakMiB);
        appMs.push_back(a.ms);
        appMiB.push_back(a.peakMiB);
    }
    const double fm = Median(floorMs), am = Median(appMs);
    const double fr = Median(floorMiB), ar = Median(appMiB);
    std::printf("\n%-28s %12s %14s\n", "to first painted frame", "median ms", "peak RSS MiB");
    std::printf("%-28s %12.1f %14.1f\n", "bare Qt window (floor)", fm, fr);
    std::printf("%-28s %12.1f %14.1f\n", "Parlova", am, ar);
    std::printf("%-28s %11.2fx %13.2fx\n", "ratio", am / fm, ar / fr);
    std::printf("(min..max ms: floor %.1f..%.1f, app %.1f..%.1f)\n",
                *std::min_element(floorMs.begin(), floorMs.end()),
                *std::max_element(floorMs.begin(), floorMs.end()),
                *std::min_element(appMs.begin(), appMs.end()),
                *std::max_element(appMs.begin(), appMs.end()));

#ifdef PARLOVA_BENCH_HAS_VMIC
    MeasureRecordingCpu(app);
#endif
    return 0;
}
