#include "history/locked_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/private_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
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

const char* verb(LockedFile::Access access) {
    return access == LockedFile::Access::Read ? "Cannot read" : "Cannot write";
}

}  // namespace

#ifndef _WIN32

namespace {

constexpr auto kLockPatience = std::chrono::seconds(10);

// Polled rather than waited for in the kernel, so that the wait has an end.
Error lockWithin(int fd, int operation, std::chrono::steady_clock::time_point deadline,
                 const char* what, const fs::path& path) {
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return FileFailure(what, path, errno);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return Error{std::string(what) + " " + path.string() +
                         ": another program has kept it locked for too long"};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
}

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size),
            static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                static_cast<uint64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

Result<std::unique_ptr<LockedFile>> LockedFile::Open(const fs::path& path, Access access) {
    const char* what = verb(access);
    // Not blocking on open, so that a pipe planted at the path cannot hang the window.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= access == Access::Read ? O_RDONLY : O_RDWR;
    if (access == Access::Append) {
        flags |= O_CREAT | O_APPEND;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            // A file where a folder of the path should be: no history there either (Append
            // has said why already, when it could not make the folder).
            if ((err == ENOENT || err == ENOTDIR) && access != Access::Append) {
                return {};
            }
            if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                return {{}, LinkRefused(what, path)};
            }
            return {{}, FileFailure(what, path, err)};
        }
        std::unique_ptr<LockedFile> file(new LockedFile(path, fd));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            return {{}, FileFailure(what, path, errno)};
        }
        if (!S_ISREG(opened.st_mode)) {
            return {{}, NotAFile(what, path)};
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (Error err =
                lockWithin(fd, access == Access::Read ? LOCK_SH : LOCK_EX, deadline, what, path)) {
            return {{}, std::move(err)};
        }
        // While this process waited, another may have trimmed or cleared the history, renaming a
        // new file over the one opened here: whatever went into this one would be lost with it.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            // Older versions left the history readable by everyone.
            if (access == Access::Append && (locked.st_mode & 07777) != 0600) {
                ::fchmod(fd, 0600);
            }
            return {std::move(file), {}};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return {{},
                    Error{std::string(what) + " " + path.string() +
                          ": another program keeps replacing it"}};
        }
    }
}

LockedFile::~LockedFile() {
    ::close(fd_);  // lets go of the lock
}

Result<std::string> LockedFile::ReadAll() const {
    std::string bytes;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {{}, FileFailure("Cannot read", path_, errno)};
        }
        if (n == 0) {
            return {std::move(bytes), {}};
        }
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

Result<FileIdentity> LockedFile::Current() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return {{}, FileFailure("Cannot read", path_, errno)};
    }
    return {identityOf(st), {}};
}

Error LockedFile::Append(std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return FileFailure("Cannot write", path_, errno);
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = n == 0 ? EIO : errno;
            // No half line left behind: the next entry would otherwise start after it.
            [[maybe_unused]] const int ignored = ::ftruncate(fd_, st.st_size);
            return FileFailure("Cannot write", path_, err);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

#else  // Windows: no advisory lock and no O_NOFOLLOW there; one process at a time, as before.

Result<std::unique_ptr<LockedFile>> LockedFile::Open(const fs::path& path, Access access) {
    const char* what = verb(access);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
        return {{}, LinkRefused(what, path)};
    }
    if (!fs::exists(status) && access != Access::Append) {
        return {};
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return {{}, NotAFile(what, path)};
    }
    int flags = _O_BINARY | _O_NOINHERIT;
    flags |= access == Access::Read ? _O_RDONLY : _O_RDWR;
    if (access == Access::Append) {
        flags |= _O_CREAT | _O_APPEND;
    }
    int fd = -1;
    if (const errno_t err = ::_wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
        err != 0) {
        return {{}, FileFailure(what, path, err)};
    }
    return {std::unique_ptr<LockedFile>(new LockedFile(path, fd)), {}};
}

LockedFile::~LockedFile() {
    ::_close(fd_);
}

Result<std::string> LockedFile::ReadAll() const {
    std::string bytes;
    char buffer[1 << 16];
    ::_lseeki64(fd_, 0, SEEK_SET);
    for (;;) {
        const int n = ::_read(fd_, buffer, static_cast<unsigned>(sizeof buffer));
        if (n < 0) {
            return {{}, FileFailure("Cannot read", path_, errno)};
        }
        if (n == 0) {
            return {std::move(bytes), {}};
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

Result<FileIdentity> LockedFile::Current() const {
    const __int64 size = ::_lseeki64(fd_, 0, SEEK_END);
    if (size < 0) {
        return {{}, FileFailure("Cannot read", path_, errno)};
    }
    return {FileIdentity{0, 0, static_cast<uint64_t>(size), 0}, {}};
}

Error LockedFile::Append(std::string_view bytes) {
    const __int64 size = ::_lseeki64(fd_, 0, SEEK_END);
    while (!bytes.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(fd_, bytes.data(), chunk);
        if (n <= 0) {
            const int err = errno;
            ::_chsize_s(fd_, size);
            return FileFailure("Cannot write", path_, err);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

#endif

}  // namespace parlova
