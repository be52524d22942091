#include "common/private_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/private_file_internal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

namespace parlova {

namespace {

namespace fs = std::filesystem;

// A name no other writer picks: a random start per process, then a counter. Another program
// can still plant a file or link under it, which the exclusive create then steps around.
std::string randomTemporaryName(const std::string& name) {
    static const uint64_t seed = [] {
        try {
            std::random_device device;
            return (uint64_t{device()} << 32) ^ device();
        } catch (...) {
            return static_cast<uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    static std::atomic<uint64_t> counter{0};
    // splitmix64, so that consecutive names do not look alike
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, x);
    return "." + name + "." + hex + ".tmp";
}

constexpr int kTemporaryAttempts = 100;

#ifndef _WIN32

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and says whether that went well: a network file system may report a failed
    // write only here.
    bool close() {
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

#endif

}  // namespace

#ifndef _WIN32

Error MakePrivateFolder(const fs::path& folder, std::string_view role) {
    const auto fail = [&](int err) {
        return FileFailure(("Cannot create the " + std::string(role)).c_str(), folder, err);
    };
    // The folders to make, deepest first. Existing ones are taken as they are, links included:
    // a linked folder is how the user set things up.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return fail(ENOTDIR);
            }
            break;
        }
        if (errno != ENOENT) {
            return fail(errno);
        }
        missing.push_back(p);
        if (p == p.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            const int err = errno;
            struct stat st {};
            // Another process made it in the meantime: its folder, its mode.
            if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            return fail(err);
        }
    }
    return {};
}

Error internal::ReplaceFileNamed(const fs::path& path, std::string_view bytes,
                                 const std::function<std::string(int attempt)>& temporaryName) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return NotAFile("Cannot write", path);
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Everything happens inside this one folder, opened once: the temporary file, the rename and
    // the flush of the folder all meet the same directory even if its path is swapped meanwhile.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return FileFailure("Cannot write", path, errno);
    }
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return LinkRefused("Cannot write", path);
        }
        if (!S_ISREG(st.st_mode)) {
            return NotAFile("Cannot write", path);
        }
    } else if (errno != ENOENT) {
        return FileFailure("Cannot write", path, errno);
    }
    // A link planted later, between this look and the rename, is itself replaced by the rename:
    // nothing outside the folder is written either way.

    std::string temporary;
    Fd file;
    for (int attempt = 0; attempt < kTemporaryAttempts && !file; ++attempt) {
        temporary = temporaryName(attempt);
        // O_EXCL fails on any existing name, a link included, so nothing planted is opened.
        file.reset(::openat(dir.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) {
            return FileFailure("Cannot write", path, errno);
        }
    }
    if (!file) {
        return Error{"Cannot write " + path.string() + ": every temporary name beside it is taken"};
    }
    const auto discard = [&](const char* what, int err) {
        file.reset();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return FileFailure(what, path, err);
    };
    // The umask may have taken bits off the 0600 asked for; the file is the user's to read and
    // write, no more and no less.
    if (::fchmod(file.get(), 0600) != 0 || !writeAll(file.get(), bytes) ||
        ::fsync(file.get()) != 0) {
        return discard("Cannot write", errno);
    }
    if (!file.close()) {
        return discard("Cannot write", errno);
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        return discard("Cannot replace", errno);
    }
    // The new name on disk too. Not reported when it fails: the file has been replaced and every
    // reader sees the new one, so "cannot write" would be untrue; only a power cut in the next
    // moments could bring the old one back, whole.
    ::fsync(dir.get());
    return {};
}

#else  // Windows: no links to speak of in %APPDATA%, no folder flush; the same steps otherwise.

Error MakePrivateFolder(const fs::path& folder, std::string_view role) {
    // %APPDATA% is the user's own already; its folders inherit that.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return Error{"Cannot create the " + std::string(role) + " " + folder.string() + ": " +
                     ec.message()};
    }
    return {};
}

Error internal::ReplaceFileNamed(const fs::path& path, std::string_view bytes,
                                 const std::function<std::string(int attempt)>& temporaryName) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
        return LinkRefused("Cannot write", path);
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return NotAFile("Cannot write", path);
    }
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
        temporary = path.parent_path() / temporaryName(attempt);
        const errno_t err = ::_wsopen_s(&fd, temporary.c_str(),
                                        _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                        _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (err != 0 && err != EEXIST) {
            return FileFailure("Cannot write", path, err);
        }
    }
    if (fd < 0) {
        return Error{"Cannot write " + path.string() + ": every temporary name beside it is taken"};
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(fd, bytes.data(), chunk);
        ok = n > 0;
        bytes.remove_prefix(ok ? static_cast<size_t>(n) : 0);
    }
    ok = ok && ::_commit(fd) == 0;
    const int err = errno;
    ok = ::_close(fd) == 0 && ok;
    if (!ok) {
        fs::remove(temporary, ec);
        return FileFailure("Cannot write", path, err);
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Error{"Cannot replace " + path.string() + ": " + ec.message()};
    }
    return {};
}

#endif

Error ReplaceFile(const fs::path& path, std::string_view bytes) {
    const std::string name = path.filename().string();
    return internal::ReplaceFileNamed(path, bytes, [&](int) { return randomTemporaryName(name); });
}

Error FileFailure(std::string_view what, const fs::path& path, int err) {
    return Error{std::string(what) + " " + path.string() + ": " +
                 (err != 0 ? std::strerror(err) : "unknown error")};
}

Error LinkRefused(std::string_view what, const fs::path& path) {
    return Error{std::string(what) + " " + path.string() +
                 ": it is a symbolic link, and Parlova does not write through links (put the file "
                 "itself there)"};
}

Error NotAFile(std::string_view what, const fs::path& path) {
    return Error{std::string(what) + " " + path.string() + ": it is not a regular file"};
}

}  // namespace parlova
