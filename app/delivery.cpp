// Dictating into other applications: the global shortcut, typing the finished text into the
// window that had the focus, and keeping every finished text in the history.

#include "app/delivery.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <cstdio>

#include "app/cue_sounds.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "dictation/dictation.h"
#include "history/history.h"

namespace parlova {

namespace {

void report(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, message.c_str());
    std::fflush(stderr);
}

// What the line under the text area says about typing into another window; empty once a text
// has gone in whole.
QString typingStatus(const TypingReport& report, bool czech) {
    auto counted = [&](const texts::Pair& text) {
        return Q(text.Pick(czech))
            .arg(static_cast<qulonglong>(report.typed))
            .arg(static_cast<qulonglong>(report.total));
    };
    const texts::Pair* reason = &texts::kBecauseFailed;
    switch (report.outcome) {
        case TypingOutcome::InProgress:
            return counted(texts::kTypingProgress);
        case TypingOutcome::Typed:
            // Typed, but some characters had no key to type them with.
            return report.message.empty() ? QString() : Q(texts::kSomeKeysMissing.Pick(czech));
        case TypingOutcome::TooLong:
            return Q(texts::kTooLongToType.Pick(czech));
        case TypingOutcome::Cancelled:
            reason = &texts::kBecauseCancelled;
            break;
        case TypingOutcome::FocusLost:
            reason = &texts::kBecauseFocusLost;
            break;
        case TypingOutcome::TargetGone:
            reason = &texts::kBecauseWindowGone;
            break;
        case TypingOutcome::KeysHeld:
            reason = &texts::kBecauseKeysHeld;
            break;
        case TypingOutcome::NoTarget:
            reason = &texts::kBecauseNoWindow;
            break;
        case TypingOutcome::Failed:
            reason = &texts::kBecauseFailed;
            break;
    }
    const QString first =
        report.typed == 0 ? Q(texts::kNothingTyped.Pick(czech)) : counted(texts::kTypingStopped);
    return first + Q(reason->Pick(czech)) + Q(texts::kWholeTextKept.Pick(czech));
}

}  // namespace

void MainWindow::ConnectDesktop(const Settings& loaded, const std::string& historyProblem) {
    delivery_->historyProblem = historyProblem;
    if (desktop_ != nullptr) {
        desktop_->ShortcutPressed = [this] { ToggleFromShortcut(); };
        // A desktop that binds the shortcut later (after asking the user, say) tells how it
        // ended; a refusal is kept for the Settings dialog like any other.
        desktop_->ShortcutSettled = [this](const Error& err) {
            delivery_->shortcutError = err;
            if (err) {
                report("Global shortcut", err.message);
            }
        };
    }
    if (delivery_->typingStatus == nullptr) {
        // Under the text area, which keeps showing the whole text whatever becomes of typing.
        auto* status = Named(new QLabel, "TypingStatus");
        status->setTextFormat(Qt::PlainText);
        status->setWordWrap(true);
        status->hide();
        if (auto* column = qobject_cast<QBoxLayout*>(content_->layout())) {
            column->insertWidget(column->indexOf(Entry) + 1, status);
        }
        delivery_->typingStatus = status;
        delivery_->escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        delivery_->escape->setEnabled(false);
        connect(delivery_->escape, &QShortcut::activated, this, [this] { CancelTyping(); });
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
    if (sounds_ != nullptr) {
        sounds_->SetEnabled(settings.sound);
    }
    delivery_->shortcutError = {};
    // Where the feature cannot work at all (another session type), the reason is kept for the
    // Settings dialog rather than printed at every start. Where the desktop binds the shortcut
    // to `parlova --toggle`, the Settings dialog shows how; there is nothing to take here.
    if (desktop_ == nullptr || !desktop_->TakesShortcut()) {
        return {};
    }
    const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(settings.shortcut),
                                                       QKeySequence::PortableText);
    Error err = desktop_->SetShortcut(keys);
    delivery_->shortcutError = err;
    return err;
}

const DesktopSettings& MainWindow::CurrentDesktopSettings() const {
    return delivery_->settings;
}

void MainWindow::ToggleFromShortcut() {
    // Pressed again while a text is being typed, it stops that, and does nothing more.
    if (desktop_ != nullptr && desktop_->Typing()) {
        CancelTyping();
        return;
    }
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
    if (desktop_ != nullptr && QGuiApplication::focusWindow() == nullptr) {
        delivery_->ShortcutStoppingElsewhere(desktop_->FocusedWindow());
    }
    ToggleListening();
}

void MainWindow::CancelTyping() {
    if (desktop_ != nullptr) {
        desktop_->CancelTyping();
    }
}

DesktopKind MainWindow::KindOfDesktop() const {
    return desktop_ != nullptr ? desktop_->Kind() : DesktopKind::None;
}

bool MainWindow::ShortcutBoundByDesktop() const {
    return desktop_ != nullptr && DesktopBindsShortcut(desktop_->Kind()) &&
           !desktop_->TakesShortcut();
}

std::string MainWindow::TypingUnavailable() const {
    return desktop_ != nullptr ? desktop_->TypingUnavailable() : std::string();
}

std::string MainWindow::DesktopUnavailable() const {
    return desktop_ != nullptr ? desktop_->Unavailable() : std::string();
}

std::string MainWindow::ShortcutProblem() const {
    return delivery_->shortcutError.message;
}

Error MainWindow::ShortcutError() const {
    return delivery_->shortcutError;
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
    const std::optional<TargetWindow> target = delivery_->Take(outcome.dictation);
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
    if (!target || !delivery_->settings.typing || desktop_ == nullptr) {
        return;
    }
    TypingOptions options;
    options.lineBreaksAsEnterInTerminals = delivery_->settings.terminalEnter;
    options.moreTerminals = delivery_->settings.terminals;
    // The window goes on meanwhile; the reports come back here, on the UI thread.
    auto reported = [this, alive = std::weak_ptr<char>(delivery_->alive)](const TypingReport& r) {
        if (alive.expired()) {
            return;
        }
        const QString status = typingStatus(r, state_.IsCzech());
        delivery_->typingStatus->setText(status);
        // What the desktop said of a failure, in its own words, for whoever needs them.
        delivery_->typingStatus->setToolTip(Q(r.message));
        delivery_->typingStatus->setVisible(!status.isEmpty());
        if (!r.Finished()) {
            return;
        }
        delivery_->escape->setEnabled(desktop_->Typing());
        if (r.outcome == TypingOutcome::Failed) {
            report("Typing", r.message);
        }
        delivery_->typingProblem = r.outcome == TypingOutcome::Failed ? r.message : std::string();
    };
    TypingReport starting;
    starting.total = static_cast<size_t>(Q(outcome.text).toUcs4().size());
    reported(starting);
    delivery_->escape->setEnabled(true);
    desktop_->Type(*target, outcome.text, options, reported);
}

}  // namespace parlova
