#pragma once

#include <QPointer>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/error.h"

class QLabel;

namespace parlova {

// The hand-over of a connection test from its worker to the UI thread: the worker fills the
// slot under the lock and sends a wake-up without data. Only the newest test may report, and
// only into a dialog that is still open.
struct ConnectionCheck {
    std::mutex mu;
    int generation = 0;           // guarded by mu
    std::optional<Error> result;  // guarded by mu
    QPointer<QLabel> status;      // UI thread only
    int shownGeneration = 0;      // UI thread only
    // The tests' workers (UI thread only); at exit they are asked to give up and joined.
    std::vector<std::thread> workers;
    std::atomic<bool> cancel{false};

    ~ConnectionCheck() { Shutdown(); }
    void Shutdown() {
        cancel.store(true);
        for (std::thread& t : workers) {
            if (t.joinable()) {
                t.join();
            }
        }
        workers.clear();
    }
};

}  // namespace parlova
