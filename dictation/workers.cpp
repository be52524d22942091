// The cycle's threads as a whole: each runs one job and marks itself done, the window's next
// call joins the finished ones, and Shutdown joins the rest. Events go out from here too.

#include <utility>

#include "dictation/listening_internal.h"

namespace parlova {

void Listening::Impl::post(DictationEvent event) {
    {
        std::lock_guard lock(mu);
        if (shuttingDown) {
            return;
        }
        events.push_back(std::move(event));
    }
    if (config.wake) {
        config.wake();
    }
}

bool Listening::Impl::launchLocked(std::function<void()> body) {
    if (shuttingDown) {
        return false;
    }
    Worker& w = workers.emplace_back();
    w.thread = std::thread([body = std::move(body), done = w.done] {
        body();
        done->store(true, std::memory_order_release);
    });
    return true;
}

void Listening::Impl::reap() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mu);
        for (auto it = workers.begin(); it != workers.end();) {
            auto next = std::next(it);
            if (it->done->load(std::memory_order_acquire)) {
                finished.splice(finished.end(), workers, it);
            }
            it = next;
        }
    }
    for (Worker& w : finished) {
        w.thread.join();
    }
}

void Listening::Impl::joinAll() {
    // A thread being joined may still have launched another before it saw the flag.
    for (;;) {
        std::list<Worker> all;
        {
            std::lock_guard lock(mu);
            all.swap(workers);
        }
        if (all.empty()) {
            return;
        }
        for (Worker& w : all) {
            w.thread.join();
        }
    }
}

}  // namespace parlova
