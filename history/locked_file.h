#pragma once

// The history file held under an advisory lock; internal to history/ (history.h is the module's
// header).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace parlova {

// Which file, how long, and when it was last changed: when another process has written or
// replaced it since it was looked at, this differs.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// history.jsonl opened under a lock that every Parlova process takes before it touches the file:
// shared to read, exclusive to append or rewrite. The lock is the kernel's, so a process that
// crashes lets go of it. A symbolic link at the path is refused, never followed.
class LockedFile {
public:
    enum class Access {
        Read,     // shared lock; a missing file is no error and no file
        Rewrite,  // exclusive lock; a missing file is no error and no file
        Append,   // exclusive lock; a missing file is created, 0600
    };

    // The file locked, or nothing where it (or its folder) is missing and `access` does not
    // create it. Waits for
    // another process's lock at most about 10 s, so that a program that holds it for good cannot
    // stall the window.
    static Result<std::unique_ptr<LockedFile>> Open(const std::filesystem::path& path,
                                                    Access access);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    Result<std::string> ReadAll() const;
    Result<FileIdentity> Current() const;
    // Adds `bytes` at the end. When that fails part-way, the file is cut back to where it ended,
    // so no half line is left.
    Error Append(std::string_view bytes);

private:
    LockedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_;
};

}  // namespace parlova
