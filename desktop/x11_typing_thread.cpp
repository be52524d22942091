// The typing thread: a queue of texts, cancel, the reports for the UI thread, and giving back
// borrowed keycodes once nothing more is typed for a while.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "desktop/typing_text.h"
#include "desktop/x11_typing.h"

namespace parlova::x11 {

namespace {

void signal(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain(int fd) {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::unique_ptr<TypingThread> TypingThread::Start(const std::string& display,
                                                  const X11Options& options, std::string* why) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        *why = "Cannot open the X11 display " + display + " for typing";
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int reports = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || reports < 0) {
        *why = "No event descriptor for typing";
        for (int fd : {wake, reports}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        XCloseDisplay(connection);
        return nullptr;
    }
    return std::unique_ptr<TypingThread>(new TypingThread(connection, options, wake, reports));
}

TypingThread::TypingThread(Display* display, const X11Options& options, int wakeFd, int reportFd)
    : display_(display), options_(options), wakeFd_(wakeFd), reportFd_(reportFd) {
    AdoptDisplay(display_);
    thread_ = std::thread([this] { run(); });
}

TypingThread::~TypingThread() {
    {
        std::lock_guard lock(mu_);
        shutdown_ = true;
    }
    cancelBefore_.store(std::numeric_limits<uint64_t>::max());
    signal(wakeFd_);
    thread_.join();
    ReleaseDisplay(display_);
    XCloseDisplay(display_);
    ::close(wakeFd_);
    ::close(reportFd_);
}

void TypingThread::Add(TypingJob job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    signal(wakeFd_);
}

void TypingThread::CancelBefore(uint64_t firstKept) {
    uint64_t now = cancelBefore_.load();
    while (now < firstKept && !cancelBefore_.compare_exchange_weak(now, firstKept)) {
    }
    std::vector<std::pair<uint64_t, TypingReport>> dropped;
    {
        std::lock_guard lock(mu_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->serial < firstKept) {
                TypingReport report;
                report.outcome = TypingOutcome::Cancelled;
                report.total = desktop_internal::characterCount(it->text);
                dropped.emplace_back(it->serial, std::move(report));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [serial, report] : dropped) {
        post(serial, report);
    }
    signal(wakeFd_);
}

std::vector<std::pair<uint64_t, TypingReport>> TypingThread::TakeReports() {
    drain(reportFd_);
    std::lock_guard lock(mu_);
    return std::exchange(reports_, {});
}

void TypingThread::post(uint64_t serial, const TypingReport& report) {
    {
        std::lock_guard lock(mu_);
        reports_.emplace_back(serial, report);
    }
    signal(reportFd_);
}

void TypingThread::idle(const Clock::time_point* until) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
    int timeout = -1;
    if (until != nullptr) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    XFlush(display_);
    if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
        drain(wakeFd_);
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
    KeyMap keys(display_, options_.spareKeys);
    TypingSession session;
    session.display = display_;
    session.options = options_;
    session.keys = &keys;
    session.wakeFd = wakeFd_;
    bool restoreDue = false;
    Clock::time_point restoreAt;
    for (;;) {
        TypingJob job;
        bool have = false;
        {
            std::lock_guard lock(mu_);
            if (shutdown_) {
                break;
            }
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                have = true;
            }
        }
        if (have) {
            const uint64_t serial = job.serial;
            auto cancelled = [this, serial] { return serial < cancelBefore_.load(); };
            auto progress = [this, serial](const TypingReport& report) { post(serial, report); };
            post(serial, TypeText(session, job, cancelled, progress));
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
