#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop_settings.h"
#include "desktop/desktop.h"

class QLabel;
class QShortcut;

namespace parlova {

// Where each dictation's finished text goes besides the window. When a dictation is stopped,
// its id (the one Listen gave it) is noted with where its text goes; its outcome carries the id
// back. Outcomes arrive in the order their dictations finish, so the id rather than "the
// latest" ties them together. UI thread only.
class Delivery {
public:
    // The shortcut started the dictation being recorded.
    void ShortcutStarted() { startedByShortcut_ = true; }
    // The shortcut is stopping it while another application is in front, with `target`
    // holding the keyboard focus (none: no window had it).
    void ShortcutStoppingElsewhere(TargetWindow target) {
        stopTarget_ = target;
        stoppedElsewhere_ = true;
    }
    // A start that did not happen, or a stop by the button: nothing of the shortcut's applies.
    void Forget() {
        startedByShortcut_ = false;
        stoppedElsewhere_ = false;
        stopTarget_ = {};
    }

    // Notes where the text of dictation `id`, which has just been stopped, goes.
    void Stopped(uint64_t id) {
        if (startedByShortcut_ && stoppedElsewhere_) {
            targets_[id] = stopTarget_;
        }
        Forget();
    }
    // Whether the text of dictation `number` is to be typed, and where, forgetting it.
    std::optional<TargetWindow> Take(uint64_t number) {
        const auto it = targets_.find(number);
        if (it == targets_.end()) {
            return std::nullopt;
        }
        const TargetWindow target = it->second;
        targets_.erase(it);
        return target;
    }

    DesktopSettings settings;     // as the user chose them, whether or not they all work
    std::string settingsProblem;  // a line of parlova.conf that could not be understood
    Error shortcutError;
    std::string typingProblem;
    std::string historyProblem;

    // Under the text area: the typing going on, or how it ended when not as planned.
    QLabel* typingStatus = nullptr;
    // Escape in the window stops the typing; on only while there is some.
    QShortcut* escape = nullptr;
    // Reports of the typing hold this weakly: one that comes after the window is gone finds it
    // expired.
    std::shared_ptr<char> alive = std::make_shared<char>();

private:
    bool startedByShortcut_ = false;
    bool stoppedElsewhere_ = false;
    TargetWindow stopTarget_;
    std::map<uint64_t, TargetWindow> targets_;
};

}  // namespace parlova
