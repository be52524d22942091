#include "desktop/typing_queue.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace parlova::desktop_internal {

TypingChannel::TypingChannel()
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      reportFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TypingChannel::~TypingChannel() {
    for (int fd : {wakeFd_, reportFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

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

void TypingChannel::DrainWake() const {
    drain(wakeFd_);
}

void TypingChannel::wake() const {
    signal(wakeFd_);
}

std::vector<SerialReport> TypingChannel::TakeReports() {
    drain(reportFd_);
    std::lock_guard lock(mu_);
    return std::exchange(reports_, {});
}

void TypingChannel::Post(uint64_t serial, const TypingReport& report) {
    {
        std::lock_guard lock(mu_);
        reports_.emplace_back(serial, report);
    }
    signal(reportFd_);
}

void TypingChannel::raiseCancel(uint64_t firstKept) {
    uint64_t now = cancelBefore_.load();
    while (now < firstKept && !cancelBefore_.compare_exchange_weak(now, firstKept)) {
    }
}

uint64_t ReportRouter::Register(std::function<void(const TypingReport&)> report) {
    const uint64_t serial = next_++;
    calls_[serial] = std::move(report);
    return serial;
}

void ReportRouter::Deliver(std::vector<SerialReport> reports) {
    std::vector<SerialReport> all = std::exchange(early_, {});
    for (auto& report : reports) {
        all.push_back(std::move(report));
    }
    for (const auto& [serial, report] : all) {
        const auto it = calls_.find(serial);
        if (it == calls_.end()) {
            continue;
        }
        // Copied: the call may hand over another text, which adds to the map.
        const std::function<void(const TypingReport&)> call = it->second;
        if (report.Finished()) {
            calls_.erase(it);
        }
        if (call) {
            call(report);
        }
    }
}

}  // namespace parlova::desktop_internal
