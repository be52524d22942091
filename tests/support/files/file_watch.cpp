#include "tests/support/files/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace parlova::test {

FileWatch::FileWatch(const std::filesystem::path& folder)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 &&
        ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::map<std::string, FileEvents> FileWatch::Take() {
    std::map<std::string, FileEvents> events;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                FileEvents& e = events[event->name];
                e.opens += (event->mask & IN_OPEN) != 0;
                e.writes += (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return events;
}

}  // namespace parlova::test
