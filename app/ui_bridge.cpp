// The hand-over from the listening cycle's threads to the UI thread.

#include "app/ui_bridge.h"

#include <string>
#include <utility>

#include "app/main_window.h"
#include "dictation/dictation.h"
#include "history/history.h"

namespace parlova {

namespace {

// No dictation comes near this; a service that runs away or lies can. Such a text goes no
// further than here: laying it out would hold the window, and neither the clipboard nor the
// history should carry it. The history's own bound, so that it never has to cut a text the
// window took.
constexpr size_t kLongestText = History::kMaxTextBytes;

void refuseOversized(DictationEvent& event) {
    if (event.kind != DictationEvent::Kind::Text || event.text.size() <= kLongestText) {
        return;
    }
    event.error =
        Error{"The finished text is " + std::to_string(event.text.size()) +
                  " bytes long; texts over " + std::to_string(kLongestText) + " bytes are refused",
              ErrorKind::Failure, 0, ErrorCause::TextTooLong};
    event.kind = DictationEvent::Kind::Error;
    event.errorKind = event.error.kind;
    event.text = event.error.message;
}

}  // namespace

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
    for (DictationEvent& event : window_->listening_->TakeEvents()) {
        refuseOversized(event);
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
