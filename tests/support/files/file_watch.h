#pragma once

// What happens to the files of one folder, as the kernel reports it (inotify): how often each
// was opened and how often it was written (replaced by a rename, or closed after writing). The
// writer's or reader's own word is not taken for it.

#include <filesystem>
#include <map>
#include <string>

namespace parlova::test {

struct FileEvents {
    int opens = 0;
    int writes = 0;
};

class FileWatch {
public:
    // Watches `folder`, which must exist.
    explicit FileWatch(const std::filesystem::path& folder);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool Ok() const { return fd_ >= 0; }

    // The events since the last call, by file name. An open, a close or a rename is queued
    // before the call that made it returns, so whatever a finished operation did is here.
    std::map<std::string, FileEvents> Take();
    // The same for one file.
    FileEvents Take(const std::string& name) { return Take()[name]; }

private:
    int fd_;
};

}  // namespace parlova::test
