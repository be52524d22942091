// The source takes one recording at a time. The thread that has just returned from a Stop (or,
// when the source was free, a thread launched by Listen) starts the next dictation that waits
// for it, so a Listen pressed before the last Stop has returned never waits in the window.

#include <utility>

#include "dictation/listening_internal.h"

namespace parlova {

void Listening::Impl::handOver() {
    for (;;) {
        DictationPtr next;
        {
            std::lock_guard lock(mu);
            if (shuttingDown || waitingForSource.empty()) {
                sourceTaken = false;
                return;
            }
            next = std::move(waitingForSource.front());
            waitingForSource.pop_front();
        }
        Error err = source->Start(config.level);
        std::unique_lock lock(mu);
        next->start = err ? Dictation::Start::Failed : Dictation::Start::Started;
        changed.notify_all();
        if (!err) {
            // Should this fail, the window is closing; the source's owner ends the recording.
            launchLocked([this, next] { record(next); });
            return;
        }
        // A start that fails is reported and the next waiting dictation tried.
        if (current == next) {
            current.reset();
        }
        if (next->listenWaits) {
            next->startError = std::move(err);
            continue;
        }
        lock.unlock();
        post({DictationEvent::Kind::MicError, err.message, next->id, ErrorKind::Failure, {}, err});
    }
}

}  // namespace parlova
