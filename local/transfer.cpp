#include "local/transfer.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace parlova::local_internal {

namespace {

// What is read of a body that is not the model (a redirect's, an error's).
constexpr uint64_t kMaxDropped = 1 << 20;
// The window over which the speed shown is measured.
constexpr auto kSpeedWindow = std::chrono::seconds(3);

// Decides at the first byte of a body what to do with it.
bool decideBody(Transfer& t) {
    t.bodyDecided = true;
    if (t.status == 206) {
        if (!t.rangeSeen || t.rangeStart != t.start) {
            t.refused = "the server sent a part of the file that does not follow what is there";
            return false;
        }
    } else if (t.status == 200) {
        t.restarted = t.start > 0;
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.total = length > 0 ? static_cast<uint64_t>(length) : 0;
        if (::ftruncate(t.fd, 0) != 0 || ::lseek(t.fd, 0, SEEK_SET) != 0) {
            t.writeError = errno;
            return false;
        }
    } else {
        return true;  // a redirect's or an error's body: read and dropped
    }
    t.keep = true;
    if (t.total > t.limit()) {
        t.refused =
            "it offers " + megabytes(t.total) + " for a model of about " + megabytes(t.expected);
        return false;
    }
    if (t.total > 0) {
        struct statvfs fs {};
        const uint64_t needed = t.total > t.received() ? t.total - t.received() : 0;
        if (::statvfs(t.folder.c_str(), &fs) == 0 &&
            static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < needed) {
            t.writeError = ENOSPC;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1 << 19)) >> 20) + " MB";
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // Each answer of a hop (an interim 100 included) starts the record afresh.
        const auto sp = line.find(' ');
        t->status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
        t->rangeSeen = false;
    } else if (line.size() > 14 && strncasecmp(line.c_str(), "Content-Range:", 14) == 0) {
        // "bytes <first>-<last>/<size>"
        const char* p = line.c_str() + 14;
        while (*p == ' ') {
            ++p;
        }
        unsigned long long first = 0, last = 0, whole = 0;
        if (std::sscanf(p, "bytes %llu-%llu/%llu", &first, &last, &whole) == 3) {
            t->rangeSeen = true;
            t->rangeStart = first;
            t->total = whole;
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->bodyDecided && !decideBody(*t)) {
        return 0;
    }
    if (!t->keep) {
        // Nothing of it is kept; a server that sends more than an error page needs is cut off.
        t->dropped += n;
        if (t->dropped > kMaxDropped) {
            t->droppedEnough = true;
            return 0;
        }
        return n;
    }
    if (t->received() + n > t->limit()) {
        t->refused = "it sends more than the model's " + megabytes(t->expected);
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            t->writeError = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->written += n;
    return n;
}

void report(Transfer& t, bool final) {
    if (!t.options->progress) {
        return;
    }
    const auto now = Clock::now();
    if (!final && now - t.lastReport < t.limits->progressInterval) {
        return;
    }
    t.lastReport = now;
    DownloadProgress p;
    p.received = t.received();
    p.total = t.total;
    t.samples.emplace_back(now, p.received);
    while (t.samples.size() > 2 && now - t.samples[1].first >= kSpeedWindow) {
        t.samples.pop_front();
    }
    const double seconds = std::chrono::duration<double>(now - t.samples.front().first).count();
    if (seconds > 0 && p.received >= t.samples.front().second) {
        p.bytesPerSecond = static_cast<double>(p.received - t.samples.front().second) / seconds;
    }
    if (p.total >= p.received && p.bytesPerSecond > 0) {
        p.secondsLeft = static_cast<double>(p.total - p.received) / p.bytesPerSecond;
    }
    t.options->progress(p);
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled()) {
        return 1;
    }
    if (t->keep) {
        report(*t, false);
    }
    return 0;
}

}  // namespace parlova::local_internal
