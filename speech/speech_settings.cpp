#include "speech/speech_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace parlova {

namespace {

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kWhitespace);
    return s.substr(first, last - first + 1);
}

// An unset and an empty variable mean the same: the next source is asked.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(trim(v)) : std::string();
}

std::mutex limitsMu;
TransferLimits limits;

}  // namespace

std::string SpeechConfigPath() {
    namespace fs = std::filesystem;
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

Result<SpeechSettings> LoadSpeechSettings() {
    SpeechSettings s;
    s.configPath = SpeechConfigPath();

    s.apiKey = envValue("PARLOVA_API_KEY");
    s.endpoint = envValue("PARLOVA_ENDPOINT");
    if (!s.endpoint.empty()) {
        s.endpointSource = "PARLOVA_ENDPOINT";
    }
    s.caFile = envValue("PARLOVA_CA_FILE");
    if (!s.caFile.empty()) {
        s.caFileSource = "PARLOVA_CA_FILE";
    }

    const bool needFile = s.apiKey.empty() || s.endpoint.empty() || s.caFile.empty();
    if (needFile && !s.configPath.empty()) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(s.configPath, ec);
        if (exists) {
            if (!std::filesystem::is_regular_file(s.configPath, ec)) {
                return {{}, Error{"The settings file " + s.configPath + " is not a file"}};
            }
            std::ifstream in(s.configPath, std::ios::binary);
            if (!in) {
                const int err = errno;
                return {{},
                        Error{"Cannot read the settings file " + s.configPath + ": " +
                              (err ? std::strerror(err) : "unknown error")}};
            }
            // Later lines override earlier ones, as in most files of this kind; the
            // environment still takes precedence over the whole file.
            std::string fileKey, fileEndpoint, fileCa;
            std::string line;
            bool firstLine = true;
            while (std::getline(in, line)) {
                std::string_view l = line;
                // Editors on Windows like to start a UTF-8 file with a byte order mark.
                if (firstLine && l.substr(0, 3) == "\xEF\xBB\xBF") {
                    l.remove_prefix(3);
                }
                firstLine = false;
                l = trim(l);
                if (l.empty() || l.front() == '#') {
                    continue;
                }
                const auto eq = l.find('=');
                if (eq == std::string_view::npos) {
                    continue;
                }
                const std::string_view name = trim(l.substr(0, eq));
                const std::string value(trim(l.substr(eq + 1)));
                if (name == "api_key") {
                    fileKey = value;
                } else if (name == "endpoint") {
                    fileEndpoint = value;
                } else if (name == "ca_file") {
                    fileCa = value;
                }
            }
            if (s.apiKey.empty()) {
                s.apiKey = fileKey;
            }
            if (s.endpoint.empty() && !fileEndpoint.empty()) {
                s.endpoint = fileEndpoint;
                s.endpointSource = s.configPath;
            }
            if (s.caFile.empty() && !fileCa.empty()) {
                s.caFile = fileCa;
                s.caFileSource = s.configPath;
            }
        }
    }

    if (s.endpoint.empty()) {
        s.endpoint = kDefaultEndpoint;
        s.endpointSource = "default";
    }
    return {std::move(s), {}};
}

TransferLimits CurrentTransferLimits() {
    std::lock_guard lock(limitsMu);
    return limits;
}

void SetTransferLimitsForTesting(const TransferLimits& l) {
    std::lock_guard lock(limitsMu);
    limits = l;
}

}  // namespace parlova
