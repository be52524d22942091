#pragma once

#include <functional>
#include <memory>

#include "app/app_state.h"

class QApplication;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace parlova {

class AudioRecorder;
class SpeechSetup;
class TextProcessor;
struct ConnectionCheck;
struct SettingsValues;
class Dictations;
class UiBridge;
struct Outcome;

// The one record of the shell, alive for the whole run. It holds the objects the shell's
// operations read or change; the widgets belong to the window, which outlives every use here.
class GUI {
public:
    // Set by start-up.
    QApplication* App = nullptr;
    QWidget* Window = nullptr;
    AppState* State = nullptr;
    AudioRecorder* Recorder = nullptr;  // null when the recorder could not be made
    ::parlova::TextProcessor* TextProcessor = nullptr;
    SpeechSetup* Speech = nullptr;  // the speech settings, the keyring's key included

    // Set by BuildUI.
    QPlainTextEdit* Entry = nullptr;
    QPushButton* ListenBtn = nullptr;
    QPushButton* MenuBtn = nullptr;
    QWidget* VisualizerContainer = nullptr;
    QWidget* VisualizerBar = nullptr;
    QLabel* SwitchLabel = nullptr;
    QPushButton* LangToggle = nullptr;
    // Shown beside an error that a setting fixes (no key, a bad endpoint): opens Settings.
    QPushButton* SettingsBtn = nullptr;

    GUI();
    ~GUI();
    GUI(const GUI&) = delete;
    GUI& operator=(const GUI&) = delete;

    // Main window and language.
    void BuildUI();
    void UpdateLanguageUI();
    void ToggleLanguage();

    // Listening cycle.
    void ToggleListening();

    // Menu and dialogs.
    void ShowMainMenu();
    void ShowAboutDialog();
    void ShowHelpDialog();
    void ShowSettingsDialog();

    // On the way out: asks running recognitions to give up, waits for every worker and drops
    // their results. Afterwards the recorder is idle and may be closed. Safe to call twice.
    void StopWorkers();

private:
    friend class UiBridge;

    // The body of one worker: stops the recorder, has the samples recognised, post-processes
    // the transcript and hands the outcome to the UI thread.
    void ProcessAudio();
    std::function<void(double)> makeLevelHandler();
    void showLevel(double level);
    void showOutcome(const Outcome& outcome);
    // The Settings dialog's Test: a request on a worker, its outcome shown in the dialog.
    void startConnectionTest(const SettingsValues& values, QLabel* status);
    void applyConnectionTest();

    QWidget* content_ = nullptr;  // everything in the window but its modal pop-ups
    std::unique_ptr<Dictations> dictations_;
    std::unique_ptr<ConnectionCheck> check_;
};

}  // namespace parlova
