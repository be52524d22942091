#include "tests/support/audio/pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace parlova::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartupTimeout = 15s;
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

std::optional<std::string> PulseDaemon::FindExecutable() {
    return findOnPath("pulseaudio");
}

std::optional<std::string> PulseDaemon::MakeFolder() {
    return makeTempFolder();
}

PulseDaemon::PulseDaemon(fs::path folder, std::string executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {}

PulseDaemon::~PulseDaemon() {
    Stop();
}

Error PulseDaemon::Launch() {
    const std::string dir = folder_.string();
    for (const char* sub : {"home", "home/.config", "runtime", "state"}) {
        // A daemon started again after Kill finds its folders in place.
        if (::mkdir((dir + "/" + sub).c_str(), 0700) != 0 && errno != EEXIST) {
            return Failure(std::string("cannot create ") + sub + ": " + std::strerror(errno));
        }
    }
    // A daemon that was killed leaves its fifo behind, and the pipe source refuses to reuse one.
    ::unlink(FifoPath().c_str());
    // The socket module comes last, so that once the socket accepts connections the
    // microphone exists and is the default source.
    {
        std::ofstream script(folder_ / "vmic.pa");
        script << "load-module module-pipe-source source_name=vmic file=" << dir
               << "/vmic.fifo format=s16le rate=16000 channels=1\n"
               << "set-default-source vmic\n"
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir
               << "/pulse.sock\n";
        if (!script) {
            return Failure("cannot write the daemon's script");
        }
    }

    std::vector<std::string> args = {
        executable_,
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

    int out = ::open((dir + "/pulse.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || devnull < 0) {
        return Failure(std::string("cannot open the daemon's output: ") + std::strerror(errno));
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
        return Failure(std::string("cannot start pulseaudio: ") + std::strerror(errno));
    }
    pid_ = child;

    const std::string socketPath = SocketPath();
    const auto deadline = Clock::now() + kStartupTimeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::string how = WIFEXITED(status)
                                  ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                  : "was killed by signal " + std::to_string(WTERMSIG(status));
            return Failure("pulseaudio " + how + " while starting");
        }
        if (fs::exists(socketPath) && socketAccepts(socketPath)) {
            break;
        }
        if (Clock::now() > deadline) {
            return Failure("pulseaudio's socket did not appear within 15 s");
        }
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

void PulseDaemon::Stop() {
    if (pid_ <= 0) {
        return;
    }
    // A frozen daemon would never act on SIGTERM.
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kShutdownTimeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

void PulseDaemon::Kill() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void PulseDaemon::Signal(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

std::string PulseDaemon::SocketPath() const {
    return (folder_ / "pulse.sock").string();
}

std::string PulseDaemon::FifoPath() const {
    return (folder_ / "vmic.fifo").string();
}

std::string PulseDaemon::Log() const {
    return readFile(folder_ / "pulse.log");
}

Error PulseDaemon::Failure(const std::string& what) const {
    std::string message = "virtual microphone: " + what;
    std::string log = lastLines(readFile(folder_ / "pulse.log"), 15);
    std::string out = lastLines(readFile(folder_ / "pulse.out"), 5);
    if (!log.empty() || !out.empty()) {
        message += "\n--- pulseaudio said:\n" + out + log;
    }
    return Error{message};
}

}  // namespace parlova::testing
