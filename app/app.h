#pragma once

#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/gui.h"
#include "app/key_store.h"
#include "app/speech_setup.h"
#include "audio/audio_recorder.h"
#include "common/error.h"
#include "common/version.h"
#include "desktop/desktop.h"
#include "dictation/dictation.h"
#include "history/history.h"
#include "text/text_processor.h"

class QApplication;
class QWidget;

namespace parlova {

// What the program declares about itself.
struct AppMetadata {
    const char* id = "org.parlova.app";
    const char* name = "Parlova";
    const char* version = version::kShown;
    int build = version::kBuild;
    bool release = true;
};
inline constexpr AppMetadata kMetadata{};

// Makes the recorder at start-up: the program passes NewAudioRecorder, tests a factory that
// fails.
using RecorderFactory = std::function<Result<std::unique_ptr<AudioRecorder>>()>;

// Registers the application metadata; call before the application object exists.
void RegisterMetadata();

// Sets what needs the application object: the embedded icon, the theme. The caller owns `app`.
void PrepareApplication(QApplication& app);

// Calls the factory; a failure is reported on standard output and leaves no recorder.
std::unique_ptr<AudioRecorder> MakeRecorder(const RecorderFactory& factory);
// The same for a factory's result.
std::unique_ptr<AudioRecorder> TakeRecorder(Result<std::unique_ptr<AudioRecorder>> made);

// Everything start-up creates after the application object, torn down in the one safe order:
// workers first, then the recorder (closed exactly once, never under a Stop), then the window.
class Shell {
public:
    // `keys` is the keyring the speech settings use; tests pass one with entries of their own.
    Shell(QApplication& app, std::unique_ptr<AudioRecorder> recorder,
          std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>());
    // With audio from `source` instead of a recorder: tests and measurements that feed the
    // listening cycle by hand.
    Shell(QApplication& app, std::unique_ptr<AudioSource> source,
          std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>());
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    GUI& Gui() { return gui_; }
    QWidget& Window() { return *window_; }

private:
    Shell(QApplication& app, std::unique_ptr<AudioRecorder> recorder,
          std::unique_ptr<AudioSource> source, std::unique_ptr<KeyStore> keys);

    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<AudioSource> source_;  // the recorder's, or a test's own
    AppState state_;
    TextProcessor textProcessor_;
    SpeechSetup speech_;  // outlives the window, whose keyring jobs call back into it
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<History> history_;
    std::unique_ptr<QWidget> window_;
    GUI gui_;
};

// The whole program: start-up, the event loop, and the way out. `whenRunning`, if given, runs
// on the UI thread once the loop is up (tests and measurements drive the app through it).
// Returns the event loop's exit code once the recorder has been released.
int RunApp(int argc, char** argv, const RecorderFactory& makeRecorder,
           const std::function<void(GUI&)>& whenRunning = {});

// Ends the event loop; start-up then releases what it made.
void QuitApp();

}  // namespace parlova
