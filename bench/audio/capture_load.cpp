// How much of a recording a busy machine loses: the virtual microphone plays a known signal
// while busy-loop processes (nice 0) compete for the CPU, and the recording is compared with
// what was played, allowing for the start latency. Optionally the capture thread itself is held
// up now and then (the level receiver sleeps), as a stalled capture thread would be, or the
// sound server is (SIGSTOP, then SIGCONT), as a starved server would be.
//
// Each run is done twice: with the library's own capture buffer (75 ms) and with the
// recorder's. What is missing is split into "dropped" (the capture path lost it: the recording
// jumps over it) and "dry" (silence stands in its place: the feeder, not the recorder, fell
// behind), so that a machine too busy to feed the microphone does not count against the
// recorder.
//
//   audio_capture_load [--hogs N] [--seconds S] [--stall-ms MS] [--freeze-ms MS]
//                      [--stall-every-ms MS] [--runs R]
//
// Needs `pulseaudio` (scripts/setup installs it). Prints one line per run and a summary.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_recorder_internal.h"
#include "tests/support/audio/signal_match.h"
#include "tests/support/audio/virtual_mic.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::VirtualMic;

struct Options {
    int hogs = 4;
    int seconds = 20;
    int stallMs = 0;
    int freezeMs = 0;
    int stallEveryMs = 2000;
    int runs = 1;
};

// Busy-loop shell processes, ended when this goes (or when this program dies).
class CpuHogs {
public:
    explicit CpuHogs(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t parent = ::getpid();
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) {
                    ::_exit(0);
                }
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (child > 0) {
                pids_.push_back(child);
            }
        }
    }
    ~CpuHogs() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : pids_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    CpuHogs(const CpuHogs&) = delete;
    CpuHogs& operator=(const CpuHogs&) = delete;

private:
    std::vector<pid_t> pids_;
};

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

struct Run {
    testing::SignalMatch match;
    double load = 0;
    std::string error;
};

Run recordOnce(VirtualMic& mic, bool libraryBuffer, const Options& options, uint32_t seed) {
    Run run;
    auto [recorder, err] = NewAudioRecorder();
    if (err) {
        run.error = err.message;
        return run;
    }
    if (libraryBuffer) {
        ma_device_config config = internal::PreparedDeviceConfig(*recorder);
        config.periodSizeInMilliseconds = 0;
        config.periods = 0;
        internal::SetDeviceConfig(*recorder, config);
    }
    // The level receiver runs on the capture thread: sleeping there holds the thread up.
    auto nextStall = Clock::now() + std::chrono::milliseconds(options.stallEveryMs);
    std::atomic<int64_t> blocks{0};
    recorder->LevelCallback = [&](double) {
        ++blocks;
        if (options.stallMs > 0 && Clock::now() >= nextStall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.stallMs));
            nextStall = Clock::now() + std::chrono::milliseconds(options.stallEveryMs);
        }
    };

    const std::vector<int16_t> signal =
        testing::NoiseSignal(static_cast<size_t>(options.seconds) * VirtualMic::kSampleRate, seed);
    if (Error started = recorder->Start()) {
        run.error = started.message;
        return run;
    }
    const auto deadline = Clock::now() + 20s;
    while (blocks.load() < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    mic.Play(signal);
    if (options.freezeMs > 0) {
        // The fifo keeps what is played while the server is still; it holds two seconds.
        const auto end = Clock::now() + std::chrono::seconds(options.seconds);
        while (Clock::now() + std::chrono::milliseconds(options.stallEveryMs) < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.stallEveryMs));
            mic.FreezeServer();
            std::this_thread::sleep_for(std::chrono::milliseconds(options.freezeMs));
            mic.ThawServer();
        }
    }
    if (!mic.WaitUntilPlayed(std::chrono::seconds(options.seconds + 30))) {
        run.error = "the virtual microphone did not play the signal";
    }
    run.load = loadAverage();
    // What the server still holds arrives within the buffer's length.
    std::this_thread::sleep_for(1500ms + std::chrono::milliseconds(options.stallMs));
    std::vector<int16_t> samples = recorder->Stop();
    recorder->Close();
    run.match = testing::MatchSignal(samples, signal);
    return run;
}

int runBench(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--hogs") {
            options.hogs = value;
        } else if (name == "--seconds") {
            options.seconds = value;
        } else if (name == "--stall-ms") {
            options.stallMs = value;
        } else if (name == "--freeze-ms") {
            options.freezeMs = value;
        } else if (name == "--stall-every-ms") {
            options.stallEveryMs = value;
        } else if (name == "--runs") {
            options.runs = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (!VirtualMic::PulseAudioInstalled()) {
        std::fprintf(stderr, "%s\n", VirtualMic::kNotInstalled);
        return 2;
    }
    // The library's log lines would bury the figures.
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    std::FILE* report = ::fdopen(savedStdout, "w");
    std::freopen("/dev/null", "w", stdout);

    auto [mic, err] = VirtualMic::Start();
    if (err) {
        std::fprintf(stderr, "%s\n", err.message.c_str());
        return 1;
    }
    std::fprintf(report,
                 "%d busy loops, %d s of signal per run, capture thread held up %d ms and "
                 "server frozen %d ms every %d ms, %d run(s); load average before: %.2f\n",
                 options.hogs, options.seconds, options.stallMs, options.freezeMs,
                 options.stallEveryMs, options.runs, loadAverage());
    int64_t totals[2][3] = {};
    {
        CpuHogs hogs(options.hogs);
        for (int r = 0; r < options.runs; ++r) {
            for (int library = 1; library >= 0; --library) {
                const Run run = recordOnce(*mic, library == 1, options, static_cast<uint32_t>(r));
                const char* name =
                    library == 1 ? "library buffer (75 ms)" : "recorder buffer (1 s)";
                if (!run.error.empty()) {
                    std::fprintf(report, "run %d, %s: %s\n", r + 1, name, run.error.c_str());
                    continue;
                }
                std::fprintf(report, "run %d, %-22s load %5.2f: %s\n", r + 1, name, run.load,
                             run.match.Describe().c_str());
                totals[library][0] += run.match.dropped;
                totals[library][1] += run.match.dry;
                totals[library][2] += run.match.fed;
            }
        }
    }
    for (int library = 1; library >= 0; --library) {
        const double fedMs = static_cast<double>(totals[library][2]) / 16.0;
        std::fprintf(report, "%s: dropped %.0f ms, dry %.0f ms of %.0f ms fed\n",
                     library == 1 ? "library buffer (75 ms)" : "recorder buffer (1 s)",
                     static_cast<double>(totals[library][0]) / 16.0,
                     static_cast<double>(totals[library][1]) / 16.0, fedMs);
    }
    std::fclose(report);
    return 0;
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    return parlova::runBench(argc, argv);
}
