// ModelStore: the models folder and the download of a model into it (libcurl, one transfer per
// hop, redirects followed by hand so that every address is held to the same rules).

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "common/version.h"
#include "local/local.h"
#include "local/store_internal.h"

namespace parlova {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxHops = 8;
// The window over which the speed shown is measured.
constexpr auto kSpeedWindow = std::chrono::seconds(3);

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
    void operator()(char* s) const { curl_free(s); }
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1 << 19)) >> 20) + " MB";
}

std::string sysError(int err) {
    return std::strerror(err);
}

struct Transfer {
    CURL* easy = nullptr;
    int fd = -1;
    uint64_t start = 0;  // bytes of the part file when this hop began
    uint64_t total = 0;  // the whole file's size, once known
    const DownloadOptions* options = nullptr;
    const local_internal::DownloadLimits* limits = nullptr;
    std::filesystem::path folder;

    long status = 0;
    uint64_t rangeStart = 0;
    bool rangeSeen = false;
    bool bodyDecided = false;
    bool keep = false;       // the body goes into the file
    bool restarted = false;  // a 200 answer to a range request: the file starts over
    uint64_t written = 0;
    int writeError = 0;
    std::string refused;  // why the body was not taken (a range that does not fit, no space)

    Clock::time_point lastReport{};
    std::deque<std::pair<Clock::time_point, uint64_t>> samples;

    bool cancelled() const { return options->cancel && options->cancel->load(); }
    uint64_t received() const { return (restarted ? 0 : start) + written; }
};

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
    if (t.total > 0) {
        struct statvfs fs {};
        const uint64_t needed = t.total - t.received();
        if (::statvfs(t.folder.c_str(), &fs) == 0 &&
            static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < needed) {
            t.writeError = ENOSPC;
            return false;
        }
    }
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->bodyDecided && !decideBody(*t)) {
        return 0;
    }
    if (!t->keep) {
        return n;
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

std::once_flag curlOnce;

bool noSpace(int err) {
    return err == ENOSPC || err == EDQUOT;
}

}  // namespace

