#pragma once

// Inside the Wayland part: typing on a thread of its own, with a compositor connection of its
// own and one virtual keyboard kept for the whole run, so that neither a slow target nor a long
// text holds up the window.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/typing_queue.h"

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

    // The texts to type and their reports (the UI thread's side).
    desktop_internal::TypingQueue<TypingJob>& Queue() { return queue_; }

    // Filled while connecting (public only for the registry's C callbacks).
    struct Globals {
        wl_seat* seat = nullptr;
        zwp_virtual_keyboard_manager_v1* manager = nullptr;
        zwp_virtual_keyboard_v1* keyboard = nullptr;  // one for the whole run
    };

private:
    TypingThread(wl_display* display, wl_registry* registry, Globals globals,
                 const WaylandOptions& options);
    void run();
    TypingReport type(const TypingJob& job);
    // Sends what is buffered and reads what came; false once the connection has failed or
    // the compositor has read nothing for the stall limit. Once the text being typed is
    // cancelled it waits no more, and what the compositor has not read stays buffered.
    bool exchange();
    // Waits until the compositor has handled every key sent: the outcome of a text.
    TypingReport confirm(const TypingJob& job, TypingReport report);
    // Waits for the wake-up, the compositor or `timeoutMs` (-1: no limit).
    void wait(int timeoutMs);
    std::string connectionLost() const;

    wl_display* display_;
    wl_registry* registry_;
    Globals globals_;
    WaylandOptions options_;
    desktop_internal::TypingQueue<TypingJob> queue_;
    uint64_t current_ = 0;  // the serial of the text being typed
    std::thread thread_;    // started once the queue is open
};

}  // namespace parlova::wayland
