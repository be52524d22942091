// The listening cycle as the window shows it: the Listen/Stop button, the level meter, the
// outcomes of the dictations, the Retry button and saving the last recording. The work itself
// is the dictation module's.

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>

#include "app/delivery.h"
#include "app/gui.h"
#include "app/qt_text.h"
#include "app/settings_dialog.h"
#include "app/speech_setup.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/ui_bridge.h"
#include "app/widgets.h"
#include "dictation/dictation.h"
#include "speech/speech_service.h"
#include "text/text_settings.h"

namespace parlova {

// ---- Hand-over to the UI thread -------------------------------------------------------------

void UiBridge::WakeForEvents() {
    QMetaObject::invokeMethod(this, "applyEvents", Qt::QueuedConnection);
}

void UiBridge::applyEvents() {
    if (!gui_->listening_) {
        return;
    }
    // Outcomes arrive in the order their dictations finished, so the last one to finish decides
    // what the text area holds.
    for (const DictationEvent& event : gui_->listening_->TakeEvents()) {
        gui_->applyEvent(event);
        gui_->deliver(event);
    }
    gui_->updateRetry();
}

void UiBridge::applyConnectionTest() {
    gui_->applyConnectionTest();
}

void UiBridge::applyLevel() {
    // Every block's level is applied in order; the frame shows the last of them.
    for (double level : gui_->levels_->Take()) {
        gui_->showLevel(level);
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

// ---- GUI: the listening cycle -------------------------------------------------------------

Listening& GUI::listening() {
    if (!listening_) {
        ListeningConfig config;
        // Asked by Listen and by Retry, here on the UI thread, and kept by the dictation: its
        // threads never read a settings file or wait for the keyring. The key is the one known
        // now (on this thread Current never waits for a keyring read under way), so a key
        // saved in Settings after a failure applies to the Retry.
        SpeechSetup* speech = Speech;
        config.settings = [speech] {
            const SpeechService service =
                speech ? speech->ServiceForDictation() : SpeechService(LoadServiceConfig());
            DictationSettings settings;
            settings.recognize = [recognize = service.AsRecognizer()](
                                     const std::vector<int16_t>& samples, int64_t sampleRate,
                                     const std::string& language, const std::string& hint,
                                     const std::atomic<bool>* cancel) {
                auto result = recognize(samples, sampleRate, language, hint, cancel);
                // The advice in the dictation's own language.
                result.error = WithSpeechAdvice(std::move(result.error), language == kCzech);
                return result;
            };
            settings.segmentLimit = service.SegmentLimit();
            // A word list with bad lines still brings its good ones.
            settings.textOptions = LoadTextSettings().options;
            settings.spellingHint = SpellingHint(settings.textOptions.replacements);
            return settings;
        };
        AppState* state = State;
        config.language = [state] { return state->Language.Load(); };
        LevelRelay* levels = levels_.get();
        config.level = [levels](double level) { levels->Post(level); };
        UiBridge* bridge = bridge_;
        config.wake = [bridge] { bridge->WakeForEvents(); };
        config.retryDelays = RetryDelays;
        listening_ = std::make_unique<Listening>(Source, std::move(config));
    }
    return *listening_;
}

void GUI::ToggleListening() {
    const bool czech = State->IsCzech();
    if (!State->IsListening) {
        // Start step.
        State->IsListening = true;
        ListenBtn->setText(Q(texts::kStop));
        ListenBtn->setIcon(ThemeIcon(IconName::MediaStop));
        SetImportance(ListenBtn, Importance::Danger);
        Entry->clear();
        SettingsBtn->hide();
        ShowPrompt(Entry, Q(texts::kListeningPrompt.Pick(czech)));
        VisualizerBar->resize(0, LevelMeter::kHeight);
        VisualizerContainer->show();
        if (Source == nullptr) {
            return;  // no audio: the look changes, nothing is recorded
        }
        // Returns at once even while an earlier dictation still owes the recorder its Stop;
        // should the recording then fail to start, that arrives as an event.
        auto [id, err] = listening().Listen();
        if (err) {
            failedStart(err.message);
        } else {
            listeningId_ = id;
        }
        return;
    }

    // Stop step.
    State->IsListening = false;
    // Where the text of this dictation goes besides the window, decided now.
    delivery_->Stopped(listeningId_);
    SetImportance(ListenBtn, Importance::High);
    ListenBtn->setText(Q(texts::kListen.Pick(czech)));
    ShowPrompt(Entry, Q(texts::kThinkingPrompt.Pick(czech)));
    ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
    VisualizerContainer->hide();
    if (Source != nullptr) {
        listening().Stop();
    }
}

void GUI::failedStart(const std::string& message) {
    const bool czech = State->IsCzech();
    State->IsListening = false;
    ListenBtn->setText(Q(texts::kListen.Pick(czech)));
    Entry->setPlainText(Q(texts::kMicError.Pick(czech)) + Q(message) +
                        Q(texts::kMicAdvice.Pick(czech)));
    ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
    SetImportance(ListenBtn, Importance::High);
    VisualizerContainer->hide();
}

void GUI::showLevel(double level) {
    VisualizerBar->update();
    VisualizerBar->resize(static_cast<int>(std::lround(level * VisualizerContainer->width())),
                          LevelMeter::kHeight);
}

void GUI::applyEvent(const DictationEvent& event) {
    const bool czech = State->IsCzech();
    // An error that a setting fixes (no key, a bad endpoint) stays in the text area, with the
    // way to fix it one click away beside it.
    const bool settingsFix =
        event.kind == DictationEvent::Kind::Error && event.errorKind == ErrorKind::Settings;
    SettingsBtn->setText(Q(texts::kSettings.Pick(czech)));
    SettingsBtn->setVisible(settingsFix);
    switch (event.kind) {
        case DictationEvent::Kind::MicError:
            // A start that had to wait for an earlier Stop failed. If the window still shows
            // that recording, it goes back to idle as after any failed start.
            if (State->IsListening && event.dictation == listeningId_) {
                failedStart(event.text);
            } else {
                Entry->setPlainText(Q(texts::kMicError.Pick(czech)) + Q(event.text) +
                                    Q(texts::kMicAdvice.Pick(czech)));
            }
            return;
        case DictationEvent::Kind::Error:
            VisualizerContainer->hide();
            Entry->setPlainText(Q(texts::kRecognitionError.Pick(czech)) + Q(event.text));
            return;
        case DictationEvent::Kind::Text:
            VisualizerContainer->hide();
            Entry->setPlainText(Q(event.text));
            QGuiApplication::clipboard()->setText(Q(event.text));
            return;
        case DictationEvent::Kind::NoSpeech:
            VisualizerContainer->hide();
            Entry->setPlainText(Q(texts::kNoSpeech.Pick(czech)));
            return;
    }
}

void GUI::updateRetry() {
    RetryBtn->setText(Q(texts::kRetry.Pick(State->IsCzech())));
    RetryBtn->setVisible(listening_ && listening_->CanRetry());
}

void GUI::RetryDictation() {
    if (listening_ && listening_->Retry()) {
        ShowPrompt(Entry, Q(texts::kThinkingPrompt.Pick(State->IsCzech())));
    }
    updateRetry();
}

void GUI::SaveRecording() {
    if (!listening_ || !listening_->HasRecording()) {
        return;
    }
    const QString path = ChooseSavePath ? ChooseSavePath() : QString();
    if (path.isEmpty()) {
        return;  // the user changed their mind
    }
    if (Error err = listening_->SaveRecording(QDir::toNativeSeparators(path).toStdString())) {
        ShowMessageDialog(Q(texts::kSaveFailed.Pick(State->IsCzech())) + Q(err.message));
    }
}

QString AskForRecordingPath(QWidget* parent, bool czech) {
    // Qt's own dialog: it looks the same everywhere and works on the offscreen platform.
    return QFileDialog::getSaveFileName(
        parent, Q(texts::kSaveRecordingTitle.Pick(czech)),
        QDir::home().filePath(Q(texts::kRecordingFileName.Pick(czech))),
        Q(texts::kWavFilter.Pick(czech)), nullptr, QFileDialog::DontUseNativeDialog);
}

void GUI::StopWorkers() {
    if (listening_) {
        listening_->Shutdown();
    }
    if (check_) {
        check_->Shutdown();
    }
}

}  // namespace parlova
