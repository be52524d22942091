#include "tests/support/wayland/sway_session.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace parlova::testing {

namespace fs = std::filesystem;

namespace {

bool installed(const std::string& program) {
    int status = 0;
    RunToEnd({"sh", "-c", "command -v " + program}, {}, &status);
    return status == 0;
}

struct User {
    uid_t uid;
    gid_t gid;
};

// Whom the compositor and its clients run as: ourselves, or `nobody` in place of root.
User compositorUser() {
    if (::geteuid() != 0) {
        return {::geteuid(), ::getegid()};
    }
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? User{nobody->pw_uid, nobody->pw_gid} : User{0, 0};
}

}  // namespace

SwaySession::SwaySession() {
    if (!installed("sway") || !installed("swaymsg")) {
        missing_ = true;
        why_ = "sway is not installed";
        return;
    }
    std::string dir = (fs::temp_directory_path() / "parlova-sway-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        why_ = "no folder for the compositor";
        return;
    }
    folder_ = dir;
    const User user = compositorUser();
    if (::geteuid() == 0 && (user.uid == 0 || ::chown(dir.c_str(), user.uid, user.gid) != 0)) {
        why_ = "no unprivileged user to run sway as";
        return;
    }
    const fs::path config = folder_ / "config";
    std::ofstream(config) << "xwayland disable\n"
                          << "output HEADLESS-1 resolution 800x600\n";
    sway_ = Child(AsUser({"sway", "-c", config.string()}),
                  {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                   "WLR_HEADLESS_OUTPUTS=1", "XDG_RUNTIME_DIR=" + folder_.string(),
                   "WAYLAND_DISPLAY=", "DISPLAY="});
    const bool up = WaitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(folder_)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                    socket_ = name;
                }
            }
            return !socket_.empty() && Command({"-t", "get_version"});
        },
        std::chrono::seconds(60));
    if (!up) {
        why_ = sway_.Running() ? "sway did not answer" : "sway did not start";
    }
}

SwaySession::~SwaySession() {
    sway_ = Child();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

std::vector<std::string> SwaySession::AsUser(const std::vector<std::string>& argv) const {
    std::vector<std::string> out;
    if (::geteuid() == 0) {
        out = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    }
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> SwaySession::Environment() const {
    return {"XDG_RUNTIME_DIR=" + folder_.string(), "WAYLAND_DISPLAY=" + socket_,
            "HOME=" + folder_.string(), "DISPLAY="};
}

bool SwaySession::Command(const std::vector<std::string>& arguments) const {
    std::string socket;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("sway-ipc.")) {
            socket = entry.path().string();
        }
    }
    if (socket.empty()) {
        return false;
    }
    std::vector<std::string> argv = {"swaymsg", "-s", socket};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = 0;
    RunToEnd(argv, {}, &status);
    return status == 0;
}

WaylandTarget::WaylandTarget(const SwaySession& session, const std::string& name)
    : out_(session.Folder() / (name + ".txt")) {
    const fs::path ready = session.Folder() / (name + ".ready");
    std::vector<std::string> env = session.Environment();
    env.push_back("QT_QPA_PLATFORM=wayland");
    process_ = Child(session.AsUser({PARLOVA_TYPE_TARGET, out_.string(), ready.string()}), env);
    // The window has the keyboard focus once sway has it mapped and focused by its process.
    const std::string criteria = "[pid=" + std::to_string(process_.Pid()) + "]";
    ready_ = WaitUntil([&] {
        return !ReadFile(ready).empty() && session.Command({criteria, "focus"});
    });
}

std::string WaylandTarget::WaitFor(const std::string& expected) const {
    WaitUntil([&] { return Received().size() >= expected.size(); });
    return Received();
}

}  // namespace parlova::testing
