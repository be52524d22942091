#pragma once

// Scratch folders, snapshots of a tree and a small disk that fills up, for the tests of the
// files Parlova writes.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace parlova::test {

// A new empty folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

// The permission bits of a file or folder, not following a link.
mode_t ModeOf(const std::filesystem::path& path);

// Everything under `root` by path relative to it: each file's mode and bytes, each folder's mode,
// each link's target (links are not followed). Two equal snapshots mean nothing there changed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// A tmpfs of a few pages mounted at `at` in a mount namespace of this test process's own, so
// that it goes away with the process whatever happens. Needs root (or CAP_SYS_ADMIN).
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no disk: empty when it is mounted.
    const std::string& Unavailable() const { return unavailable_; }
    // Takes every free page with a file of its own, so the next write that needs one fails.
    void Fill();
    // Gives them back.
    void Free();

private:
    std::filesystem::path at_;
    std::string unavailable_;
};

}  // namespace parlova::test
