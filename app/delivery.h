#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "desktop/desktop.h"

namespace parlova {

// Where each dictation's finished text goes besides the window. A dictation is numbered when it
// is stopped; its outcome carries the number back, and the number says whether and where the
// text is typed. Outcomes arrive in the order their workers finish, so a number rather than
// "the latest" ties them together. UI thread only.
class Delivery {
public:
    // The shortcut started the dictation being recorded.
    void ShortcutStarted() { startedByShortcut_ = true; }
    // The shortcut is stopping it, with `target` holding the focus (none: type nowhere).
    void ShortcutStopping(TargetWindow target) { stopTarget_ = target; }
    // A start that did not happen, or a stop by the button: nothing of the shortcut's applies.
    void Forget() {
        startedByShortcut_ = false;
        stopTarget_ = {};
    }

    // Numbers the dictation that has just been stopped and notes where its text goes.
    uint64_t Stopped() {
        const uint64_t number = next_++;
        if (startedByShortcut_ && stopTarget_) {
            targets_[number] = stopTarget_;
        }
        Forget();
        return number;
    }
    // Where the text of dictation `number` is to be typed (none: nowhere), forgetting it.
    TargetWindow Take(uint64_t number) {
        const auto it = targets_.find(number);
        if (it == targets_.end()) {
            return {};
        }
        const TargetWindow target = it->second;
        targets_.erase(it);
        return target;
    }

    bool typing = true;
    std::string shortcutProblem;
    std::string typingProblem;
    std::string historyProblem;

private:
    bool startedByShortcut_ = false;
    TargetWindow stopTarget_;
    uint64_t next_ = 1;
    std::map<uint64_t, TargetWindow> targets_;
};

}  // namespace parlova
