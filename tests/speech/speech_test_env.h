#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "speech/speech_service.h"

namespace parlova::test {

// A key with characters that the query must escape, so that a missing or wrong escape shows.
inline constexpr char kOddKey[] = "AIza/Test+Key&odd=chars ok<\"é\">";
inline constexpr char kOddKeyEncoded[] = "AIza%2FTest%2BKey%26odd%3Dchars+ok%3C%22%C3%A9%22%3E";

// A service's name as a test name: "webspeech", "cloudspeech", "openai".
inline std::string TestName(ServiceKind service) {
    std::string name;
    for (const char c : ServiceName(service)) {
        if (c != '-') {
            name += c;
        }
    }
    return name;
}

// Each test process gets its own configuration folder, set before any thread starts, and no
// PARLOVA_ variables from the developer's shell.
inline const std::filesystem::path& ConfigHome() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlova-speech-XXXXXX");
        const char* made = ::mkdtemp(tmpl.data());
        return std::filesystem::path(made ? made : tmpl);
    }();
    return dir;
}

inline std::filesystem::path ConfigFile() {
    return ConfigHome() / "parlova" / "parlova.conf";
}

inline void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(ConfigFile().parent_path());
    std::ofstream(ConfigFile(), std::ios::binary | std::ios::trunc) << text;
}

inline void RemoveConfig() {
    std::error_code ec;
    std::filesystem::remove_all(ConfigFile(), ec);
}

inline void ResetEnvironment() {
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    ::unsetenv("PARLOVA_API_KEY");
    ::unsetenv("PARLOVA_ENDPOINT");
    ::unsetenv("PARLOVA_CA_FILE");
    ::unsetenv("PARLOVA_SERVICE");
    ::unsetenv("PARLOVA_MODEL");
    RemoveConfig();
}

}  // namespace parlova::test
