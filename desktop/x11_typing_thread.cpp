// The typing thread: a queue of texts, cancel, the reports for the UI thread, and giving back
// borrowed keycodes once nothing more is typed for a while.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "desktop/typing_text.h"
#include "desktop/x11_typing.h"

namespace parlova::x11 {

std::unique_ptr<TypingThread> TypingThread::Start(const std::string& display,
                                                  const X11Options& options, std::string* why) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        *why = "Cannot open the X11 display " + display + " for typing";
        return nullptr;
    }
    std::unique_ptr<TypingThread> thread(new TypingThread(connection, options));
    if (!thread->queue_.Open()) {
        *why = "No event descriptor for typing";
        return nullptr;  // the destructor closes the connection
    }
    AdoptDisplay(connection);
    thread->thread_ = std::thread([t = thread.get()] { t->run(); });
    return thread;
}

TypingThread::TypingThread(Display* display, const X11Options& options)
    : display_(display), options_(options) {}

TypingThread::~TypingThread() {
    queue_.Shutdown();
    if (thread_.joinable()) {
        thread_.join();
        ReleaseDisplay(display_);
    }
    XCloseDisplay(display_);
}

void TypingThread::idle(const Clock::time_point* until) {
    pollfd fds[2] = {{queue_.WakeFd(), POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
    int timeout = -1;
    if (until != nullptr) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    XFlush(display_);
    if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
        queue_.DrainWake();
    }
    // Between texts nothing on the connection matters, but it must not pile up unread.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
}

void TypingThread::run() {
    using Queue = desktop_internal::TypingQueue<TypingJob>;
    KeyMap keys(display_, options_.spareKeys);
    TypingSession session;
    session.display = display_;
    session.options = options_;
    session.keys = &keys;
    session.wakeFd = queue_.WakeFd();
    bool restoreDue = false;
    Clock::time_point restoreAt;
    for (;;) {
        TypingJob job;
        const Queue::Next next = queue_.Take(job);
        if (next == Queue::Next::Quit) {
            break;
        }
        const bool have = next == Queue::Next::Text;
        if (have) {
            const uint64_t serial = job.serial;
            auto cancelled = [this, serial] { return queue_.Cancelled(serial); };
            auto progress = [this, serial](const TypingReport& report) {
                queue_.Post(serial, report);
            };
            queue_.Post(serial, TypeText(session, job, cancelled, progress));
            // The target reads the lent keycodes' symbols when it handles each key, which may be
            // a while after the keys were sent; they go back only once it has surely caught up.
            restoreDue = keys.Lending();
            restoreAt = std::max(Clock::now() + std::chrono::milliseconds(options_.restoreDelayMs),
                                 session.unreadUntil);
            continue;
        }
        if (restoreDue && Clock::now() >= restoreAt) {
            keys.Read(0);
            keys.Restore();
            restoreDue = false;
            continue;
        }
        idle(restoreDue ? &restoreAt : nullptr);
    }
    // Quitting: whatever is lent goes back now, read or not.
    keys.Read(0);
    keys.Restore();
    XSync(display_, False);
}

}  // namespace parlova::x11