namespace local_internal {

Result<std::filesystem::path> downloadWith(const ModelStore& store, const LocalModel& model,
                                           const DownloadOptions& options,
                                           const DownloadLimits& limits) {
    using Path = std::filesystem::path;
    auto fail = [](std::string message, ErrorKind kind = ErrorKind::Failure, int status = 0) {
        return Result<Path>{{}, Error{std::move(message), kind, status}};
    };
    CURLcode init = CURLE_OK;
    std::call_once(curlOnce, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK) {
        return fail(std::string("Cannot initialise the HTTP library: ") + curl_easy_strerror(init));
    }
    auto address =
        local_internal::checkAddress(options.url.empty() ? LocalModelUrl(model) : options.url);
    if (address.error) {
        return {{}, address.error};
    }
    if (!options.caFile.empty() && ::access(options.caFile.c_str(), R_OK) != 0) {
        return fail("Cannot read the CA certificate file \"" + options.caFile + "\"",
                    ErrorKind::Settings);
    }
    const Path folder = store.Folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return fail("Cannot create the models folder \"" + folder.string() + "\" (" + ec.message() +
                    ")");
    }
    const Path final = store.PathOf(model);
    const Path part = Path(final.string() + ".part");
    Fd fd(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return fail("Cannot write \"" + part.string() + "\" (" + sysError(errno) + ")");
    }
    // Two downloads of one model would write into each other's file.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return fail("The model " + std::string(model.name) + " is already being downloaded");
    }

    Transfer t;
    t.fd = fd.get();
    t.options = &options;
    t.limits = &limits;
    t.folder = folder;
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy) {
        return fail("Cannot create an HTTP client");
    }
    t.easy = easy.get();
    const std::string agent = std::string("Parlova/") + version::kShown;
    char errbuf[CURL_ERROR_SIZE] = {};
    for (int hop = 0;; ++hop) {
        if (hop == kMaxHops) {
            return fail(
                "The model server redirected more than " + std::to_string(kMaxHops) + " times",
                ErrorKind::Transport);
        }
        struct stat st {};
        if (::fstat(t.fd, &st) != 0 || ::lseek(t.fd, 0, SEEK_END) < 0) {
            return fail("Cannot write \"" + part.string() + "\" (" + sysError(errno) + ")");
        }
        t.start = static_cast<uint64_t>(st.st_size);
        t.status = 0;
        t.rangeSeen = t.bodyDecided = t.keep = t.restarted = false;
        t.written = 0;
        t.total = 0;
        t.samples.clear();

        CURL* h = easy.get();
        curl_easy_reset(h);
        std::unique_ptr<curl_slist, CurlDeleter> headers;
        const std::string range = "Range: bytes=" + std::to_string(t.start) + "-";
        if (t.start > 0) {
            headers.reset(curl_slist_append(nullptr, range.c_str()));
        }
        curl_easy_setopt(h, CURLOPT_URL, address.value.url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
        // Each hop is checked here before it is taken.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
        }
        if (address.value.loopback) {
            curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        }
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(limits.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        errbuf[0] = 0;
        const CURLcode rc = curl_easy_perform(h);

        const std::string from = " from " + address.value.shown;
        if (t.cancelled()) {
            return fail("The model download was cancelled", ErrorKind::Cancelled);
        }
        if (t.writeError) {
            if (noSpace(t.writeError)) {
                // A half-written file would keep the disk full for every other program.
                if (t.written > 0 || t.restarted) {
                    ::unlink(part.c_str());
                }
                const uint64_t need = t.total ? t.total : model.bytes;
                return fail("Not enough free space in \"" + folder.string() + "\" for the model " +
                            std::string(model.name) + " (" + megabytes(need) + ")");
            }
            return fail("Cannot write \"" + part.string() + "\" (" + sysError(t.writeError) + ")");
        }
        if (!t.refused.empty()) {
            // The next attempt starts over rather than meet the same mismatch.
            ::unlink(part.c_str());
            return fail("The model download" + from + " failed: " + t.refused,
                        ErrorKind::Transport);
        }
        if (rc != CURLE_OK) {
            std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
                why.pop_back();
            }
            if (rc == CURLE_OPERATION_TIMEDOUT && t.bodyDecided) {
                why = "the transfer stalled";
            }
            std::string at;
            if (t.keep) {
                at = " at " + megabytes(t.received()) +
                     (t.total ? " of " + megabytes(t.total) : std::string());
            }
            return fail("The model download" + from + " broke off" + at + ": " + why +
                            ". Try again to continue where it stopped",
                        ErrorKind::Transport);
        }
        if (t.status >= 300 && t.status < 400) {
            char* next = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
            if (!next) {
                return fail("The model server answered " + std::to_string(t.status) + from +
                                " without saying where to",
                            ErrorKind::HttpStatus, static_cast<int>(t.status));
            }
            auto redirected = local_internal::checkAddress(next);
            if (redirected.error) {
                return fail(
                    "The model server redirected to an address Parlova does not "
                    "follow: " +
                        redirected.error.message,
                    ErrorKind::Transport);
            }
            address = std::move(redirected);
            continue;
        }
        if (t.status == 416 && t.start > 0) {
            break;  // nothing after what is there: the checksum tells whether it is whole
        }
        if (t.status != 200 && t.status != 206) {
            return fail("The model server answered " + std::to_string(t.status) + from,
                        ErrorKind::HttpStatus, static_cast<int>(t.status));
        }
        break;
    }
    if (t.keep) {
        report(t, true);
    }
    if (::fsync(t.fd) != 0) {
        const int err = errno;
        return fail("Cannot write \"" + part.string() + "\" (" + sysError(err) + ")");
    }
    return installDownload(part, final, model);
}

}  // namespace local_internal

}  // namespace parlova
