#pragma once

// A real Wayland compositor for tests: headless sway with a runtime folder of its own, run as
// `nobody` when the tests run as root (sway refuses root, which may still reach its socket), and
// the Qt text field (tests/support/x11/type_target.cpp) as a Wayland window on it.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/x11/x_session.h"

namespace parlova::testing {

class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    // Empty when sway is up; otherwise why not. Missing() tells a machine without sway (a skip)
    // from a compositor that failed (a failure).
    const std::string& Why() const { return why_; }
    bool Missing() const { return missing_; }
    // The compositor's socket, as a path that any user's WAYLAND_DISPLAY may hold.
    std::string Socket() const { return (folder_ / socket_).string(); }
    const std::filesystem::path& Folder() const { return folder_; }
    // The command line that runs `argv` as the compositor's user, with its environment.
    std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
    std::vector<std::string> Environment() const;
    // The compositor's process: a test may stop it to play a compositor that froze.
    pid_t Pid() const { return sway_.Pid(); }
    // swaymsg with these arguments; whether it succeeded.
    bool Command(const std::vector<std::string>& arguments) const;

private:
    std::string why_;
    bool missing_ = false;
    std::filesystem::path folder_;
    std::string socket_;
    Child sway_;
};

// The Qt text field as a window of `session`, with the keyboard focus once Ready().
class WaylandTarget {
public:
    WaylandTarget(const SwaySession& session, const std::string& name);
    bool Ready() const { return ready_; }
    std::string Received() const { return ReadFile(out_); }
    // Waits until the target holds `expected`, or as much as it; returns what it holds.
    std::string WaitFor(const std::string& expected) const;

private:
    std::filesystem::path out_;
    bool ready_ = false;
    Child process_;
};

}  // namespace parlova::testing
