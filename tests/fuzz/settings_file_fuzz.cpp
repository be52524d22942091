// Any bytes as parlova.conf. Properties:
// - reading never fails as a whole, and names damaged lines in order, each within the file;
// - every value read is UTF-8 without control characters other than a tab, whatever the bytes;
// - a save that may drop the damaged lines succeeds, leaves none, and keeps every value read;
// - saving the settings read back then leaves the file as it is, byte for byte.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

using namespace parlova;
using parlova::fuzz::Check;

std::filesystem::path conf;

std::string readFile() {
    std::ifstream in(conf, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isCleanValue(std::string_view v) {
    if (!fuzz::IsValidUtf8(v)) {
        return false;
    }
    for (const char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F) {
            return false;
        }
    }
    return true;
}

const Setting<std::string> Settings::*const kTexts[] = {
    &Settings::service, &Settings::apiKey, &Settings::endpoint,   &Settings::model,
    &Settings::caFile,  &Settings::shortcut, &Settings::localModel,
};

size_t lineCount(std::string_view text) {
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines + (!text.empty() && text.back() != '\n' && text.back() != '\r');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each save syncs its file to disk; in memory that costs nothing, and the runs stay many.
    char inMemory[] = "/dev/shm/parlova-settings-fuzz-XXXXXX";
    char onDisk[] = "/tmp/parlova-settings-fuzz-XXXXXX";
    const char* folder = ::mkdtemp(inMemory);
    if (folder == nullptr && (folder = ::mkdtemp(onDisk)) == nullptr) {
        std::abort();
    }
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    for (const char* name : {"PARLOVA_SERVICE", "PARLOVA_API_KEY", "PARLOVA_ENDPOINT",
                             "PARLOVA_MODEL", "PARLOVA_CA_FILE", "PARLOVA_LOCAL_MODEL"}) {
        ::unsetenv(name);
    }
    conf = std::filesystem::path(folder) / "parlova" / "parlova.conf";
    std::filesystem::create_directories(conf.parent_path());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(conf.parent_path().parent_path(), ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::ofstream(conf, std::ios::binary | std::ios::trunc) << in;

    const Settings s = LoadSettings();
    Check(!s.fileError, "the file is read", in, s.fileError.message);
    size_t last = 0;
    for (const DamagedLine& line : s.damagedLines) {
        Check(line.line > last && line.line <= lineCount(in), "damaged lines in order", in,
              std::to_string(line.line));
        last = line.line;
    }
    Check(s.damage.operator bool() == !s.damagedLines.empty(), "damage said when found", in,
          s.damage.message);
    for (const auto member : kTexts) {
        Check(isCleanValue((s.*member).value), "a value read is clean text", in, (s.*member).value);
    }

    const Error saved = SaveSettings(s, DamagedFile::Replace);
    Check(!saved, "a replacing save succeeds", in, saved.message);
    const std::string written = readFile();
    const Settings back = LoadSettings();
    Check(back.damagedLines.empty() && back.notUnderstood.empty(), "nothing left to report", in,
          written);
    for (const auto member : kTexts) {
        Check((back.*member).value == (s.*member).value, "every value kept", in, written);
    }
    Check(back.czechNbsp.value == s.czechNbsp.value && back.typing.value == s.typing.value &&
              back.history.value == s.history.value &&
              back.localPunctuation.value == s.localPunctuation.value,
          "every switch kept", in, written);

    Check(!SaveSettings(back), "saving again succeeds", in, written);
    Check(readFile() == written, "saving what was read changes nothing", in, written);
    return 0;
}
