#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/error.h"
#include "local/local.h"

namespace parlova {

// Fetches one of the built-in recogniser's models into the per-user models folder on a thread
// of its own; its progress and its end come back on the UI thread to everyone watching (the
// window, and the Settings dialog while it is open), whoever started it. One download at a
// time, so two screens never write the same file; Cancel keeps what arrived, and the next
// download of that model goes on from there. The destructor cancels and waits for the thread.
class ModelDownload : public QObject {
public:
    struct Hooks {
        // `model` is the one being fetched.
        std::function<void(const LocalModel& model)> started;
        std::function<void(const DownloadProgress&)> progress;
        // The model's file, or why it is not there (ErrorKind::Cancelled after Cancel).
        std::function<void(const LocalModel& model, const Result<std::filesystem::path>&)> done;
    };
    explicit ModelDownload(QObject* parent = nullptr);
    ~ModelDownload() override;

    // Runs `hooks` for each download from now on, for as long as `context` lives.
    void Watch(QObject* context, Hooks hooks);
    // Starts fetching `model`; false while a download runs. `url` replaces the model's own
    // address (tests point it at 127.0.0.1).
    bool Start(const LocalModel& model, std::string url = {});
    void Cancel() { cancel_ = true; }
    bool Running() const { return running_ != nullptr; }
    // The model being fetched; null when none is.
    const LocalModel* Fetching() const { return running_; }

private:
    struct Watcher {
        QPointer<QObject> context;
        Hooks hooks;
    };
    void join();
    // Runs `call` on each watcher still there.
    void tell(const std::function<void(const Hooks&)>& call);

    std::vector<Watcher> watchers_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    const LocalModel* running_ = nullptr;
};

// A size as whole megabytes, rounded up: "466" for a file of 465.01 MiB.
QString MegabytesText(uint64_t bytes);
// "Stahuji model: 12 z 466 MB, 3,2 MB/s, zbývá 2 min."
QString DownloadProgressText(const DownloadProgress& progress, bool czech);

}  // namespace parlova
