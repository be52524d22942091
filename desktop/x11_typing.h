#pragma once

// Inside the X11 part: typing on a thread of its own, with a connection of its own, so that
// neither a slow target nor a long text holds up the window. Include after any Qt header.

#include "desktop/desktop.h"
// Xlib after Qt: its macros would break Qt's headers.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "desktop/typing_queue.h"
#include "desktop/x11_keyboard.h"

namespace parlova::x11 {

using Clock = std::chrono::steady_clock;

struct TypingJob {
    uint64_t serial = 0;  // in the order of hand-over
    Window target = 0;
    std::string text;
    TypingOptions options;
    KeyCode shortcutKey = 0;  // never typed with, and let go of before typing starts
};

// What the typing thread keeps from one text to the next.
struct TypingSession {
    Display* display = nullptr;
    X11Options options;
    KeyMap* keys = nullptr;
    int wakeFd = -1;  // readable when the thread should look at its cancel flag
    // Keys sent to a target that could not say when it had read them may be unread until
    // then: no keycode they used may change before.
    Clock::time_point unreadUntil{};
    long nextPing = 1;
};

// Types one text into its target (x11_typist.cpp). `cancelled` is asked between steps;
// `progress` gets reports while typing. Returns the outcome.
TypingReport TypeText(TypingSession& session, const TypingJob& job,
                      const std::function<bool()>& cancelled,
                      const std::function<void(const TypingReport&)>& progress);

// The thread that types the texts it is handed, one after another, and gives back borrowed
// keycodes a while after the last.
class TypingThread {
public:
    // Opens a connection of its own to `display`; null, with `why` set, when it cannot.
    static std::unique_ptr<TypingThread> Start(const std::string& display,
                                               const X11Options& options, std::string* why);
    ~TypingThread();
    TypingThread(const TypingThread&) = delete;
    TypingThread& operator=(const TypingThread&) = delete;

    // The texts to type and their reports (the UI thread's side).
    desktop_internal::TypingQueue<TypingJob>& Queue() { return queue_; }

private:
    TypingThread(Display* display, const X11Options& options);
    void run();
    // Waits for the wake-up, a readable connection (its events are dropped) or `until`.
    void idle(const Clock::time_point* until);

    Display* display_;
    X11Options options_;
    desktop_internal::TypingQueue<TypingJob> queue_;
    std::thread thread_;  // started once the queue is open
};

}  // namespace parlova::x11
