#pragma once

// A real X server for tests: Xvfb on a display number of its own, and the programs that play
// the user's other applications on it (a Qt text field, xterm running cat), driven by xdotool.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace parlova::testing {

// Waits for `done` with a generous bound, processing Qt events between checks when a Qt
// application object exists. Returns whether it happened.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(30));

// A child process, ended (SIGTERM, then waited for) when this goes away.
class Child {
public:
    Child() = default;
    // `environment` entries are added to ours ("NAME=value").
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    bool Running() const;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a program to the end and gives its standard output.
std::string RunToEnd(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, int* status = nullptr);

// Reads a whole file; empty if it is missing.
std::string ReadFile(const std::filesystem::path& file);

class XSession {
public:
    // Starts Xvfb with the extra arguments. Empty Why() when it is up; otherwise the reason.
    // Missing() tells a machine without Xvfb (a skip) from a server that failed (a failure).
    explicit XSession(const std::vector<std::string>& arguments = {});
    ~XSession();
    const std::string& Why() const { return why_; }
    bool Missing() const { return missing_; }
    const std::string& Display() const { return display_; }  // ":N"
    std::vector<std::string> Environment() const;

    // xdotool with these arguments on this display; its output.
    std::string Xdotool(const std::vector<std::string>& arguments) const;
    // Gives the window the keyboard focus and waits until the server says it has it.
    bool Focus(unsigned long window) const;
    unsigned long FocusedWindow() const;

private:
    std::string why_;
    bool missing_ = false;
    std::string display_;
    pid_t serverPid_ = -1;
};

// The kinds of window that text is typed into: a Qt text field and xterm running cat write what
// they received to a file; xterm running an interactive bash keeps it on its command line.
class TypingTarget {
public:
    enum class Kind { QtTextField, Terminal, Shell };
    // `name` tells apart two targets of one kind in one folder.
    TypingTarget(const XSession& session, Kind kind, const std::filesystem::path& folder,
                 const std::string& name = {});
    unsigned long Window() const { return window_; }
    bool Ready() const { return window_ != 0; }
    // What the target has received so far (not for a shell).
    std::string Received() const { return ReadFile(out_); }
    // Waits until the target holds `expected` (or more); returns what it holds.
    std::string WaitFor(const std::string& expected) const;
    // A shell: the command line as it stands, asked of bash itself (Ctrl+X L, with the shell
    // focused); and how many prompts it has shown, one more after each command it ran.
    std::string CommandLine(const XSession& session) const;
    size_t Prompts() const;
    // Ends the program, which closes its window.
    void Close() { process_ = Child(); }

private:
    std::filesystem::path out_;
    std::filesystem::path prompts_;
    unsigned long window_ = 0;
    Child process_;
};

const char* KindName(TypingTarget::Kind kind);

}  // namespace parlova::testing
