#pragma once

#include <QPointer>
#include <mutex>
#include <optional>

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
};

}  // namespace parlova
