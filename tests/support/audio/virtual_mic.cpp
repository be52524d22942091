#include "tests/support/audio/virtual_mic.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace parlova::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartupTimeout = 15s;
constexpr auto kLead = std::chrono::milliseconds(100);
constexpr auto kShutdownTimeout = 5s;

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;
        }
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A folder whose path is short enough for a unix socket and free of characters that the
// daemon's module arguments would need quoted.
std::optional<std::string> makeTempFolder() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
        std::string candidate = tmp;
        const bool plain = candidate.find_first_of(" \t\n'\"\\") == std::string::npos;
        if (plain && candidate.size() < 60) {
            base = candidate;
        }
    }
    std::string pattern = base + "/parlova-vmic-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The last `count` lines of `text`.
std::string lastLines(const std::string& text, int count) {
    size_t start = text.size();
    if (start > 0 && text.back() == '\n') {
        --start;
    }
    for (int i = 0; i < count; ++i) {
        size_t newline = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
        if (newline == std::string::npos) {
            return text;
        }
        start = newline;
    }
    return text.substr(start + 1);
}

bool socketAccepts(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

struct VirtualMic::State {
    fs::path folder;
    std::string server;
    pid_t daemon = -1;
    int fifo = -1;
    std::optional<std::string> previousServer;

    std::thread writer;
    mutable std::mutex mu;
    std::condition_variable changed;
    std::deque<int16_t> queue;
    // Samples taken from the queue whose chunk is still being written.
    size_t inFlight = 0;
    bool paused = false;
    bool stopping = false;
    bool writerFailed = false;
    std::atomic<int64_t> written{0};

    // The fifo carries s16le; the samples are written as they lie in memory.
    static_assert(std::endian::native == std::endian::little);

    // Writes the whole chunk unless told to stop; false when the fifo failed.
    bool writeChunk(const int16_t* samples, size_t count) {
        const auto* bytes = reinterpret_cast<const char*>(samples);
        size_t left = count * sizeof(int16_t);
        while (left > 0) {
            pollfd pfd{fifo, POLLOUT, 0};
            int ready = ::poll(&pfd, 1, 100);
            {
                std::lock_guard lock(mu);
                if (stopping) {
                    return true;
                }
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            ssize_t n = ::write(fifo, bytes, left);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }

    void writeLoop() {
        // A daemon that died closes the fifo's reading end; the write then fails with EPIPE
        // instead of killing the test program with SIGPIPE (a signal aimed at this thread).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        std::vector<int16_t> chunk(kChunkSamples);
        // The fifo is kept a little ahead of the clock. The daemon fills a dry fifo with
        // silence and then skips as much of what arrives late, so a writer that the scheduler
        // holds back for a few milliseconds would cut pieces out of the signal.
        auto next = Clock::now() - kLead;
        for (;;) {
            {
                std::unique_lock lock(mu);
                changed.wait_until(lock, next, [this] { return stopping; });
                if (stopping) {
                    return;
                }
                if (paused) {
                    changed.wait(lock, [this] { return stopping || !paused; });
                    next = Clock::now() - kLead;
                    continue;
                }
                const size_t take = std::min(queue.size(), chunk.size());
                std::copy_n(queue.begin(), take, chunk.begin());
                std::fill(chunk.begin() + static_cast<ptrdiff_t>(take), chunk.end(), 0);
                queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(take));
                inFlight = take;
            }
            if (!writeChunk(chunk.data(), chunk.size())) {
                std::lock_guard lock(mu);
                writerFailed = true;
                changed.notify_all();
                return;
            }
            {
                std::lock_guard lock(mu);
                written += static_cast<int64_t>(chunk.size());
                inFlight = 0;
                changed.notify_all();
            }
            // Keep the pace of the clock; after a stall (a loaded machine) carry on from now
            // instead of bursting to catch up.
            next += 20ms;
            if (Clock::now() - next > 200ms) {
                next = Clock::now() - kLead;
            }
        }
    }

    // Asks the daemon to end and reaps it, killing it if it does not go in time.
    void stopDaemon() {
        if (daemon <= 0) {
            return;
        }
        ::kill(daemon, SIGTERM);
        const auto deadline = Clock::now() + kShutdownTimeout;
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(daemon, &status, WNOHANG);
            if (r == daemon || (r < 0 && errno != EINTR)) {
                break;
            }
            if (Clock::now() > deadline) {
                ::kill(daemon, SIGKILL);
                ::waitpid(daemon, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        daemon = -1;
    }

    void tearDown() {
        if (writer.joinable()) {
            {
                std::lock_guard lock(mu);
                stopping = true;
                changed.notify_all();
            }
            writer.join();
        }
        if (fifo >= 0) {
            ::close(fifo);
            fifo = -1;
        }
        stopDaemon();
        if (!server.empty()) {
            if (previousServer) {
                ::setenv("PULSE_SERVER", previousServer->c_str(), 1);
            } else {
                ::unsetenv("PULSE_SERVER");
            }
            server.clear();
        }
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            folder.clear();
        }
    }

    Error failure(const std::string& what) const {
        std::string message = "virtual microphone: " + what;
        std::string log = lastLines(readFile(folder / "pulse.log"), 15);
        std::string out = lastLines(readFile(folder / "pulse.out"), 5);
        if (!log.empty() || !out.empty()) {
            message += "\n--- pulseaudio said:\n" + out + log;
        }
        return Error{message};
    }

    Error launch(const std::string& executable) {
        const std::string dir = folder.string();
        for (const char* sub : {"home", "home/.config", "runtime", "state"}) {
            if (::mkdir((dir + "/" + sub).c_str(), 0700) != 0) {
                return failure(std::string("cannot create ") + sub + ": " + std::strerror(errno));
            }
        }
        // The socket module comes last, so that once the socket accepts connections the
        // microphone exists and is the default source.
        {
            std::ofstream script(folder / "vmic.pa");
            script << "load-module module-pipe-source source_name=vmic file=" << dir
                   << "/vmic.fifo format=s16le rate=16000 channels=1\n"
                   << "set-default-source vmic\n"
                   << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir
                   << "/pulse.sock\n";
            if (!script) {
                return failure("cannot write the daemon's script");
            }
        }

        std::vector<std::string> args = {
            executable,
            "-n",
            "--daemonize=no",
            "--system=false",
            "--exit-idle-time=-1",
            "--high-priority=no",
            "--realtime=no",
            "--log-level=info",
            "--log-target=file:" + dir + "/pulse.log",
            "-F",
            dir + "/vmic.pa",
        };
        // A clean environment of its own: the daemon must not find a desktop session, another
        // daemon's runtime folder, or a display through which it could launch a message bus.
        const char* path = std::getenv("PATH");
        std::vector<std::string> env = {
            std::string("PATH=") + (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"),
            "HOME=" + dir + "/home",
            "XDG_RUNTIME_DIR=" + dir + "/runtime",
            "XDG_CONFIG_HOME=" + dir + "/home/.config",
            "XDG_STATE_HOME=" + dir + "/state",
            "XDG_CACHE_HOME=" + dir + "/state",
            "PULSE_RUNTIME_PATH=" + dir + "/runtime/pulse",
            "PULSE_STATE_PATH=" + dir + "/state/pulse",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus",
            "LANG=C.UTF-8",
        };
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        int out =
            ::open((dir + "/pulse.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || devnull < 0) {
            return failure(std::string("cannot open the daemon's output: ") + std::strerror(errno));
        }
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(devnull, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(devnull);
        if (child < 0) {
            return failure(std::string("cannot start pulseaudio: ") + std::strerror(errno));
        }
        daemon = child;

        const std::string socketPath = dir + "/pulse.sock";
        const std::string fifoPath = dir + "/vmic.fifo";
        const auto deadline = Clock::now() + kStartupTimeout;
        for (;;) {
            int status = 0;
            if (::waitpid(daemon, &status, WNOHANG) == daemon) {
                daemon = -1;
                std::string how = WIFEXITED(status)
                                      ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                      : "was killed by signal " + std::to_string(WTERMSIG(status));
                return failure("pulseaudio " + how + " while starting");
            }
            if (fs::exists(socketPath) && socketAccepts(socketPath)) {
                break;
            }
            if (Clock::now() > deadline) {
                return failure("pulseaudio's socket did not appear within 15 s");
            }
            std::this_thread::sleep_for(20ms);
        }

        // The source holds the fifo open for reading, so opening it for writing does not
        // block; without a reader this fails with ENXIO.
        fifo = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) {
            return failure("cannot open " + fifoPath + ": " + std::strerror(errno));
        }

        const char* previous = std::getenv("PULSE_SERVER");
        if (previous != nullptr) {
            previousServer = previous;
        }
        server = "unix:" + socketPath;
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        return {};
    }
};

bool VirtualMic::PulseAudioInstalled() {
    return findOnPath("pulseaudio").has_value();
}

Result<std::unique_ptr<VirtualMic>> VirtualMic::Start() {
    std::optional<std::string> executable = findOnPath("pulseaudio");
    if (!executable) {
        return {nullptr, Error{"virtual microphone: pulseaudio is not on PATH"}};
    }
    std::optional<std::string> folder = makeTempFolder();
    if (!folder) {
        return {nullptr, Error{std::string("virtual microphone: cannot create a temporary "
                                           "folder: ") +
                               std::strerror(errno)}};
    }
    auto state = std::make_unique<State>();
    state->folder = *folder;
    if (Error err = state->launch(*executable)) {
        state->tearDown();
        return {nullptr, err};
    }
    State* raw = state.get();
    raw->writer = std::thread([raw] { raw->writeLoop(); });
    return {std::unique_ptr<VirtualMic>(new VirtualMic(std::move(state))), {}};
}

VirtualMic::VirtualMic(std::unique_ptr<State> made) : state(std::move(made)) {}

VirtualMic::~VirtualMic() {
    state->tearDown();
}

void VirtualMic::Play(std::span<const int16_t> samples) {
    std::lock_guard lock(state->mu);
    state->queue.insert(state->queue.end(), samples.begin(), samples.end());
}

bool VirtualMic::WaitUntilPlayed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state->mu);
    return state->changed.wait_for(lock, timeout, [this] {
        return state->writerFailed || (state->queue.empty() && state->inFlight == 0);
    }) && !state->writerFailed;
}

void VirtualMic::PauseDelivery() {
    std::lock_guard lock(state->mu);
    state->paused = true;
}

void VirtualMic::ResumeDelivery() {
    std::lock_guard lock(state->mu);
    state->paused = false;
    state->changed.notify_all();
}

int64_t VirtualMic::SamplesWritten() const {
    return state->written.load();
}

const std::string& VirtualMic::ServerAddress() const {
    return state->server;
}

std::string VirtualMic::DaemonLog() const {
    return readFile(state->folder / "pulse.log");
}

}  // namespace parlova::testing
