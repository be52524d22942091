// Dictating into other applications: the global shortcut, typing the finished text into the
// window that had the focus, and keeping every finished text in the history.

#include "app/delivery.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <cstdio>

#include "app/main_window.h"
#include "dictation/dictation.h"
#include "history/history.h"

namespace parlova {

namespace {

void report(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::fflush(stderr);
}

}  // namespace

void MainWindow::ConnectDesktop(const Settings& loaded, const std::string& historyProblem) {
    delivery_->historyProblem = historyProblem;
    if (desktop_ != nullptr) {
        desktop_->ShortcutPressed = [this] { ToggleFromShortcut(); };
    }
    auto [settings, err] = DesktopSettingsFrom(loaded);
    if (err) {
        report("Settings", err.message);
    }
    if (Error shortcutErr = ApplyDesktopSettings(settings)) {
        report("Global shortcut", shortcutErr.message);
    }
    delivery_->settingsProblem = err.message;
}

Error MainWindow::ApplyDesktopSettings(const DesktopSettings& settings) {
    delivery_->settings = settings;
    delivery_->settingsProblem.clear();
    if (history_ != nullptr) {
        history_->SetEnabled(settings.history);
    }
    delivery_->shortcutProblem.clear();
    // Where the feature cannot work at all (another session type), the reason is kept for the
    // Settings dialog rather than printed at every start.
    if (desktop_ == nullptr || !desktop_->Unavailable().empty()) {
        return {};
    }
    const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(settings.shortcut),
                                                       QKeySequence::PortableText);
    Error err = desktop_->SetShortcut(keys);
    delivery_->shortcutProblem = err.message;
    return err;
}

const DesktopSettings& MainWindow::CurrentDesktopSettings() const {
    return delivery_->settings;
}

void MainWindow::ToggleFromShortcut() {
    if (!state_.IsListening) {
        delivery_->ShortcutStarted();
        ToggleListening();
        if (!state_.IsListening) {
            delivery_->Forget();  // the start failed (no microphone): nothing to type later
        }
        return;
    }
    // The text goes where the user is working. When that is Parlova itself, the text area
    // shows it already and nothing is typed.
    TargetWindow target;
    if (desktop_ != nullptr && QGuiApplication::focusWindow() == nullptr) {
        target = desktop_->FocusedWindow();
    }
    delivery_->ShortcutStopping(target);
    ToggleListening();
}

std::string MainWindow::DesktopUnavailable() const {
    return desktop_ != nullptr ? desktop_->Unavailable() : std::string();
}

std::string MainWindow::ShortcutProblem() const {
    return delivery_->shortcutProblem;
}

std::string MainWindow::TypingProblem() const {
    return delivery_->typingProblem;
}

std::string MainWindow::HistoryProblem() const {
    return delivery_->historyProblem;
}

std::string MainWindow::DesktopSettingsProblem() const {
    return delivery_->settingsProblem;
}

void MainWindow::deliver(const DictationEvent& outcome) {
    const TargetWindow target = delivery_->Take(outcome.dictation);
    if (outcome.kind != DictationEvent::Kind::Text) {
        return;
    }
    if (history_ != nullptr && history_->Enabled()) {
        // A history that cannot be written costs the dictation nothing: the text is already in
        // the window and on the clipboard; the History dialog says what went wrong.
        Error err = history_->Append(outcome.language, outcome.text);
        if (err && err.message != delivery_->historyProblem) {
            report("History", err.message);
        }
        // A history that could not be shortened still kept the text: it is printed, not shown
        // as "not being kept".
        delivery_->historyProblem = err.kind == ErrorKind::Incomplete ? "" : err.message;
    }
    if (target && delivery_->settings.typing && desktop_ != nullptr) {
        Error err = desktop_->Type(target, outcome.text);
        if (err) {
            report("Typing", err.message);
        }
        delivery_->typingProblem = err.message;
    }
}

}  // namespace parlova
