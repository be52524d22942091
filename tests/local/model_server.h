#pragma once

// A model repository on 127.0.0.1 for the download tests: a real HTTP server (cpp-httplib)
// that serves one file, with HTTP ranges, and misbehaves on cue.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parlova::testing {

class ModelServer {
public:
    explicit ModelServer(std::string file);
    // Serves HTTPS with this certificate and key (PEM files).
    ModelServer(std::string file, const std::string& certFile, const std::string& keyFile);
    ~ModelServer();
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    // http(s)://127.0.0.1:<port><path>. "/model.bin" is the file; "/moved" redirects to it,
    // "/away" to plain http on another computer.
    std::string Url(const std::string& path = "/model.bin") const;

    // The next answer ends after this many bytes of the file (the connection is closed); then
    // answers are whole again. 0: none cut.
    std::atomic<size_t> cutAfter{0};
    // Answers with the whole file and 200 even when asked for a range, as some servers do.
    std::atomic<bool> ignoreRanges{false};
    // Sends the file without a Content-Length (chunked), so its size is not known ahead.
    std::atomic<bool> unknownLength{false};
    // Waits this long after each 64 kB.
    std::atomic<int> dripMs{0};
    // Answers with this status and no file when not 0, with an error page of `errorBytes`.
    std::atomic<int> status{0};
    std::atomic<size_t> errorBytes{18};

    // The Range header of each request for the file, "" for none, oldest first.
    std::vector<std::string> Ranges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlova::testing
