#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "common/error.h"

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTranslator;

namespace parlova {

class AppSettings;
class AudioSource;
class ConnectionCheck;
class CueSounds;
class Delivery;
class Desktop;
enum class DesktopKind;
class History;
class LevelRelay;
class Listening;
class ModelDownload;
class StatusCue;
class UiBridge;
struct DesktopSettings;
struct DictationEvent;
struct ErrorWording;
struct LocalModel;
struct Settings;

// The main window: the header with the language switch and the menu, the text area, the level
// meter and the Listen button. It owns its widgets, the AppState, the listening cycle (made at
// the first Listen), the hand-over from the cycle's threads (UiBridge, LevelRelay), the Test of
// the Settings dialog and where finished texts go besides the window (Delivery). The settings,
// the audio source, the desktop and the history belong to start-up (Shell) and outlive it.
//
// Tests find the widgets by their objectName (ListenBtn, Entry, SwitchLabel, LangToggle,
// MenuBtn, VisualizerContainer, VisualizerBar, RetryBtn, SettingsBtn).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `source` is what Listen records from (null: no audio; the look changes, nothing is
    // recorded). `desktop` may be unavailable, `history` null (no folder to keep it in).
    MainWindow(AudioSource* source, AppSettings& settings, Desktop* desktop, History* history);
    ~MainWindow() override;

    AppState& State() { return state_; }
    AppSettings& Config() { return settings_; }
    // The cue outside the window: the tray icon, or the title where there is no tray.
    StatusCue& Cue() { return *cue_; }
    // The start and stop sounds, when `source` is them; the settings turn them on and off.
    void UseSounds(CueSounds* sounds) { sounds_ = sounds; }

    // Language.
    void UpdateLanguageUI();
    void ToggleLanguage();

    // Listening cycle.
    void ToggleListening();
    // Sends the failed parts of the last failed dictation again.
    void RetryDictation();
    // Asks where, then writes the last recording as a WAV file; a failure is shown in a dialog.
    void SaveRecording();

    // Dictating into other applications (app/delivery.cpp). Start-up connects the desktop with
    // the settings it read; `historyProblem` says why there is no history, if there is none.
    void ConnectDesktop(const Settings& settings, const std::string& historyProblem = {});
    // What the global shortcut does: toggles listening like the button. A dictation that the
    // shortcut both started and stopped is typed into the window that had the focus when it
    // was stopped, once the user has let go of the keys and while that window keeps the focus.
    // While a text is being typed, the shortcut only stops that.
    void ToggleFromShortcut();
    // Stops typing into another window (Escape in the window, the shortcut again): nothing more
    // is typed, and the line under the text area says how far it got.
    void CancelTyping();
    // Takes the shortcut, typing and history settings into use now. The error says why the
    // shortcut cannot be had (taken by another program, not one key with modifiers); where the
    // session offers no shortcut at all, DesktopUnavailable says why instead. Where the desktop
    // binds the shortcut (KindOfDesktop), the shortcut is only kept, for the Settings dialog's
    // help to bind.
    Error ApplyDesktopSettings(const DesktopSettings& settings);
    const DesktopSettings& CurrentDesktopSettings() const;
    // The session as far as the shortcut goes (None without a desktop).
    DesktopKind KindOfDesktop() const;
    // Whether the desktop binds `parlova --toggle` as the shortcut (a Wayland session whose
    // portal offers no global shortcuts): the Settings dialog then shows how.
    bool ShortcutBoundByDesktop() const;
    // Why typing into other applications cannot work in this session; empty when it can.
    std::string TypingUnavailable() const;
    // Why the feature or the history is not working, for the user; empty when all is well.
    std::string DesktopUnavailable() const;
    std::string ShortcutProblem() const;
    // The same with its cause, for the Settings dialog to word.
    Error ShortcutError() const;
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

    // On the way out: asks running recognitions and connection tests to give up, waits for
    // every thread of the listening cycle and drops their results. Afterwards the source is idle
    // and may be closed. Safe to call twice.
    void StopWorkers();

