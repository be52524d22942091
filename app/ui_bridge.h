#pragma once

#include <QObject>
#include <mutex>
#include <vector>

namespace parlova {

class MainWindow;

// The receiving end of everything that the listening cycle's threads hand to the UI thread. It
// is a child of the window, so a wake-up that arrives after the window is gone dies with it.
// Wake-ups carry no data: the data waits behind a lock (the dictation's events in the
// Listening, the levels in LevelRelay), which keeps the hand-over visible to ThreadSanitizer.
class UiBridge : public QObject {
    Q_OBJECT
public:
    explicit UiBridge(MainWindow* window);
    // From any thread: have applyEvents run on the UI thread.
    void WakeForEvents();
    Q_INVOKABLE void applyEvents();
    Q_INVOKABLE void applyLevel();

private:
    MainWindow* window_;
};

// The levels of the captured blocks, from the capture thread to the meter.
class LevelRelay {
public:
    explicit LevelRelay(UiBridge* bridge) : bridge_(bridge) {}

    // Capture side: queue the level and wake the UI thread unless a wake-up is already on its
    // way; the capture thread never waits on the UI (the lock only guards a queue swap).
    void Post(double level);
    // UI side: every level queued so far, oldest first, so the meter follows each block.
    std::vector<double> Take();

private:
    UiBridge* bridge_;
    std::mutex mu_;
    std::vector<double> levels_;  // guarded by mu_
    bool posted_ = false;         // guarded by mu_
};

}  // namespace parlova
