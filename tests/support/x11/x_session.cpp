#include "tests/support/x11/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace parlova::testing {

namespace {

// The whole environment for a child, built before fork: after it only exec may run.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> all(extra);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const std::string& x : extra) {
            overridden |= x.compare(0, name.size(), name) == 0;
        }
        if (!overridden) {
            all.push_back(entry);
        }
    }
    return all;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Starts argv with the environment; the child's standard output goes to `outFd` (or /dev/null)
// and its standard error to /dev/null unless PARLOVA_TEST_CHILD_STDERR is set.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment,
            int outFd = -1, int keepFd = -1) {
    std::vector<std::string> env = mergedEnvironment(environment);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);
    const bool showErrors = std::getenv("PARLOVA_TEST_CHILD_STDERR") != nullptr;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes must not leave its X server and windows behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(outFd >= 0 ? outFd : null, 1);
        if (!showErrors) {
            ::dup2(null, 2);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) {
                ::close(fd);
            }
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    : pid_(spawn(argv, environment)) {}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Child gone(std::move(*this));
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

bool Child::Running() const {
    return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

std::string RunToEnd(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, int* status) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = spawn(argv, environment, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int result = 0;
    ::waitpid(pid, &result, 0);
    if (status != nullptr) {
        *status = result;
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

XSession::XSession(const std::vector<std::string>& arguments) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        missing_ = true;
        why_ = "Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe for Xvfb";
        return;
    }
    // Xvfb picks a free display number itself and writes it to the pipe once it accepts
    // connections. Without -noreset it would reset whenever its last client leaves, and a
    // connection made in that moment would be refused.
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                  "-nolisten",     "tcp",        "-noreset",
                                  "-screen",       "0",          "1024x768x24"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(argv, {}, -1, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (::poll(&readable, 1, 1000) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) {
                break;
            }
            number.append(c, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        why_ = "Xvfb did not start";
        return;
    }
    serverPid_ = pid;
    number.resize(number.find('\n'));
    display_ = ':';
    display_ += number;
}

XSession::~XSession() {
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        ::waitpid(serverPid_, nullptr, 0);
    }
}

std::vector<std::string> XSession::Environment() const {
    return {"DISPLAY=" + display_, "XAUTHORITY=/dev/null"};
}

std::string XSession::Xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunToEnd(argv, Environment());
}

unsigned long XSession::FocusedWindow() const {
    return std::strtoul(Xdotool({"getwindowfocus", "-f"}).c_str(), nullptr, 10);
}

bool XSession::Focus(unsigned long window) const {
    // A window that has just been created may not be mapped yet; focusing it fails until it is.
    return WaitUntil([&] {
        Xdotool({"windowfocus", std::to_string(window)});
        return FocusedWindow() == window;
    });
}

const char* KindName(TypingTarget::Kind kind) {
    switch (kind) {
        case TypingTarget::Kind::QtTextField:
            return "Qt text field";
        case TypingTarget::Kind::Terminal:
            return "terminal";
        case TypingTarget::Kind::Shell:
            return "shell";
    }
    return "";
}

TypingTarget::TypingTarget(const XSession& session, Kind kind, const std::filesystem::path& folder,
                           const std::string& name) {
    const std::string stem = (kind == Kind::QtTextField ? "field"
                              : kind == Kind::Terminal  ? "terminal"
                                                        : "shell") +
                             name;
    out_ = folder / (stem + ".txt");
    prompts_ = folder / (stem + ".prompts");
    const std::filesystem::path ready = out_.string() + ".window";
    std::filesystem::remove(out_);
    std::filesystem::remove(ready);
    std::filesystem::remove(prompts_);
    std::vector<std::string> env = session.Environment();
    env.push_back("LC_ALL=C.UTF-8");
    if (kind == Kind::QtTextField) {
        env.push_back("QT_QPA_PLATFORM=xcb");
        process_ = Child({PARLOVA_TYPE_TARGET, out_.string(), ready.string()}, env);
    } else if (kind == Kind::Terminal) {
        // The terminal hands each byte to cat as it comes (no line editing, no echo), so the
        // file holds exactly what was typed, a last line without a break included.
        const std::string script = "stty -icanon -echo; echo $WINDOWID > '" + ready.string() +
                                   ".tmp' && mv '" + ready.string() + ".tmp' '" + ready.string() +
                                   "'; exec cat > '" + out_.string() + "'";
        process_ = Child({"xterm", "-u8", "-e", "sh", "-c", script}, env);
    } else {
        // A user's shell, with nothing of the machine's own start-up files: each prompt it
        // shows adds a line to one file, and Ctrl+X L writes the command line to another.
        const std::filesystem::path rc = folder / (stem + ".bashrc");
        std::ofstream(rc) << "PS1='$ '\nHISTFILE=/dev/null\n"
                          << "PROMPT_COMMAND='echo >> \"" << prompts_.string() << "\"'\n"
                          << "bind -x '\"\\C-xl\": printf %s \"$READLINE_LINE\" > \""
                          << out_.string() << ".tmp\" && mv \"" << out_.string() << ".tmp\" \""
                          << out_.string() << "\"'\n"
                          << "echo $WINDOWID > '" << ready.string() << ".tmp' && mv '"
                          << ready.string() << ".tmp' '" << ready.string() << "'\n";
        process_ = Child(
            {"xterm", "-u8", "-e", "bash", "--noprofile", "--rcfile", rc.string(), "-i"}, env);
    }
    WaitUntil([&] { return !ReadFile(ready).empty(); });
    window_ = std::strtoul(ReadFile(ready).c_str(), nullptr, 10);
}

std::string TypingTarget::WaitFor(const std::string& expected) const {
    WaitUntil([&] { return Received().size() >= expected.size(); });
    return Received();
}

std::string TypingTarget::CommandLine(const XSession& session) const {
    std::filesystem::remove(out_);
    session.Xdotool({"key", "ctrl+x", "l"});
    WaitUntil([&] { return std::filesystem::exists(out_); });
    return Received();
}

size_t TypingTarget::Prompts() const {
    const std::string lines = ReadFile(prompts_);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

}  // namespace parlova::testing
