#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace parlova {

// A bare TCP server on 127.0.0.1 that reads each request (head and Content-Length body) and
// answers with fixed bytes, then closes. It exists for answers that an ordinary HTTP server
// library will not send: a reason phrase of one's own, a status line without one, interim
// 1xx answers, or no answer at all (an empty `response`). A hostile server drips: it sends the
// first `atOnce` bytes, then one byte every `gap`. A slow reader takes the request in at
// `readBytesPerSecond`, like a slow uplink.
class RawHttpServer {
public:
    explicit RawHttpServer(std::string response, size_t atOnce = std::string::npos,
                           std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                           size_t readBytesPerSecond = 0);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int Port() const { return port; }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    void serve();

    std::string response;
    size_t atOnce;
    std::chrono::milliseconds gap;
    size_t readPace;
    int listenFd = -1;
    int port = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A port on 127.0.0.1 where nothing listens (taken from the system, then released).
int UnusedLoopbackPort();

}  // namespace parlova
