#include "config/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace parlova {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(trim(v)) : std::string();
}

// The name and value of a setting line; nothing for a blank line, a comment or a line without
// '='. Editors on Windows like to start a UTF-8 file with a byte order mark.
std::optional<std::pair<std::string_view, std::string_view>> settingLine(std::string_view line,
                                                                         bool first) {
    if (first && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        line.remove_prefix(kByteOrderMark.size());
    }
    line = trim(line);
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
}

}  // namespace

std::string ConfigPath() {
#ifdef _WIN32
    const std::string appData = envValue("APPDATA");
    if (appData.empty()) {
        return {};
    }
    return (fs::path(appData) / "parlova" / "parlova.conf").string();
#else
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const std::string xdg = envValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && fs::path(xdg).is_absolute()) {
        return (fs::path(xdg) / "parlova" / "parlova.conf").string();
    }
    const std::string home = envValue("HOME");
    if (home.empty()) {
        return {};
    }
    return (fs::path(home) / ".config" / "parlova" / "parlova.conf").string();
#endif
}

std::string ConfigFileBeside(const std::string& name) {
    const std::string conf = ConfigPath();
    return conf.empty() ? std::string() : (fs::path(conf).parent_path() / name).string();
}

Result<std::optional<std::string>> ReadSettingsFile(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return {};
    }
    if (!fs::is_regular_file(path, ec)) {
        return {{}, Error{"The settings file " + path + " is not a file"}};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return {{},
                Error{"Cannot read the settings file " + path + ": " +
                      (err ? std::strerror(err) : "unknown error")}};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return {text.str(), {}};
}

Result<ConfigValues> ReadConfigValues(const std::string& path) {
    auto [text, err] = ReadSettingsFile(path);
    if (err || !text) {
        return {{}, std::move(err)};
    }
    ConfigValues values;
    std::istringstream lines(*text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        const auto setting = settingLine(line, first);
        first = false;
        // An empty value unsets nothing: an earlier line's value stands.
        if (setting && !setting->second.empty()) {
            values[std::string(setting->first)] = std::string(setting->second);
        }
    }
    return {std::move(values), {}};
}

Error WriteConfigValues(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        if (value.find_first_of("\r\n") != std::string::npos) {
            return Error{"The setting " + name + " cannot hold a line break", ErrorKind::Settings};
        }
    }
    auto [old, err] = ReadSettingsFile(path);
    if (err) {
        return err;  // never replace a file that could not be read: its lines would be lost
    }
    std::string out;
    std::vector<bool> written(values.size(), false);
    if (old) {
        std::istringstream lines(*old);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            const auto setting = settingLine(line, first);
            first = false;
            size_t which = values.size();
            for (size_t i = 0; setting && i < values.size(); ++i) {
                if (setting->first == values[i].first) {
                    which = i;
                }
            }
            if (which == values.size()) {
                out += line;
                out += '\n';
                continue;
            }
            // The first line of a setting takes the new value; later ones, which would
            // override it, go.
            if (!written[which] && !values[which].second.empty()) {
                const bool crlf = !line.empty() && line.back() == '\r';
                out += values[which].first + "=" + values[which].second + (crlf ? "\r\n" : "\n");
            }
            written[which] = true;
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (!written[i] && !values[i].second.empty()) {
            out += values[i].first + "=" + values[i].second + "\n";
        }
    }
    return WriteFileAtomically(path, out);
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
