#include "config/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/trim.h"
#include "config/conf_text.h"

namespace parlova {

namespace {

namespace fs = std::filesystem;

using config_internal::environmentValue;

// The base-directory rules, for one kind of folder: the variable when it holds an absolute path
// (a relative one is invalid by those rules and ignored), else the place under HOME.
Result<fs::path> perUserFolder([[maybe_unused]] const char* variable,
                               [[maybe_unused]] const char* underHome, const char* what) {
#ifdef _WIN32
    const std::string appData = environmentValue("APPDATA");
    if (appData.empty()) {
        return {{}, Error{std::string("APPDATA is not set, so there is no ") + what}};
    }
    return {fs::path(appData) / "parlova", {}};
#else
    const std::string xdg = environmentValue(variable);
    if (!xdg.empty() && fs::path(xdg).is_absolute()) {
        return {fs::path(xdg) / "parlova", {}};
    }
    const std::string home = environmentValue("HOME");
    if (home.empty()) {
        return {
            {},
            Error{std::string("Neither ") + variable + " nor HOME is set, so there is no " + what}};
    }
    return {fs::path(home) / underHome / "parlova", {}};
#endif
}

}  // namespace

Result<fs::path> ConfigFolder() {
    return perUserFolder("XDG_CONFIG_HOME", ".config", "configuration folder");
}

Result<fs::path> DataFolder() {
    return perUserFolder("XDG_DATA_HOME", ".local/share", "data folder");
}

std::string PathInConfigFolder(std::string_view name) {
    auto [folder, err] = ConfigFolder();
    return err ? std::string() : (folder / name).string();
}

namespace config_internal {

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(Trim(v)) : std::string();
}

Result<std::optional<std::string>> readFileBytes(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        // The folder cannot be searched, or part of its path is a file: the user meant
        // something there, so it is not reported as a missing file.
        return {{},
                Error{"Cannot read the settings folder " + fs::path(path).parent_path().string() +
                      ": " + ec.message()}};
    }
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (status.type() != fs::file_type::regular) {
        return {{}, Error{"The settings file " + path + " is not a file"}};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return {{},
                Error{"Cannot read the settings file " + path + ": " +
                      (err ? std::strerror(err) : "unknown error")}};
    }
    std::ostringstream read;
    read << in.rdbuf();
    return {read.str(), {}};
}

}  // namespace config_internal

Result<std::optional<std::string>> ReadSettingsFile(const std::string& path) {
    auto [text, err] = config_internal::readFileBytes(path);
    if (err || !text) {
        return {{}, std::move(err)};
    }
    // Notepad's "Unicode" is UTF-16: every ASCII character comes with a zero byte, so each line
    // would be misread. Said plainly instead of reading lines that are not there.
    const bool utf16Mark = text->size() >= 2 && (((*text)[0] == '\xFF' && (*text)[1] == '\xFE') ||
                                                 ((*text)[0] == '\xFE' && (*text)[1] == '\xFF'));
    if (utf16Mark || text->find('\0') != std::string::npos) {
        return {{},
                Error{"The settings file " + path +
                      " is not UTF-8 (it looks like UTF-16); save it as UTF-8"}};
    }
    return {std::move(*text), {}};
}

Error WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        return Error{"Cannot create the folder " + target.parent_path().string() + ": " +
                     ec.message()};
    }
#ifndef _WIN32
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return Error{"Cannot write " + path + ": " + std::strerror(errno)};
    }
    // Keep the mode of the file being replaced; a new one is the user's alone.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    const int err = errno;
    // On disk before the rename: a crash then leaves the old file or the new one, never an
    // empty one.
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.c_str());
        return Error{"Cannot write " + path + ": " + std::strerror(why)};
    }
    return {};
#else
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return Error{"Cannot write " + path};
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Error{"Cannot write " + path + ": " + ec.message()};
    }
    return {};
#endif
}

}  // namespace parlova
