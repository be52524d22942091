#include "tests/speech/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace parlova {

namespace {

int bindLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads the request head and as much body as Content-Length announces, at most
// `bytesPerSecond` (0: as fast as it comes).
void drainRequest(int fd, size_t bytesPerSecond) {
    std::string data;
    char buf[65536];
    size_t headEnd = std::string::npos;
    size_t need = 0;
    const auto start = std::chrono::steady_clock::now();
    while (readable(fd, 2000)) {
        if (bytesPerSecond > 0) {
            const auto due =
                start + std::chrono::microseconds(data.size() * 1000000 / bytesPerSecond);
            std::this_thread::sleep_until(due);
        }
        const size_t want =
            bytesPerSecond > 0 ? std::min(sizeof buf, bytesPerSecond / 20 + 1) : sizeof buf;
        const ssize_t n = ::recv(fd, buf, want, 0);
        if (n <= 0) {
            return;
        }
        data.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                continue;
            }
            const std::string head = data.substr(0, headEnd);
            for (size_t pos = 0; pos < head.size();) {
                const size_t eol = std::min(head.find("\r\n", pos), head.size());
                const std::string line = head.substr(pos, eol - pos);
                if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
                    need = std::strtoull(line.c_str() + 15, nullptr, 10);
                }
                pos = eol + 2;
            }
        }
        if (data.size() - (headEnd + 4) >= need) {
            return;
        }
    }
}

}  // namespace

RawHttpServer::RawHttpServer(std::string answer, size_t sendAtOnce,
                             std::chrono::milliseconds dripGap, size_t readBytesPerSecond)
    : response(std::move(answer)), atOnce(sendAtOnce), gap(dripGap), readPace(readBytesPerSecond) {
    listenFd = bindLoopback(&port);
    if (listenFd >= 0 && readPace > 0) {
        // A small receive window, inherited by each connection, so that the client's upload
        // really moves at the reading pace instead of filling a buffer of megabytes.
        const int size = 64 * 1024;
        ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (listenFd < 0 || ::listen(listenFd, 16) != 0) {
        port = -1;
        return;
    }
    thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
    if (listenFd >= 0) {
        ::close(listenFd);
    }
}

void RawHttpServer::serve() {
    while (!stopping) {
        if (!readable(listenFd, 50)) {
            continue;
        }
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        drainRequest(fd, readPace);
        size_t sent = 0;
        auto nextByte = std::chrono::steady_clock::now();
        while (sent < response.size() && !stopping) {
            size_t chunk = response.size() - sent;
            if (sent >= atOnce) {
                // Dripping: one byte per gap, waking often enough to notice the end of a test.
                if (std::chrono::steady_clock::now() < nextByte) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                nextByte += gap;
                chunk = 1;
            } else {
                chunk = std::min(chunk, atOnce - sent);
            }
            const ssize_t n = ::send(fd, response.data() + sent, chunk, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
            if (sent == atOnce) {
                nextByte = std::chrono::steady_clock::now() + gap;
            }
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

int UnusedLoopbackPort() {
    int port = -1;
    const int fd = bindLoopback(&port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

}  // namespace parlova
