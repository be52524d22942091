#include "tests/support/files/scratch_files.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace parlova::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string name = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    path_ = name;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return static_cast<mode_t>(-1);
    }
    return st.st_mode & 07777;
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(ModeOf(it->path())));
        if (it->is_symlink()) {
            seen[name] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            seen[name] = std::string("folder ") + mode;
        } else if (it->is_regular_file()) {
            seen[name] = std::string("file ") + mode + " " + ReadBytes(it->path());
        } else {
            seen[name] = std::string("other ") + mode;  // a pipe is not read: that would block
        }
    }
    return seen;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

SmallDisk::SmallDisk(const fs::path& at, size_t bytes) : at_(at) {
    fs::create_directories(at_);
    // Once per process: a namespace of its own, whose mounts nobody else sees.
    static const std::string isolated = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return "cannot make a mount namespace: " + std::string(std::strerror(errno));
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return "cannot make the mounts private: " + std::string(std::strerror(errno));
        }
        return std::string();
    }();
    if (!isolated.empty()) {
        unavailable_ = isolated + " (a small tmpfs needs root)";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        unavailable_ = "cannot mount a tmpfs: " + std::string(std::strerror(errno));
    }
}

SmallDisk::~SmallDisk() {
    if (unavailable_.empty()) {
        ::umount2(at_.c_str(), MNT_DETACH);
    }
}

void SmallDisk::Fill() {
    const int fd =
        ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, page.data(), 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::Free() {
    ::unlink((at_ / "filler").c_str());
}

}  // namespace parlova::test
