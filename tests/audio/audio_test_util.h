#pragma once

// Small helpers shared by the recorder's test programs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace parlova {

// Runs `f` on a thread of its own and returns its result. If it has not returned within
// `limit`, the call is taken to hang: the test program ends at once with a message, since the
// hung thread could neither be joined nor left behind safely.
template <class F>
auto runWithin(std::chrono::seconds limit, const char* what, F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(limit) == std::future_status::timeout) {
        std::fprintf(stderr, "FATAL: %s did not return within %lld s; it hangs\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    return result.get();
}

// Whether ALSA sees a capture device on this machine.
inline bool hasCaptureHardware() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'c') {
            return true;
        }
    }
    return false;
}

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> previous_;
};

// A fresh folder under the system's temporary folder, removed with its content.
class ScopedTempFolder {
public:
    ScopedTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "parlova-audio-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a temporary folder";
        }
        folder = pattern;
    }
    ~ScopedTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

}  // namespace parlova
