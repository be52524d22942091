#pragma once

// Inside the desktop module: what every typing backend shares between the UI thread and its
// typing thread. The texts wait their turn in a queue; a cancel reaches the text being typed
// through a serial number the thread asks between keys; reports go back in a list, each side
// woken by an event descriptor of its own so that neither polls. On the UI thread, each report
// goes to the call that came with its text.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/typing_text.h"

namespace parlova::desktop_internal {

using SerialReport = std::pair<uint64_t, TypingReport>;

// The part that does not depend on what a backend's job holds.
class TypingChannel {
public:
    TypingChannel();
    ~TypingChannel();  // closes the descriptors
    TypingChannel(const TypingChannel&) = delete;
    TypingChannel& operator=(const TypingChannel&) = delete;

    // Whether both event descriptors could be had; nothing works without them.
    bool Open() const { return wakeFd_ >= 0 && reportFd_ >= 0; }
    // Readable when the typing thread should look at its queue and its cancel serial.
    int WakeFd() const { return wakeFd_; }
    void DrainWake() const;
    // Readable while reports wait; TakeReports empties it.
    int ReportFd() const { return reportFd_; }
    std::vector<SerialReport> TakeReports();
    // Either thread: a report for the UI thread.
    void Post(uint64_t serial, const TypingReport& report);
    // Whether the text handed over as `serial` is cancelled: asked between keys.
    bool Cancelled(uint64_t serial) const { return serial < cancelBefore_.load(); }

protected:
    // Texts handed over before `firstKept` are cancelled (never undone by a lower number).
    void raiseCancel(uint64_t firstKept);
    void wake() const;

    std::mutex mu_;
    bool shutdown_ = false;  // guarded by mu_

private:
    std::atomic<uint64_t> cancelBefore_{0};
    std::vector<SerialReport> reports_;  // guarded by mu_
    int wakeFd_;
    int reportFd_;
};

// `Job` has `serial` (in the order of hand-over) and `text`.
template <class Job>
class TypingQueue : public TypingChannel {
public:
    void Add(Job job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        wake();
    }

    // Stops the text being typed and drops those waiting, if handed over before `firstKept`;
    // each reports that it was cancelled.
    void CancelBefore(uint64_t firstKept) {
        raiseCancel(firstKept);
        std::vector<SerialReport> dropped;
        {
            std::lock_guard lock(mu_);
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                if (it->serial < firstKept) {
                    TypingReport report;
                    report.outcome = TypingOutcome::Cancelled;
                    report.total = characterCount(it->text);
                    dropped.emplace_back(it->serial, std::move(report));
                    it = jobs_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& [serial, report] : dropped) {
            Post(serial, report);
        }
        wake();
    }

    enum class Next { Text, Empty, Quit };
    // The typing thread's next text, if one waits (Text); Quit once the owner is going.
    Next Take(Job& job) {
        std::lock_guard lock(mu_);
        if (shutdown_) {
            return Next::Quit;
        }
        if (jobs_.empty()) {
            return Next::Empty;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
        return Next::Text;
    }

    // Ends the typing thread's loop: the text being typed stops at its next key, and Take says
    // Shutdown from now on.
    void Shutdown() {
        {
            std::lock_guard lock(mu_);
            shutdown_ = true;
        }
        raiseCancel(UINT64_MAX);
        wake();
    }

private:
    std::deque<Job> jobs_;  // guarded by mu_
};

// On the UI thread: the call that came with each text, given its reports in order and
// forgotten after the outcome.
class ReportRouter {
public:
    // The serial number of a new text, whose reports go to `report`.
    uint64_t Register(std::function<void(const TypingReport&)> report);
    // An outcome known without the typing thread (no target, no thread); delivered with the
    // next Deliver, which the caller arranges.
    void Fail(uint64_t serial, const TypingReport& report) { early_.emplace_back(serial, report); }
    // Hands the early outcomes, then `reports`, each to its text's call.
    void Deliver(std::vector<SerialReport> reports);
    // Whether a text has not reported its outcome yet.
    bool Waiting() const { return !calls_.empty(); }
    // The serial the next text will get: every text before it is already handed over.
    uint64_t NextSerial() const { return next_; }

private:
    uint64_t next_ = 1;
    std::map<uint64_t, std::function<void(const TypingReport&)>> calls_;
    std::vector<SerialReport> early_;
};

}  // namespace parlova::desktop_internal
