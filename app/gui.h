#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "common/error.h"

class QApplication;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QKeySequence;
class QWidget;

namespace parlova {

class AudioRecorder;
class Delivery;
class Desktop;
class History;
class TextProcessor;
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

    // Dictating into other applications (app/delivery.cpp). Start-up connects the desktop once
    // BuildUI has run; `historyProblem` says why there is no history, if there is none.
    void ConnectDesktop(const std::string& historyProblem = {});
    // What the global shortcut does: toggles listening like the button. A dictation that the
    // shortcut both started and stopped is typed into the window that had the focus when it
    // was stopped.
    void ToggleFromShortcut();
    // The settings of this feature. SetShortcut's error says why the keys cannot be had (taken
    // by another program, or not available in this session); an empty sequence turns it off.
    Error SetShortcut(const QKeySequence& keys);
    void SetTypingEnabled(bool enabled);
    void SetHistoryEnabled(bool enabled);
    // Why the feature or the history is not working, for the user; empty when all is well.
    std::string DesktopUnavailable() const;
    std::string ShortcutProblem() const;
    std::string TypingProblem() const;
    std::string HistoryProblem() const;

    // Menu and dialogs.
    void ShowMainMenu();
    void ShowAboutDialog();
    void ShowHelpDialog();
    void ShowHistoryDialog();

    // On the way out: asks running recognitions to give up, waits for every worker and drops
    // their results. Afterwards the recorder is idle and may be closed. Safe to call twice.
    void StopWorkers();

private:
    friend class UiBridge;

    // The body of one worker: stops the recorder, has the samples recognised, post-processes
    // the transcript and hands the outcome to the UI thread.
    void ProcessAudio(uint64_t dictation = 0);
    std::function<void(double)> makeLevelHandler();
    void showLevel(double level);
    void showOutcome(const Outcome& outcome);
    // After showOutcome: the history, and the typing into another window.
    void deliver(const Outcome& outcome);

    QWidget* content_ = nullptr;  // everything in the window but its modal pop-ups
    std::unique_ptr<Dictations> dictations_;
    std::unique_ptr<Delivery> delivery_;
};

}  // namespace parlova
