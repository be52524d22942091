#pragma once

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/key_store.h"
#include "common/error.h"
#include "config/settings.h"
#include "speech/speech_service.h"
#include "speech/speech_settings.h"

namespace parlova {

// The values the Settings dialog saves. A value set by the environment is left alone.
struct SettingsValues {
    std::string service;  // a service name
    std::string apiKey;   // empty: no key for this service
    std::string endpoint;
    std::string model;
    std::string caFile;
};

struct SaveOutcome {
    Error error;         // nothing was saved when set (or only part, as the text says)
    std::string notice;  // set when the key could not reach the keyring
};

// Why the values cannot be saved or tried, or nothing: a control character in any of them
// (CheckSettingValue), an unknown service, a malformed or plain-http endpoint, a CA file that
// does not exist.
Error CheckSettingsValues(const SettingsValues& values);
// The service a Test in the dialog talks to: the values as entered, not yet saved.
ServiceConfig ConfigFromValues(const SettingsValues& values);

// The speech settings as the window sees them. Per setting the environment comes first, then
// the keyring (the key only, one entry per service), then parlova.conf. A key that no keyring
// would take is kept here for this run only. Current and ServiceForDictation may run on any
// thread; the rest on the UI thread.
class SpeechSetup {
public:
    // Made on the UI thread, which it then tells apart from workers.
    explicit SpeechSetup(std::unique_ptr<KeyStore> keys);

    // Starts reading every service's key from the keyring, so a dictation finds it ready; a
    // dictation that comes first waits for it. Nothing is read when the environment supplies
    // the key.
    void Prefetch(QObject* context);

    // The settings now, with the key's source ("the keyring", "this run", or as loaded). On a
    // worker it waits for a keyring read still under way, unless `cancel` turns true meanwhile;
    // on the UI thread, which delivers the keyring's answers, it never waits (see
    // WhenKeysKnown).
    Settings Current(const std::atomic<bool>* cancel = nullptr) const;

    // UI thread: runs `then` once no keyring read is under way (now, if none is), unless
    // `context` is gone by then.
    void WhenKeysKnown(QObject* context, std::function<void()> then);

    // The service for one dictation, made from the settings of this moment.
    SpeechService ServiceForDictation(const std::atomic<bool>* cancel = nullptr) const;

    // Saves the values: the key into the keyring (or for this run only, where no keyring
    // answers), the rest into parlova.conf with SaveSettings, whose hand-written api_key line
    // goes once the key is in the keyring. `values` must have passed CheckSettingsValues. `done`
    // runs on the UI thread unless `context` is gone.
    void Save(const SettingsValues& values, QObject* context,
              std::function<void(SaveOutcome)> done);

private:
    struct Slot {
        bool pending = false;
        std::optional<std::string> keyring;  // what the keyring holds
        std::optional<std::string> thisRun;  // a key no keyring would take
    };
    void storeKey(ServiceKind service, std::optional<std::string> keyring,
                  std::optional<std::string> thisRun);

    std::unique_ptr<KeyStore> keys_;
    const std::thread::id uiThread_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::map<ServiceKind, Slot> slots_;                                         // guarded by mu_
    int readsUnderWay_ = 0;                                                     // UI thread only
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters_;  // UI thread only
};

// A speech request's error with what the user can do about it, in the window's language: the
// speech library states only what is wrong (no key, a key it cannot send), the window says
// where to fix it.
Error WithSpeechAdvice(Error err, bool czech);

// Where Current says a key came from.
inline constexpr char kKeyringSource[] = "the keyring";
inline constexpr char kThisRunSource[] = "this run";

}  // namespace parlova