    // Test seams. The waits before a failed request is tried again, read at the first Listen.
    void SetRetryDelays(std::vector<std::chrono::milliseconds> delays);
    // Where "Save recording" writes; empty when the user cancels. The program asks with a file
    // dialog.
    void SetSavePathChooser(std::function<QString()> choose);
    // Where the built-in recogniser's model is fetched from (empty: its own address), and the
    // model offered in place of the catalogue's (tests serve one of their own).
    void SetModelSource(std::string url, const LocalModel* instead = nullptr);

    // Fetches the built-in recogniser's `model` (from the source set above); false while a
    // download runs. Its progress shows in the window; Downloads() lets a dialog watch it too.
    bool DownloadModel(const LocalModel& model);
    ModelDownload& Downloads();

private:
    friend class UiBridge;

    void BuildUI();
    Listening& listening();
    void applyEvent(const DictationEvent& event);
    void failedStart(const Error& err);
    // Shows an error in the text area: `prefix` ("Chyba: ") and the wording's sentence, with
    // its details behind the Details button.
    void showError(const QString& prefix, const ErrorWording& wording);
    void showDetails(bool on);
    void showLevel(double level);
    void updateRetry();
    // A dictation succeeded: a Retry offered for it or an older one goes.
    void forgetRetry(uint64_t succeeded);
    // After applyEvent: the history, and the typing into another window.
    void deliver(const DictationEvent& event);
    // The built-in recogniser's model, offered beside the error of a dictation that found none
    // (app/offline_window.cpp).
    void buildModelOffer(QBoxLayout* besideError, QBoxLayout* column);
    const LocalModel* offeredModel(const Error& err) const;
    void offerModel(const Error& err);
    void downloadModel();
    void watchDownloads();

    AudioSource* source_;
    AppSettings& settings_;
    Desktop* desktop_;
    History* history_;
    CueSounds* sounds_ = nullptr;
    AppState state_;
    std::unique_ptr<StatusCue> cue_;  // told each step of the cycle

    // The widgets, named like their objectName.
    QPlainTextEdit* Entry = nullptr;
    QPushButton* ListenBtn = nullptr;
    QPushButton* MenuBtn = nullptr;
    QWidget* VisualizerContainer = nullptr;
    QWidget* VisualizerBar = nullptr;
    QLabel* SwitchLabel = nullptr;
    QPushButton* LangToggle = nullptr;
    QPushButton* RetryBtn = nullptr;     // shown only while a failed dictation can be sent again
    QPushButton* SettingsBtn = nullptr;  // beside an error that a setting fixes: opens Settings
    QPushButton* DetailsBtn = nullptr;   // beside an error: its details in the text area, or not
    QPushButton* DownloadBtn = nullptr;  // beside an error that a missing model caused
    QPushButton* CancelDownloadBtn = nullptr;
    QWidget* downloadRow_ = nullptr;  // the download's progress, while it runs
    QProgressBar* downloadBar_ = nullptr;
    QLabel* downloadStatus_ = nullptr;
    ModelDownload* download_ = nullptr;
    const LocalModel* offered_ = nullptr;  // the model DownloadBtn fetches
    std::string modelUrl_;
    const LocalModel* modelInstead_ = nullptr;
    QString errorShort_;  // the error in the text area, without and with details
    QString errorLong_;
    QWidget* content_ = nullptr;  // everything in the window

    std::function<QString()> chooseSavePath_;
    std::vector<std::chrono::milliseconds> retryDelays_{std::chrono::seconds(1),
                                                        std::chrono::seconds(3)};
    UiBridge* bridge_ = nullptr;
    std::unique_ptr<LevelRelay> levels_;
    std::unique_ptr<Listening> listening_;  // made at the first Listen
    uint64_t listeningId_ = 0;              // the dictation the window is recording
    uint64_t newestStarted_ = 0;            // the newest dictation Listen started
    // The failed dictation whose Retry the window offers, 0 for none. Retry belongs to it and
    // goes when a newer dictation starts or succeeds: pressed later, it would put the old text
    // over the newer one.
    uint64_t retryOffered_ = 0;
    bool starting_ = false;  // inside Listen: a toggle now would run into it
    ConnectionCheck* check_ = nullptr;
    std::unique_ptr<Delivery> delivery_;
    // Qt's own Czech texts (the file dialog, its questions, standard buttons), installed while
    // the window is Czech.
    std::unique_ptr<QTranslator> qtCzech_;
    bool qtCzechInstalled_ = false;
};

}  // namespace parlova
