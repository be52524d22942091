#pragma once

// Inside the Wayland part: typing on a thread of its own, with a compositor connection of its
// own and one virtual keyboard kept for the whole run, so that neither a slow target nor a long
// text holds up the window.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace parlova::wayland {

struct TypingJob {
    uint64_t serial = 0;  // in the order of hand-over
    std::string text;
    TypingOptions options;
};

class TypingThread {
public:
    // Connects to the compositor; null, with `why` set, when it cannot or when it offers no
    // virtual keyboards.
    static std::unique_ptr<TypingThread> Start(const WaylandOptions& options, std::string* why);
    ~TypingThread();
    TypingThread(const TypingThread&) = delete;
    TypingThread& operator=(const TypingThread&) = delete;

    void Add(TypingJob job);
    // Stops the text being typed and drops those waiting, if handed over before `firstKept`;
    // each reports that it was cancelled.
    void CancelBefore(uint64_t firstKept);
    // Readable while reports wait; TakeReports empties it.
    int ReportFd() const { return reportFd_; }
    std::vector<std::pair<uint64_t, TypingReport>> TakeReports();

    // Filled while connecting (public only for the registry's C callbacks).
    struct Globals {
        wl_seat* seat = nullptr;
        zwp_virtual_keyboard_manager_v1* manager = nullptr;
        zwp_virtual_keyboard_v1* keyboard = nullptr;  // one for the whole run
    };

private:
    TypingThread(wl_display* display, wl_registry* registry, Globals globals,
                 const WaylandOptions& options, int wakeFd, int reportFd);
    void run();
    void post(uint64_t serial, const TypingReport& report);
    TypingReport type(const TypingJob& job);
    // Sends what is buffered and reads what came; false once the connection has failed.
    bool exchange();
    // Waits for the wake-up, the compositor or `timeoutMs` (-1: no limit).
    void wait(int timeoutMs);
    bool cancelled(uint64_t serial) const { return serial < cancelBefore_.load(); }
    std::string connectionLost() const;

    wl_display* display_;
    wl_registry* registry_;
    Globals globals_;
    WaylandOptions options_;
    int wakeFd_;
    int reportFd_;
    std::atomic<uint64_t> cancelBefore_{0};
    std::mutex mu_;
    std::deque<TypingJob> jobs_;                              // guarded by mu_
    std::vector<std::pair<uint64_t, TypingReport>> reports_;  // guarded by mu_
    bool shutdown_ = false;                                   // guarded by mu_
    std::thread thread_;
};

}  // namespace parlova::wayland
