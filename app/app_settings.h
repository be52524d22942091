#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/key_store.h"
#include "common/error.h"
#include "config/settings.h"
#include "dictation/dictation.h"
#include "speech/speech_service.h"

class QObject;

namespace parlova {

class OfflineEngine;

// The speech fields of the Settings dialog, as entered.
struct SpeechValues {
    std::string service;  // a service name
    std::string apiKey;   // empty: no key for this service
    std::string endpoint;
    std::string model;
    std::string caFile;
};

// Why the values cannot be saved or tried, and the field at fault, or nothing: a control
// character in any of them (CheckSettingValue), an unknown service, a malformed or plain-http
// endpoint, a CA file that does not exist.
std::optional<SettingProblem> CheckSpeechValues(const SpeechValues& values);
// Whether `name` is the built-in recogniser's service name ("local").
bool IsOfflineService(std::string_view name);
// The service a Test in the dialog talks to: the values as entered, not yet saved.
ServiceConfig ConfigFromValues(const SpeechValues& values);

struct SaveOutcome {
    Error error;         // parlova.conf was not written when set
    std::string notice;  // set when the key could not reach the keyring
};

// The app's one owner of the settings: config's Settings as read from parlova.conf, and the
// API keys from the system keyring. Per setting the environment comes first, then the keyring
// (the key only, one entry per service), then the file. A key that no keyring would take is
// kept here for this run only.
//
// UI thread only, and nothing here is read by another thread: a dictation gets a copy
// (ForDictation), so no worker ever reads a file or waits for the keyring. parlova.conf is read
// at start-up, once per Listen or Retry, when the Settings dialog opens and around a Save; the
// keyring is read once at start-up, and after a Save the key written is the one known.
class AppSettings {
public:
    explicit AppSettings(std::unique_ptr<KeyStore> keys);

    // Start-up: reads parlova.conf, and starts reading every service's key from the keyring
    // (nothing is read when the environment supplies the key). `context` receives the answers;
    // once it is gone they are dropped.
    void Start(QObject* context);

    // The settings as last read (or saved), with the key and its source ("the keyring", "this
    // run", or as loaded).
    Settings Current() const;
    // Reads parlova.conf afresh and gives it with the key.
    Settings Reload();

    // The built-in recogniser, when this program has one (null: none; the program's own
    // start-up passes it, window tests mostly go without). It must outlive every dictation.
    void UseOffline(OfflineEngine* engine) { offline_ = engine; }
    bool OfflineBuiltIn() const { return offline_ != nullptr; }
    // Whether a dictation with `s` goes to the built-in recogniser: chosen as the service, or
    // no service chosen at all and the default one without a key.
    bool UsesOffline(const Settings& s) const;
    // The model file the built-in recogniser uses with `s` (it may not be there yet).
    static std::filesystem::path OfflineModelPath(const Settings& s);

    // What one dictation needs, made now: parlova.conf read once, the service bound to its key
    // and endpoint, its segment limit, the text options and their spelling hint. Asked by Listen
    // and Retry. A Listen pressed in the moment after start-up, before the keyring has
    // answered, waits here for its answer (see kKeyringPatience).
    DictationSettings ForDictation();

    // Whether the last keyring call said that no system keyring answers at all: a key saved now
    // would last only for this run.
    bool KeyringMissing() const { return keyringMissing_; }
    // Whether the keyring's start-up read has answered (or none was needed).
    bool KeysKnown() const { return readsUnderWay_ == 0; }
    // Runs `then` once the keyring's start-up read has answered (now, if it has), unless
    // `context` is gone by then.
    void WhenKeysKnown(QObject* context, std::function<void()> then);

    // Saves `chosen`, every section of the dialog at once: the key into the keyring (or for
    // this run only, where no keyring answers), then the rest with one SaveSettings, whose
    // hand-written api_key line goes once the key is in the keyring. `chosen` must have passed
    // CheckSpeechValues and CheckSettings. `done` runs on the UI thread unless `context` is gone.
    void Save(Settings chosen, DamagedFile damaged, QObject* context,
              std::function<void(SaveOutcome)> done);

    // How long a Listen waits for the keyring's start-up answer before it goes without the key
    // (a locked keyring may wait for its password). The UI thread keeps painting meanwhile and
    // takes no input; a Retry once the keyring has answered brings the key.
    static constexpr std::chrono::milliseconds kKeyringPatience{3000};

private:
    struct Slot {
        std::optional<std::string> keyring;  // what the keyring holds
        std::optional<std::string> thisRun;  // a key no keyring would take
    };
    Settings withKey(Settings loaded) const;
    Recognizer offlineRecognizer(const Settings& s) const;
    void storeKey(ServiceKind service, std::optional<std::string> keyring,
                  std::optional<std::string> thisRun);
    void keysAnswered();
    void noteKeyring(const Error& err);
    // Runs the event loop, without user input, until the keyring has answered or `patience` is
    // over.
    void waitForKeys(std::chrono::milliseconds patience);

    std::unique_ptr<KeyStore> keys_;
    OfflineEngine* offline_ = nullptr;
    Settings loaded_;
    std::map<ServiceKind, Slot> slots_;
    int readsUnderWay_ = 0;
    bool keyringMissing_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters_;
};

// Where Current says a key came from.
inline constexpr char kKeyringSource[] = "the keyring";
inline constexpr char kThisRunSource[] = "this run";

}  // namespace parlova
