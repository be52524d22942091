// The listening cycle as the main window shows it: the Listen/Stop button, the level meter, the
// outcomes of the dictations with their errors and details, the Retry button and saving the last
// recording. The work itself is the dictation module's.

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

#include "app/app_settings.h"
#include "app/connection_check.h"
#include "app/delivery.h"
#include "app/error_texts.h"
#include "app/info_dialogs.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/status_cue.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/ui_bridge.h"
#include "app/widgets.h"
#include "dictation/dictation.h"

namespace parlova {

Listening& MainWindow::listening() {
    if (!listening_) {
        ListeningConfig config;
        // Asked by Listen and by Retry, here on the UI thread, and kept by the dictation: its
        // threads never read a settings file or wait for the keyring. A key saved in Settings
        // after a failure applies to the Retry.
        AppSettings* settings = &settings_;
        config.settings = [settings] { return settings->ForDictation(); };
        AppState* state = &state_;
        config.language = [state] { return state->Language.Load(); };
        LevelRelay* levels = levels_.get();
        config.level = [levels](double level) { levels->Post(level); };
        UiBridge* bridge = bridge_;
        config.wake = [bridge] { bridge->WakeForEvents(); };
        config.retryDelays = retryDelays_;
        listening_ = std::make_unique<Listening>(source_, std::move(config));
    }
    return *listening_;
}

void MainWindow::ToggleListening() {
    if (starting_) {
        return;  // a Listen waiting for the keyring's first answer; see AppSettings
    }
    const bool czech = state_.IsCzech();
    if (!state_.IsListening) {
        // Start step.
        state_.IsListening = true;
        ListenBtn->setText(Q(texts::kStop));
        ListenBtn->setIcon(ThemeIcon(IconName::MediaStop));
        SetImportance(ListenBtn, Importance::Danger);
        Entry->clear();
        SettingsBtn->hide();
        DetailsBtn->hide();
        DownloadBtn->hide();
        ShowPrompt(Entry, Q(texts::kListeningPrompt.Pick(czech)));
        VisualizerBar->resize(0, LevelMeter::kHeight);
        VisualizerContainer->show();
        if (source_ == nullptr) {
            return;  // no audio: the look changes, nothing is recorded
        }
        // Returns at once even while an earlier dictation still owes the source its Stop;
        // should the recording then fail to start, that arrives as an event.
        // Until Listen has returned there is no id of this recording: an event of an earlier one
        // must not be taken for it.
        listeningId_ = 0;
        retryOffered_ = 0;
        updateRetry();
        starting_ = true;
        auto [id, err] = listening().Listen();
        starting_ = false;
        if (err) {
            failedStart(err);
        } else {
            listeningId_ = id;
            newestStarted_ = id;
            cue_->Listening();
        }
        return;
    }

    // Stop step.
    state_.IsListening = false;
    // Where the text of this dictation goes besides the window, decided now.
    delivery_->Stopped(listeningId_);
    SetImportance(ListenBtn, Importance::High);
    ListenBtn->setText(Q(texts::kListen.Pick(czech)));
    ShowPrompt(Entry, Q(texts::kThinkingPrompt.Pick(czech)));
    ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
    VisualizerContainer->hide();
    if (source_ != nullptr) {
        listening().Stop();
    }
    cue_->Stopped(source_ != nullptr);
}

void MainWindow::failedStart(const Error& err) {
    const bool czech = state_.IsCzech();
    state_.IsListening = false;
    ListenBtn->setText(Q(texts::kListen.Pick(czech)));
    showError(Q(texts::kMicError.Pick(czech)), WordMicrophoneError(err, czech));
    ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
    SetImportance(ListenBtn, Importance::High);
    VisualizerContainer->hide();
    cue_->StartFailed();
}

void MainWindow::showError(const QString& prefix, const ErrorWording& wording) {
    errorShort_ = prefix + wording.sentence;
    errorLong_ = wording.details.isEmpty() ? errorShort_
                                           : errorShort_ + QStringLiteral("\n\n") + wording.details;
    const QSignalBlocker quiet(DetailsBtn);
    DetailsBtn->setChecked(false);
    DetailsBtn->setText(Q(texts::kDetails.Pick(state_.IsCzech())));
    DetailsBtn->setVisible(!wording.details.isEmpty());
    // A glance at the details without opening them: their beginning as the button's tooltip.
    constexpr int kGlance = 300;
    DetailsBtn->setToolTip(wording.details.size() > kGlance
                               ? wording.details.left(kGlance) + QChar(0x2026)
                               : wording.details);
    Entry->setPlainText(errorShort_);
}

void MainWindow::showDetails(bool on) {
    // Only while the text area still holds the error: what the user wrote over it is theirs.
    const QString now = Entry->toPlainText();
    if (now == errorShort_ || now == errorLong_) {
        Entry->setPlainText(on ? errorLong_ : errorShort_);
    }
}

void MainWindow::showLevel(double level) {
    VisualizerBar->update();
    VisualizerBar->resize(static_cast<int>(std::lround(level * VisualizerContainer->width())),
                          LevelMeter::kHeight);
}

void MainWindow::applyEvent(const DictationEvent& event) {
    const bool czech = state_.IsCzech();
    if (event.kind == DictationEvent::Kind::Retrying) {
        // Said where the thinking prompt stands: after Stop, while nothing newer records.
        if (!state_.IsListening && event.dictation >= newestStarted_) {
            ShowPrompt(Entry,
                       Q(texts::kRetrying.Pick(czech)).arg(event.attempt).arg(event.attempts));
        }
        return;
    }
    if (!state_.IsListening) {
        // A retry's count said in the meantime is over with this outcome.
        ShowPrompt(Entry, Q(texts::kThinkingPrompt.Pick(czech)));
    }
    DetailsBtn->hide();
    DownloadBtn->hide();
    // An error that a setting fixes (no key, a bad endpoint) stays in the text area, with the
    // way to fix it one click away beside it.
    const bool settingsFix =
        event.kind == DictationEvent::Kind::Error && event.errorKind == ErrorKind::Settings;
    SettingsBtn->setText(Q(texts::kSettings.Pick(czech)));
    SettingsBtn->setVisible(settingsFix);
    // A start that failed while the window still shows it is told by failedStart.
    const bool startFailing = event.kind == DictationEvent::Kind::MicError &&
                              state_.IsListening && event.dictation == listeningId_;
    if (!startFailing) {
        cue_->Outcome(event.kind == DictationEvent::Kind::Error ||
                      event.kind == DictationEvent::Kind::MicError);
    }
    switch (event.kind) {
        case DictationEvent::Kind::MicError:
            // A start that had to wait for an earlier Stop failed. If the window still shows
            // that recording, it goes back to idle as after any failed start.
            if (state_.IsListening && event.dictation == listeningId_) {
                failedStart(event.error);
            } else {
                showError(Q(texts::kMicError.Pick(czech)), WordMicrophoneError(event.error, czech));
            }
            return;
        case DictationEvent::Kind::Error:
            // Offered unless a newer dictation has started since.
            retryOffered_ = event.dictation >= newestStarted_ ? event.dictation : 0;
            VisualizerContainer->hide();
            showError(Q(texts::kRecognitionError.Pick(czech)), WordSpeechError(event.error, czech));
            offerModel(event.error);
            return;
        case DictationEvent::Kind::Text:
            forgetRetry(event.dictation);
            VisualizerContainer->hide();
            Entry->setPlainText(Q(event.text));
            QGuiApplication::clipboard()->setText(Q(event.text));
            return;
        case DictationEvent::Kind::NoSpeech:
            forgetRetry(event.dictation);
            VisualizerContainer->hide();
            Entry->setPlainText(Q(texts::kNoSpeech.Pick(czech)));
            return;
        case DictationEvent::Kind::Retrying:
            return;  // said above
    }
}

void MainWindow::forgetRetry(uint64_t succeeded) {
    // The failed dictation itself, sent again, or a newer one: either way the offer is over.
    if (retryOffered_ != 0 && succeeded >= retryOffered_) {
        retryOffered_ = 0;
    }
}

void MainWindow::updateRetry() {
    RetryBtn->setText(Q(texts::kRetry.Pick(state_.IsCzech())));
    RetryBtn->setVisible(retryOffered_ != 0 && listening_ && listening_->CanRetry());
}

void MainWindow::RetryDictation() {
    if (retryOffered_ != 0 && listening_ && listening_->Retry()) {
        ShowPrompt(Entry, Q(texts::kThinkingPrompt.Pick(state_.IsCzech())));
        cue_->Retrying();
    }
    updateRetry();
}

void MainWindow::SaveRecording() {
    if (!listening_ || !listening_->HasRecording()) {
        return;
    }
    const QString path = chooseSavePath_ ? chooseSavePath_() : QString();
    if (path.isEmpty()) {
        return;  // the user changed their mind
    }
    if (Error err = listening_->SaveRecording(QDir::toNativeSeparators(path).toStdString())) {
        ShowMessageDialog(Q(texts::kSaveFailed.Pick(state_.IsCzech())) + Q(err.message));
    }
}

void MainWindow::StopWorkers() {
    if (listening_) {
        listening_->Shutdown();
    }
    check_->Shutdown();
}

void MainWindow::SetRetryDelays(std::vector<std::chrono::milliseconds> delays) {
    retryDelays_ = std::move(delays);
}

void MainWindow::SetSavePathChooser(std::function<QString()> choose) {
    chooseSavePath_ = std::move(choose);
}

}  // namespace parlova
