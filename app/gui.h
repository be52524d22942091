#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"

class QApplication;
class QLabel;
class QString;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace parlova {

class AudioRecorder;
class SpeechSetup;
class TextProcessor;
class Listening;
class LevelRelay;
struct ConnectionCheck;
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

    // Menu and dialogs.
    void ShowMainMenu();
    void ShowAboutDialog();
    void ShowHelpDialog();
    void ShowMessageDialog(const QString& text);
    void ShowSettingsDialog();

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

    // The Settings dialog's Test: a request on a worker, its outcome shown in the dialog.
    void startConnectionTest(const SettingsValues& values, QLabel* status);
    void applyConnectionTest();

    QWidget* content_ = nullptr;  // everything in the window but its modal pop-ups
    UiBridge* bridge_ = nullptr;
    std::unique_ptr<LevelRelay> levels_;
    std::unique_ptr<Listening> listening_;  // made at the first Listen
    uint64_t listeningId_ = 0;              // the dictation the window is recording
    std::unique_ptr<ConnectionCheck> check_;
};

}  // namespace parlova
