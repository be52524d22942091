#pragma once

#include <QIcon>
#include <QObject>
#include <functional>

class QSystemTrayIcon;
class QWidget;

namespace parlova {

// Where dictation stands, as the user sees it outside the window.
enum class CueState {
    Idle,
    Listening,  // recording
    Thinking,   // a stopped dictation waits for its text
    Failed,     // the last dictation ended in an error, or could not start
};

// Tells the user what dictation is doing while the window is hidden or minimised: a tray icon
// where the desktop has a tray (a click toggles listening, its menu opens the window), else the
// window's title. (The start and stop sounds belong to the recording itself: cue_sounds.h.) The
// window reports each step of the cycle; the cue works out the state. UI thread only.
class StatusCue : public QObject {
public:
    struct Hooks {
        std::function<void()> toggle;  // a click on the tray icon
        std::function<bool()> czech;   // the language of the texts; unset: English
    };
    StatusCue(QWidget* window, Hooks hooks);
    ~StatusCue() override;
    StatusCue(const StatusCue&) = delete;
    StatusCue& operator=(const StatusCue&) = delete;

    // The steps of the cycle.
    void Listening();              // recording has started
    void Stopped(bool textComes);  // recording stopped; a dictation's outcome is on its way
    void Retrying();               // a failed dictation was sent again
    void Outcome(bool failed);     // a dictation ended: its text, nothing heard, or an error
    void StartFailed();            // recording could not start
    // Texts anew in the current language.
    void Refresh();

    CueState State() const;
    // The tray icon, or null where the desktop has no tray.
    QSystemTrayIcon* Tray() const { return tray_; }
    // The picture of each state.
    static QIcon IconOf(CueState state);

private:
    void show();
    void openWindow();

    QWidget* window_;
    Hooks hooks_;
    QSystemTrayIcon* tray_ = nullptr;
    bool listening_ = false;
    int awaited_ = 0;  // stopped dictations whose outcome has not come
    bool failed_ = false;
};

}  // namespace parlova
