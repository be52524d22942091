#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parlova {

class GUI;

// What a finished recognition shows: a text for the text area and the clipboard, nothing
// recognised, or an error message.
struct Outcome {
    enum class Kind { Text, NoSpeech, Error };
    Kind kind = Kind::NoSpeech;
    std::string text;
    std::string language;    // what the text was post-processed for
    uint64_t dictation = 0;  // the number its stop step gave it: says where the text goes
};

// The receiving end of everything that other threads hand to the UI thread. It is a child of
// the window, so a wake-up that arrives after the window is gone dies with it. Wake-ups carry no
// data: the data travels through the mutex-guarded and atomic slots of Dictations, which keeps
// the hand-over visible to ThreadSanitizer.
class UiBridge : public QObject {
    Q_OBJECT
public:
    UiBridge(GUI* gui, QObject* parent) : QObject(parent), gui_(gui) {}
    Q_INVOKABLE void applyOutcomes();
    Q_INVOKABLE void applyLevel();

private:
    GUI* gui_;
};

// The threads of the listening cycle: one worker per ended recording, the count of Stops that
// workers still owe the recorder, the finished outcomes waiting for the UI thread, and the
// latest level from the capture thread.
class Dictations {
public:
    Dictations() = default;
    ~Dictations() { Shutdown(); }

    void SetBridge(UiBridge* bridge) { bridge_ = bridge; }

    // The pending-Stop count. The stop step counts before it launches the worker; the worker
    // uncounts once Stop has returned; the start step waits for zero before touching the
    // recorder, so a new device never starts under a Stop that has not happened yet.
    void CountPendingStop();
    void StopReturned();
    void WaitForStops();

    void Launch(std::function<void()> body);

    // Asks every worker to give up, joins them all and drops their outcomes. Idempotent.
    void Shutdown();
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }

    // Worker side: queue an outcome and wake the UI thread. Dropped once shutting down.
    void Post(Outcome outcome);
    // UI side: everything queued so far, oldest first.
    std::deque<Outcome> TakeOutcomes();

    // Capture side: queue the level and wake the UI thread unless a wake-up is already on its
    // way; the capture thread never waits on the UI (the lock only guards a queue swap).
    void PostLevel(double level);
    // UI side: every level queued so far, oldest first, so the meter follows each block.
    std::vector<double> TakeLevels();

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void reapFinished();

    UiBridge* bridge_ = nullptr;

    std::mutex stopMu_;
    std::condition_variable stopsDone_;
    int pendingStops_ = 0;

    std::list<std::unique_ptr<Worker>> workers_;  // UI thread only
    std::atomic<bool> cancel_{false};

    std::mutex outcomesMu_;
    std::deque<Outcome> outcomes_;
    bool closed_ = false;  // guarded by outcomesMu_

    std::mutex levelsMu_;
    std::vector<double> levels_;  // guarded by levelsMu_
    bool levelPosted_ = false;    // guarded by levelsMu_
};

}  // namespace parlova
