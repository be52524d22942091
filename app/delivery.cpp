// Dictating into other applications: the global shortcut, typing the finished text into the
// window that had the focus, and keeping every finished text in the history.

#include "app/delivery.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <cstdio>

#include "dictation/dictation.h"
#include "app/gui.h"
#include "history/history.h"

namespace parlova {

namespace {

// Taken at start-up until the Settings dialog lets the user choose another.
constexpr const char* kDefaultShortcut = "Ctrl+Alt+Space";

void report(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::fflush(stderr);
}

}  // namespace

void GUI::ConnectDesktop(const std::string& historyProblem) {
    delivery_->historyProblem = historyProblem;
    if (Desktop == nullptr) {
        return;
    }
    Desktop->ShortcutPressed = [this] { ToggleFromShortcut(); };
    // Where the feature cannot work at all (another session type), the reason is kept for the
    // Settings dialog rather than printed at every start.
    if (Desktop->Unavailable().empty()) {
        if (Error err = SetShortcut(QKeySequence(QString::fromLatin1(kDefaultShortcut)))) {
            report("Global shortcut", err.message);
        }
    }
}

void GUI::ToggleFromShortcut() {
    if (!State->IsListening) {
        delivery_->ShortcutStarted();
        ToggleListening();
        if (!State->IsListening) {
            delivery_->Forget();  // the start failed (no microphone): nothing to type later
        }
        return;
    }
    // The text goes where the user is working. When that is Parlova itself, the text area
    // shows it already and nothing is typed.
    TargetWindow target;
    if (Desktop != nullptr && QGuiApplication::focusWindow() == nullptr) {
        target = Desktop->FocusedWindow();
    }
    delivery_->ShortcutStopping(target);
    ToggleListening();
}

Error GUI::SetShortcut(const QKeySequence& keys) {
    Error err = Desktop != nullptr ? Desktop->SetShortcut(keys) : Error{};
    delivery_->shortcutProblem = err.message;
    return err;
}

void GUI::SetTypingEnabled(bool enabled) {
    delivery_->typing = enabled;
}

void GUI::SetHistoryEnabled(bool enabled) {
    if (History != nullptr) {
        History->SetEnabled(enabled);
    }
}

std::string GUI::DesktopUnavailable() const {
    return Desktop != nullptr ? Desktop->Unavailable() : std::string();
}

std::string GUI::ShortcutProblem() const {
    return delivery_->shortcutProblem;
}

std::string GUI::TypingProblem() const {
    return delivery_->typingProblem;
}

std::string GUI::HistoryProblem() const {
    return delivery_->historyProblem;
}

void GUI::deliver(const DictationEvent& outcome) {
    const TargetWindow target = delivery_->Take(outcome.dictation);
    if (outcome.kind != DictationEvent::Kind::Text) {
        return;
    }
    if (History != nullptr && History->Enabled()) {
        // A history that cannot be written costs the dictation nothing: the text is already in
        // the window and on the clipboard; the History dialog says what went wrong.
        Error err = History->Append(outcome.language, outcome.text);
        if (err && err.message != delivery_->historyProblem) {
            report("History", err.message);
        }
        delivery_->historyProblem = err.message;
    }
    if (target && delivery_->typing && Desktop != nullptr) {
        Error err = Desktop->Type(target, outcome.text);
        if (err) {
            report("Typing", err.message);
        }
        delivery_->typingProblem = err.message;
    }
}

}  // namespace parlova
