#include "tests/support/audio/virtual_mic.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/audio/pulse_daemon.h"

namespace parlova::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {
// How far the fifo is kept ahead of the clock: on a loaded machine the writer is sometimes held
// back for more than 100 ms, and every such delay cut a piece out of the signal.
constexpr auto kLead = std::chrono::milliseconds(300);
}  // namespace

struct VirtualMic::State {
    fs::path folder;
    std::string server;
    std::unique_ptr<PulseDaemon> daemon;
    int fifo = -1;
    std::optional<std::string> previousServer;

    std::thread writer;
    mutable std::mutex mu;
    std::condition_variable changed;
    std::deque<int16_t> queue;
    // Samples taken from the queue whose chunk is still being written.
    size_t inFlight = 0;
    bool paused = false;
    bool stopping = false;
    bool writerFailed = false;
    std::atomic<int64_t> written{0};

    // The fifo carries s16le; the samples are written as they lie in memory.
    static_assert(std::endian::native == std::endian::little);

    // Writes the whole chunk unless told to stop; false when the fifo failed.
    bool writeChunk(const int16_t* samples, size_t count) {
        const auto* bytes = reinterpret_cast<const char*>(samples);
        size_t left = count * sizeof(int16_t);
        while (left > 0) {
            pollfd pfd{fifo, POLLOUT, 0};
            int ready = ::poll(&pfd, 1, 100);
            {
                std::lock_guard lock(mu);
                if (stopping) {
                    return true;
                }
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            ssize_t n = ::write(fifo, bytes, left);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }

    void writeLoop() {
        // A daemon that died closes the fifo's reading end; the write then fails with EPIPE
        // instead of killing the test program with SIGPIPE (a signal aimed at this thread).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        std::vector<int16_t> chunk(kChunkSamples);
        // The fifo is kept a little ahead of the clock. The daemon fills a dry fifo with
        // silence and then skips as much of what arrives late, so a writer that the scheduler
        // holds back for a few milliseconds would cut pieces out of the signal.
        auto next = Clock::now() - kLead;
        for (;;) {
            {
                std::unique_lock lock(mu);
                changed.wait_until(lock, next, [this] { return stopping; });
                if (stopping) {
                    return;
                }
                if (paused) {
                    changed.wait(lock, [this] { return stopping || !paused; });
                    next = Clock::now() - kLead;
                    continue;
                }
                const size_t take = std::min(queue.size(), chunk.size());
                std::copy_n(queue.begin(), take, chunk.begin());
                std::fill(chunk.begin() + static_cast<ptrdiff_t>(take), chunk.end(), 0);
                queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(take));
                inFlight = take;
            }
            if (!writeChunk(chunk.data(), chunk.size())) {
                std::lock_guard lock(mu);
                writerFailed = true;
                changed.notify_all();
                return;
            }
            {
                std::lock_guard lock(mu);
                written += static_cast<int64_t>(chunk.size());
                inFlight = 0;
                changed.notify_all();
            }
            // Keep the pace of the clock; after a stall (a loaded machine) carry on from now
            // instead of bursting to catch up.
            next += 20ms;
            if (Clock::now() - next > kLead + 200ms) {
                next = Clock::now() - kLead;
            }
        }
    }

    void startWriter() {
        {
            std::lock_guard lock(mu);
            stopping = false;
            writerFailed = false;
            inFlight = 0;
        }
        writer = std::thread([this] { writeLoop(); });
    }

    void stopWriter() {
        if (writer.joinable()) {
            {
                std::lock_guard lock(mu);
                stopping = true;
                changed.notify_all();
            }
            writer.join();
        }
    }

    // The source holds the fifo open for reading, so opening it for writing does not block;
    // without a reader this fails with ENXIO.
    Error openFifo() {
        const std::string path = daemon->FifoPath();
        fifo = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) {
            return daemon->Failure("cannot open " + path + ": " + std::strerror(errno));
        }
        return {};
    }

    void closeFifo() {
        if (fifo >= 0) {
            ::close(fifo);
            fifo = -1;
        }
    }

    Error launch(const std::string& executable) {
        daemon = std::make_unique<PulseDaemon>(folder, executable);
        if (Error err = daemon->Launch()) {
            return err;
        }
        if (Error err = openFifo()) {
            return err;
        }
        const char* previous = std::getenv("PULSE_SERVER");
        if (previous != nullptr) {
            previousServer = previous;
        }
        server = "unix:" + daemon->SocketPath();
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        return {};
    }

    void tearDown() {
        stopWriter();
        closeFifo();
        daemon.reset();
        if (!server.empty()) {
            if (previousServer) {
                ::setenv("PULSE_SERVER", previousServer->c_str(), 1);
            } else {
                ::unsetenv("PULSE_SERVER");
            }
            server.clear();
        }
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            folder.clear();
        }
    }
};

bool VirtualMic::PulseAudioInstalled() {
    return PulseDaemon::FindExecutable().has_value();
}

Result<std::unique_ptr<VirtualMic>> VirtualMic::Start() {
    std::optional<std::string> executable = PulseDaemon::FindExecutable();
    if (!executable) {
        return {nullptr, Error{"virtual microphone: pulseaudio is not on PATH"}};
    }
    std::optional<std::string> folder = PulseDaemon::MakeFolder();
    if (!folder) {
        return {nullptr, Error{std::string("virtual microphone: cannot create a temporary "
                                           "folder: ") +
                               std::strerror(errno)}};
    }
    auto state = std::make_unique<State>();
    state->folder = *folder;
    if (Error err = state->launch(*executable)) {
        state->tearDown();
        return {nullptr, err};
    }
    state->startWriter();
    return {std::unique_ptr<VirtualMic>(new VirtualMic(std::move(state))), {}};
}

VirtualMic::VirtualMic(std::unique_ptr<State> state) : state_(std::move(state)) {}

VirtualMic::~VirtualMic() {
    state_->tearDown();
}

void VirtualMic::Play(std::span<const int16_t> samples) {
    std::lock_guard lock(state_->mu);
    state_->queue.insert(state_->queue.end(), samples.begin(), samples.end());
}

bool VirtualMic::WaitUntilPlayed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, timeout, [this] {
        return state_->writerFailed || (state_->queue.empty() && state_->inFlight == 0);
    }) && !state_->writerFailed;
}

void VirtualMic::PauseDelivery() {
    std::lock_guard lock(state_->mu);
    state_->paused = true;
}

void VirtualMic::ResumeDelivery() {
    std::lock_guard lock(state_->mu);
    state_->paused = false;
    state_->changed.notify_all();
}

int64_t VirtualMic::SamplesWritten() const {
    return state_->written.load();
}

const std::string& VirtualMic::ServerAddress() const {
    return state_->server;
}

std::string VirtualMic::DaemonLog() const {
    return state_->daemon->Log();
}

void VirtualMic::FreezeServer() {
    state_->daemon->Signal(SIGSTOP);
}

void VirtualMic::ThawServer() {
    state_->daemon->Signal(SIGCONT);
}

Error VirtualMic::RestartServer() {
    state_->stopWriter();
    state_->closeFifo();
    state_->daemon->Kill();
    if (Error err = state_->daemon->Launch()) {
        return err;
    }
    if (Error err = state_->openFifo()) {
        return err;
    }
    state_->startWriter();
    return {};
}

}  // namespace parlova::testing
