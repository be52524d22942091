// The download of a model into the models folder: one libcurl transfer per hop, redirects
// followed by hand so that every address is held to the same rules, the outcome of each turned
// into an error a user can act on.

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

#include "common/private_file.h"
#include "common/version.h"
#include "local/local.h"
#include "local/store_internal.h"
#include "local/transfer.h"

namespace parlova {

namespace {

constexpr int kMaxHops = 8;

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

std::string sysError(int err) {
    return std::strerror(err);
}

bool noSpace(int err) {
    return err == ENOSPC || err == EDQUOT;
}

std::once_flag curlOnce;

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
    // The data folder holds the user's history too: made open to the user alone, as the
    // history makes it.
    if (Error made = MakePrivateFolder(folder, "models folder")) {
        return {{}, made};
    }
    const Path final = store.PathOf(model);
    const Path part = Path(final.string() + ".part");
    // Not through a link someone left in its place: the download writes where it means to.
    Fd fd(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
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
    t.expected = model.bytes;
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
        t.dropped = 0;
        t.droppedEnough = false;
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
        // A body cut off because it was not the model leaves the status to speak.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.droppedEnough)) {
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
