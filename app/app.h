#pragma once

#include <functional>
#include <memory>

#include "app/app_settings.h"
#include "app/cue_sounds.h"
#include "app/key_store.h"
#include "app/main_window.h"
#include "app/offline.h"
#include "audio/audio_recorder.h"
#include "common/error.h"
#include "common/version.h"
#include "desktop/desktop.h"
#include "dictation/dictation.h"
#include "history/history.h"

class QApplication;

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
// workers first, then the recorder (closed exactly once, never under a Stop), then the window,
// and only then what the window uses (the settings, the desktop, the history).
class Shell {
public:
    // Needs the application object. `keys` is the keyring the settings use; tests pass one of
    // their own.
    // `desktop` is the shortcut and typing; none: the session's own (NewDesktop), which tests
    // replace with one that records.
    explicit Shell(std::unique_ptr<AudioRecorder> recorder,
                   std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>(),
                   std::unique_ptr<Desktop> desktop = nullptr);
    // With audio from `source` instead of a recorder: tests and measurements that feed the
    // listening cycle by hand.
    explicit Shell(std::unique_ptr<AudioSource> source,
                   std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>(),
                   std::unique_ptr<Desktop> desktop = nullptr);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    MainWindow& Window() { return *window_; }
    // The built-in recogniser, for this run (the program passes it; tests may pass a stand-in).
    void UseOffline(std::unique_ptr<OfflineEngine> engine);
    // The shortcut and typing into other windows, for measurements that time them.
    Desktop* DesktopSession() { return desktop_.get(); }

private:
    Shell(std::unique_ptr<AudioRecorder> recorder, std::unique_ptr<AudioSource> source,
          std::unique_ptr<KeyStore> keys, std::unique_ptr<Desktop> desktop);

    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<AudioSource> source_;  // the recorder's, or a test's own
    std::unique_ptr<CueSounds> sounds_;    // source_ with the start and stop sounds
    AppSettings settings_;  // outlives the window, whose keyring jobs call back into it
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<History> history_;
    std::unique_ptr<OfflineEngine> offline_;  // outlives the window's dictations
    std::unique_ptr<MainWindow> window_;
};

// The whole program: start-up, the event loop, and the way out. `whenRunning`, if given, runs
// on the UI thread once the loop is up (tests and measurements drive the app through it).
// `offline` is the built-in recogniser, which only the program itself links. Returns the event
// loop's exit code once the recorder has been released.
int RunApp(int argc, char** argv, const RecorderFactory& makeRecorder,
           const std::function<void(MainWindow&)>& whenRunning = {},
           std::unique_ptr<OfflineEngine> offline = nullptr);

// Ends the event loop; start-up then releases what it made.
void QuitApp();

}  // namespace parlova
