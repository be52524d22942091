#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "common/error.h"

class QApplication;
class QLabel;
class QString;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace parlova {

class AudioRecorder;
class AudioSource;
class SpeechSetup;
class Delivery;
class Desktop;
class History;
class TextProcessor;
class Listening;
class LevelRelay;
struct ConnectionCheck;
struct DesktopSettings;
struct SettingsValues;
class UiBridge;
struct DictationEvent;

// Asks with Qt's own file dialog where to save a recording; empty when cancelled.
QString AskForRecordingPath(QWidget* parent, bool czech);

// The one record of the shell, alive for the whole run. It holds the objects the shell's
// operations read or change; the widgets belong to the window, which outlives every use here.
class GUI {
public:
    // Set by start-up.
    QApplication* App = nullptr;
    QWidget* Window = nullptr;
    AppState* State = nullptr;
    AudioRecorder* Recorder = nullptr;  // null when the recorder could not be made
    AudioSource* Source = nullptr;      // what Listen records from; null when there is no audio
    ::parlova::TextProcessor* TextProcessor = nullptr;
    SpeechSetup* Speech = nullptr;          // the speech settings, the keyring's key included
    ::parlova::Desktop* Desktop = nullptr;  // the shortcut and typing; may be unavailable
    ::parlova::History* History = nullptr;  // null when there is no folder to keep it in

    // Set by BuildUI.
    QPlainTextEdit* Entry = nullptr;
    QPushButton* ListenBtn = nullptr;
    QPushButton* MenuBtn = nullptr;
    QWidget* VisualizerContainer = nullptr;
    QWidget* VisualizerBar = nullptr;
    QLabel* SwitchLabel = nullptr;
    QPushButton* LangToggle = nullptr;
    QPushButton* RetryBtn = nullptr;  // shown only while a failed dictation can be sent again

    // Where "Save recording" writes; empty when the user cancels. The program asks with a file
    // dialog; tests put their own chooser here.
    std::function<QString()> ChooseSavePath;
    // The waits before a failed request is tried again. Read at the first Listen; tests
    // shorten them.
    std::vector<std::chrono::milliseconds> RetryDelays{std::chrono::seconds(1),
                                                       std::chrono::seconds(3)};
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
    // Sends the failed parts of the last failed dictation again.
    void RetryDictation();
    // Asks where, then writes the last recording as a WAV file; a failure is shown in a dialog.
    void SaveRecording();

    // Dictating into other applications (app/delivery.cpp). Start-up connects the desktop once
    // BuildUI has run, with the settings from parlova.conf; `historyProblem` says why there is
    // no history, if there is none.
    void ConnectDesktop(const std::string& historyProblem = {});
    // What the global shortcut does: toggles listening like the button. A dictation that the
    // shortcut both started and stopped is typed into the window that had the focus when it
    // was stopped.
    void ToggleFromShortcut();
    // Takes the shortcut, typing and history settings into use now. The error says why the
    // shortcut cannot be had (taken by another program, not one key with modifiers); where the
    // session offers no shortcut at all, DesktopUnavailable says why instead.
    Error ApplyDesktopSettings(const DesktopSettings& settings);
    const DesktopSettings& CurrentDesktopSettings() const;
    // Why the feature or the history is not working, for the user; empty when all is well.
    std::string DesktopUnavailable() const;
    std::string ShortcutProblem() const;
    std::string TypingProblem() const;
    std::string HistoryProblem() const;
    std::string DesktopSettingsProblem() const;

    // Menu and dialogs.
    void ShowMainMenu();
    void ShowAboutDialog();
    void ShowHelpDialog();
    void ShowMessageDialog(const QString& text);
    void ShowSettingsDialog();
    void ShowHistoryDialog();

    // On the way out: asks running recognitions to give up, waits for every thread of the
    // listening cycle and drops their results. Afterwards the recorder is idle and may be
    // closed. Safe to call twice.
    void StopWorkers();

private:
    friend class UiBridge;

    Listening& listening();
    void applyEvent(const DictationEvent& event);
    void failedStart(const std::string& message);
    void showLevel(double level);
    void updateRetry();
    // After applyEvent: the history, and the typing into another window.
    void deliver(const DictationEvent& event);

    // The Settings dialog's Test: a request on a worker, its outcome shown in the dialog.
    void startConnectionTest(const SettingsValues& values, QLabel* status);
    void applyConnectionTest();

    QWidget* content_ = nullptr;  // everything in the window but its modal pop-ups
    UiBridge* bridge_ = nullptr;
    std::unique_ptr<LevelRelay> levels_;
    std::unique_ptr<Listening> listening_;  // made at the first Listen
    uint64_t listeningId_ = 0;              // the dictation the window is recording
    std::unique_ptr<ConnectionCheck> check_;
    std::unique_ptr<Delivery> delivery_;
};

}  // namespace parlova
