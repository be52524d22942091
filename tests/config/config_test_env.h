#pragma once

// Shared by the config tests: a configuration folder of the test's own, no PARLOVA_ variables
// from the developer's shell, and a watch that counts how often a file in it was replaced.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "config/settings.h"

namespace parlova::test {

namespace fs = std::filesystem;

inline constexpr const char* kVariables[] = {
    "PARLOVA_SERVICE", "PARLOVA_API_KEY", "PARLOVA_ENDPOINT", "PARLOVA_MODEL", "PARLOVA_CA_FILE",
    "PARLOVA_LOCAL_MODEL"};

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parlova-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        home_ = tmpl;
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        for (const char* name : kVariables) {
            ::unsetenv(name);
        }
        fs::create_directories(folder());
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            ::unsetenv(name);
        }
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path folder() const { return home_ / "parlova"; }
    fs::path conf() const { return folder() / "parlova.conf"; }
    fs::path list() const { return folder() / "replacements.txt"; }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path home_;
};

// Counts, per file name, how often a file in a folder was replaced by a rename or written in
// place, as the kernel reports it: the writer's own word is not taken for it.
class FileWrites {
public:
    explicit FileWrites(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        }
    }
    ~FileWrites() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool Ok() const { return fd_ >= 0; }

    // The writes since the last call. The events of a rename or a close are queued before the
    // call returns, so whatever a finished save did is here.
    std::map<std::string, int> Take() {
        std::map<std::string, int> counts;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    ++counts[event->name];
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return counts;
    }

private:
    int fd_;
};

}  // namespace parlova::test
