// The hand-over from the listening cycle's threads to the UI thread.

#include "app/ui_bridge.h"

#include <utility>

#include "app/main_window.h"
#include "dictation/dictation.h"

namespace parlova {

UiBridge::UiBridge(MainWindow* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("UiBridge"));
}

void UiBridge::WakeForEvents() {
    QMetaObject::invokeMethod(this, "applyEvents", Qt::QueuedConnection);
}

void UiBridge::applyEvents() {
    if (!window_->listening_) {
        return;
    }
    // Outcomes arrive in the order their dictations finished, so the last one to finish decides
    // what the text area holds.
    for (const DictationEvent& event : window_->listening_->TakeEvents()) {
        window_->applyEvent(event);
        window_->deliver(event);
    }
    window_->updateRetry();
}

void UiBridge::applyLevel() {
    // Every block's level is applied in order; the frame shows the last of them.
    for (double level : window_->levels_->Take()) {
        window_->showLevel(level);
    }
}

void LevelRelay::Post(double level) {
    bool wake = false;
    {
        std::lock_guard lock(mu_);
        levels_.push_back(level);
        wake = !std::exchange(posted_, true);
    }
    if (wake) {
        QMetaObject::invokeMethod(bridge_, "applyLevel", Qt::QueuedConnection);
    }
}

std::vector<double> LevelRelay::Take() {
    std::lock_guard lock(mu_);
    // A level queued after this swap finds the flag clear and posts a fresh wake-up.
    posted_ = false;
    return std::exchange(levels_, {});
}

}  // namespace parlova
