#pragma once

// A private PulseAudio daemon for the virtual microphone: its own folder (home, runtime and
// state folders, log, socket), a pipe source reading a fifo there as its default source, and
// a socket that accepts anonymous clients. VirtualMic owns one; tests reach it through
// VirtualMic to freeze, thaw or restart the sound server.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.h"

namespace parlova::testing {

class PulseDaemon {
public:
    // The `pulseaudio` executable on PATH, if any.
    static std::optional<std::string> FindExecutable();
    // A fresh folder whose path is short enough for a unix socket and free of characters that
    // the daemon's module arguments would need quoted.
    static std::optional<std::string> MakeFolder();

    PulseDaemon(std::filesystem::path folder, std::string executable);
    // Ends the daemon (see Stop); the folder stays for its owner to remove.
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the daemon and waits until its socket accepts connections (by then the source and
    // its fifo exist). Starting again after Kill reuses the folder, the socket path and the
    // fifo path. The error tells what went wrong, with the end of the daemon's log.
    Error Launch();
    // Asks the daemon to end and reaps it, killing it if it does not go within 5 s.
    void Stop();
    // Kills it at once (a crashed server) and reaps it.
    void Kill();
    // Sends a signal to the running daemon: SIGSTOP freezes it, SIGCONT thaws it.
    void Signal(int signal);

    std::string SocketPath() const;
    std::string FifoPath() const;
    // The daemon's log so far.
    std::string Log() const;
    // `what`, with the end of the daemon's log and output.
    Error Failure(const std::string& what) const;

private:
    std::filesystem::path folder_;
    std::string executable_;
    pid_t pid_ = -1;
};

}  // namespace parlova::testing
