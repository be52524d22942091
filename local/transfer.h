#pragma once

// One HTTP answer of a model download and what it does to the part file: libcurl's callbacks
// and the record they keep. Internal to local/.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>

#include "local/local.h"
#include "local/store_internal.h"

namespace parlova::local_internal {

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* easy = nullptr;
    int fd = -1;
    uint64_t start = 0;  // bytes of the part file when this hop began
    uint64_t total = 0;  // the whole file's size, once known
    const DownloadOptions* options = nullptr;
    const DownloadLimits* limits = nullptr;
    std::filesystem::path folder;

    long status = 0;
    uint64_t rangeStart = 0;
    bool rangeSeen = false;
    bool bodyDecided = false;
    bool keep = false;       // the body goes into the file
    bool restarted = false;  // a 200 answer to a range request: the file starts over
    uint64_t written = 0;
    int writeError = 0;
    std::string refused;    // why the body was not taken (a range that does not fit, too large)
    uint64_t expected = 0;  // the catalogue's size of the model
    uint64_t dropped = 0;   // bytes of a redirect's or an error's body
    bool droppedEnough = false;  // ... read as far as anyone needs

    Clock::time_point lastReport{};
    std::deque<std::pair<Clock::time_point, uint64_t>> samples;

    bool cancelled() const { return options->cancel && options->cancel->load(); }
    // The catalogue's size is near the file's; anything much larger is not this model, and
    // would only fill the disk.
    uint64_t limit() const { return expected + expected / 8 + (1 << 20); }
    uint64_t received() const { return (restarted ? 0 : start) + written; }
};

// libcurl's callbacks, with a Transfer as their user data.
size_t onHeader(char* data, size_t size, size_t count, void* user);
size_t onBody(char* data, size_t size, size_t count, void* user);
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
// Hands the progress to the caller, at most once per interval unless `final`.
void report(Transfer& t, bool final);

// "466 MB"
std::string megabytes(uint64_t bytes);

}  // namespace parlova::local_internal
