#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "speech/speech_service.h"
#include "speech/speech_settings.h"

namespace parlova::test {

// Whether the tests run instrumented by a sanitizer, which makes the code many times slower:
// the heaviest cases then shrink their sizes (a smaller echo, a shorter key), which take the
// same paths through the code. The release build keeps the full sizes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kInstrumented = true;
#else
inline constexpr bool kInstrumented = false;
#endif
#else
inline constexpr bool kInstrumented = false;
#endif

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

// The web speech client with the settings of this moment (the environment and parlova.conf),
// or with `config`, as the program makes one for each request.
inline SpeechService WebSpeech(ServiceConfig config = LoadServiceConfig()) {
    config.service = ServiceKind::WebSpeech;
    return SpeechService(std::move(config));
}

inline void ResetEnvironment() {
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    ::unsetenv("PARLOVA_API_KEY");
    ::unsetenv("PARLOVA_ENDPOINT");
    ::unsetenv("PARLOVA_CA_FILE");
    ::unsetenv("PARLOVA_SERVICE");
    ::unsetenv("PARLOVA_MODEL");
    // A proxy from the developer's shell must not decide where a request goes.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    RemoveConfig();
}

}  // namespace parlova::test
