// Dictating into other applications: the global shortcut, typing the finished text into the
// window that had the focus, and keeping every finished text in the history.

#include "app/delivery.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <cstdio>

#include "app/gui.h"
#include "dictation/dictation.h"
#include "history/history.h"

namespace parlova {

namespace {

void report(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::fflush(stderr);
}

}  // namespace

void GUI::ConnectDesktop(const std::string& historyProblem) {
    delivery_->historyProblem = historyProblem;
    if (Desktop != nullptr) {
        Desktop->ShortcutPressed = [this] { ToggleFromShortcut(); };
    }
    auto [settings, err] = LoadDesktopSettings();
    if (err) {
        report("Settings", err.message);
    }
    if (Error shortcutErr = ApplyDesktopSettings(settings)) {
        report("Global shortcut", shortcutErr.message);
    }
    delivery_->settingsProblem = err.message;
}

Error GUI::ApplyDesktopSettings(const DesktopSettings& settings) {
    delivery_->settings = settings;
    delivery_->settingsProblem.clear();
    if (History != nullptr) {
        History->SetEnabled(settings.history);
    }
    delivery_->shortcutProblem.clear();
    // Where the feature cannot work at all (another session type), the reason is kept for the
    // Settings dialog rather than printed at every start.
    if (Desktop == nullptr || !Desktop->Unavailable().empty()) {
        return {};
    }
    const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(settings.shortcut),
                                                       QKeySequence::PortableText);
    Error err = Desktop->SetShortcut(keys);
    delivery_->shortcutProblem = err.message;
    return err;
}

const DesktopSettings& GUI::CurrentDesktopSettings() const {
    return delivery_->settings;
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

std::string GUI::DesktopSettingsProblem() const {
    return delivery_->settingsProblem;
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
        // A history that could not be shortened still kept the text: it is printed, not shown
        // as "not being kept".
        delivery_->historyProblem = err.kind == ErrorKind::Incomplete ? "" : err.message;
    }
    if (target && delivery_->settings.typing && Desktop != nullptr) {
        Error err = Desktop->Type(target, outcome.text);
        if (err) {
            report("Typing", err.message);
        }
        delivery_->typingProblem = err.message;
    }
}

}  // namespace parlova
