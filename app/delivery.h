#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/desktop_settings.h"
#include "desktop/desktop.h"

namespace parlova {

// Where each dictation's finished text goes besides the window. When a dictation is stopped,
// its id (the one Listen gave it) is noted with where its text goes; its outcome carries the id
// back. Outcomes arrive in the order their dictations finish, so the id rather than "the
// latest" ties them together. UI thread only.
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

    // Notes where the text of dictation `id`, which has just been stopped, goes.
    void Stopped(uint64_t id) {
        if (startedByShortcut_ && stopTarget_) {
            targets_[id] = stopTarget_;
        }
        Forget();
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

    DesktopSettings settings;     // as the user chose them, whether or not they all work
    std::string settingsProblem;  // a line of parlova.conf that could not be understood
    std::string shortcutProblem;
    std::string typingProblem;
    std::string historyProblem;

private:
    bool startedByShortcut_ = false;
    TargetWindow stopTarget_;
    std::map<uint64_t, TargetWindow> targets_;
};

}  // namespace parlova
