#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

// The Settings dialog's Test: half a second of silence sent to the service as entered, on a
// worker, and its outcome shown on the UI thread. It belongs to the window rather than to the
// dialog, so that a test still out when the dialog closes is joined at exit like every other
// worker. The worker fills a slot under the lock and sends a wake-up without data; only the
// newest test may report, and only while its receiver is alive.
class ConnectionCheck : public QObject {
    Q_OBJECT
public:
    explicit ConnectionCheck(QObject* parent = nullptr) : QObject(parent) {}
    // Joins the workers (see Shutdown).
    ~ConnectionCheck() override;

    // UI thread: starts a test of `config` in `language`. `show` receives its outcome on the UI
    // thread (an empty error: the connection works), unless `receiver` is gone by then or a
    // newer test has started.
    void Start(const ServiceConfig& config, const std::string& language, QObject* receiver,
               std::function<void(const Error&)> show);

    // On the way out: asks every test still out to give up, and joins its worker. Safe to call
    // twice.
    void Shutdown();

    Q_INVOKABLE void applyResult();

private:
    std::mutex mu_;
    int generation_ = 0;                      // guarded by mu_
    std::optional<Error> result_;             // guarded by mu_
    QPointer<QObject> receiver_;              // UI thread only
    std::function<void(const Error&)> show_;  // UI thread only
    std::vector<std::thread> workers_;        // UI thread only
    std::atomic<bool> cancel_{false};
};

}  // namespace parlova
