#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "common/error.h"
#include "local/local.h"

namespace parlova {

// Fetches one of the built-in recogniser's models into the per-user models folder on a thread
// of its own; its progress and its end come back on the UI thread. One download at a time;
// Cancel keeps what arrived, and the next download of that model goes on from there. The
// destructor cancels and waits for the thread.
class ModelDownload : public QObject {
public:
    struct Hooks {
        std::function<void(const DownloadProgress&)> progress;
        // The model's file, or why it is not there (ErrorKind::Cancelled after Cancel).
        std::function<void(const Result<std::filesystem::path>&)> done;
    };
    explicit ModelDownload(QObject* parent = nullptr);
    ~ModelDownload() override;

    // Starts fetching `model`; false while a download runs. `url` replaces the model's own
    // address (tests point it at 127.0.0.1).
    bool Start(const LocalModel& model, Hooks hooks, std::string url = {});
    void Cancel() { cancel_ = true; }
    bool Running() const { return running_; }

private:
    void join();

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
};

}  // namespace parlova
