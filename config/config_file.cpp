#include "config/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/private_file.h"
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
                          ": " + ec.message(),
                      ErrorKind::Failure, 0, ErrorCause::CannotRead}};
    }
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (status.type() != fs::file_type::regular) {
        return {{},
                Error{"The settings file " + path + " is not a file", ErrorKind::Failure, 0,
                      ErrorCause::CannotRead}};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return {{},
                Error{"Cannot read the settings file " + path + ": " +
                          (err ? std::strerror(err) : "unknown error"),
                      ErrorKind::Failure, 0, ErrorCause::CannotRead}};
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
                          " is not UTF-8 (it looks like UTF-16); save it as UTF-8",
                      ErrorKind::Failure, 0, ErrorCause::CannotRead}};
    }
    return {std::move(*text), {}};
}

Error WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    // Whatever the step that failed, the window says the same: the file could not be written.
    Error err = MakePrivateFolder(target.parent_path());
    if (!err) {
        err = ReplaceFile(target, text);
    }
    if (err) {
        err.cause = ErrorCause::CannotWrite;
    }
    return err;
}

}  // namespace parlova
