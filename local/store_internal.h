#pragma once

// The model download's inner parts, open to its tests: its clocks and the checksum. Internal
// to local/.

#include <chrono>
#include <filesystem>
#include <string>

#include "local/local.h"

namespace parlova::local_internal {

struct DownloadLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer slower than `stallBytesPerSecond` for `stallTime` is given up; the next
    // attempt resumes it.
    long stallBytesPerSecond = 1024;
    std::chrono::seconds stallTime{30};
    // How often the progress callback is called at most.
    std::chrono::milliseconds progressInterval{250};
};

// An address a download may use, and how error texts show it: without its query, where the
// model repository's redirects carry signed tokens.
struct Address {
    std::string url;
    std::string shown;
    bool loopback = false;
};

// https, or plain http to this computer (127.0.0.0/8, ::1, localhost), which also bypasses any
// proxy. Anything else is refused with the reason.
Result<Address> checkAddress(const std::string& url);
bool isLoopbackHost(std::string host);

// Download with limits of the test's choosing.
Result<std::filesystem::path> downloadWith(const ModelStore& store, const LocalModel& model,
                                           const DownloadOptions& options,
                                           const DownloadLimits& limits);

// Checks a finished download against the model's SHA-1 and moves it into place; a file that
// fails is removed.
Result<std::filesystem::path> installDownload(const std::filesystem::path& part,
                                              const std::filesystem::path& final,
                                              const LocalModel& model);

// The file's SHA-1 in lower-case hex.
Result<std::string> fileSha1(const std::filesystem::path& file);

}  // namespace parlova::local_internal
