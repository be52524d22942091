#include "app/app_settings.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <filesystem>

#include "app/app_state.h"
#include "app/offline.h"
#include "app/texts.h"
#include "config/config_file.h"
#include "local/local.h"
#include "speech/speech_settings.h"
#include "text/text_settings.h"

namespace parlova {

bool IsOfflineService(std::string_view name) {
    return name == kLocalServiceName;
}

std::optional<SettingProblem> CheckSpeechValues(const SpeechValues& v) {
    const std::pair<SettingKey, const std::string*> fields[] = {
        {SettingKey::Service, &v.service},   {SettingKey::ApiKey, &v.apiKey},
        {SettingKey::Endpoint, &v.endpoint}, {SettingKey::Model, &v.model},
        {SettingKey::CaFile, &v.caFile},
    };
    for (const auto& [key, value] : fields) {
        if (Error err = CheckSettingValue(key, *value)) {
            return SettingProblem{key, std::move(err.message), err.cause};
        }
    }
    if (IsOfflineService(v.service)) {
        return std::nullopt;  // no endpoint, no key: nothing more to check
    }
    const auto service = ServiceFromName(v.service);
    if (!service) {
        return SettingProblem{SettingKey::Service,
                              "Unknown speech service \"" + ShownSetting(v.service) + "\""};
    }
    if (Error err = CheckEndpoint(*service, v.endpoint)) {
        return SettingProblem{SettingKey::Endpoint, std::move(err.message)};
    }
    std::error_code ec;
    if (!v.caFile.empty() && !std::filesystem::is_regular_file(v.caFile, ec)) {
        return SettingProblem{SettingKey::CaFile, "The CA certificate file " +
                                                      ShownSetting(v.caFile) + " does not exist"};
    }
    return std::nullopt;
}

ServiceConfig ConfigFromValues(const SpeechValues& v) {
    Settings s;
    s.service.value = v.service;
    s.apiKey.value = v.apiKey;
    s.endpoint.value = v.endpoint;
    s.model.value = v.model;
    s.caFile.value = v.caFile;
    s.configPath = PathInConfigFolder(kConfigFileName);
    return MakeServiceConfig(s);
}

AppSettings::AppSettings(std::unique_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

void AppSettings::Start(QObject* context) {
    loaded_ = LoadSettings();
    if (loaded_.apiKey.FromEnvironment()) {
        return;
    }
    readsUnderWay_ += static_cast<int>(std::size(kAllServices));
    for (const ServiceKind service : kAllServices) {
        keys_->Read(service, context, [this, service](KeyringAnswer answer) {
            noteKeyring(answer.error);
            Slot& slot = slots_[service];
            // A key saved meanwhile is newer than what this read found.
            if (!slot.keyring && !slot.thisRun) {
                slot.keyring = std::move(answer.key);
            }
            keysAnswered();
        });
    }
}

void AppSettings::noteKeyring(const Error& err) {
    keyringMissing_ = err && err.message.rfind(kNoKeyring, 0) == 0;
}

void AppSettings::keysAnswered() {
    if (--readsUnderWay_ > 0) {
        return;
    }
    for (auto& [waiter, then] : std::exchange(waiters_, {})) {
        if (waiter) {
            then();
        }
    }
}

Settings AppSettings::withKey(Settings s) const {
    if (s.apiKey.FromEnvironment()) {
        return s;
    }
    const ServiceKind service = ServiceFromName(s.service.value).value_or(ServiceKind::WebSpeech);
    const auto it = slots_.find(service);
    if (it == slots_.end()) {
        return s;
    }
    if (it->second.keyring && !it->second.keyring->empty()) {
        s.apiKey = {*it->second.keyring, kKeyringSource};
    } else if (it->second.thisRun) {
        s.apiKey = {*it->second.thisRun, kThisRunSource};
    }
    return s;
}

Settings AppSettings::Current() const {
    return withKey(loaded_);
}

Settings AppSettings::Reload() {
    loaded_ = LoadSettings();
    return Current();
}

void AppSettings::WhenKeysKnown(QObject* context, std::function<void()> then) {
    if (KeysKnown()) {
        then();
        return;
    }
    waiters_.emplace_back(context, std::move(then));
}

void AppSettings::waitForKeys(std::chrono::milliseconds patience) {
    if (KeysKnown()) {
        return;
    }
    // The keyring answers through this thread's event loop, so the wait runs one. Clicks and
    // key presses stay queued until it ends: the window's own buttons cannot run into the
    // Listen that is waiting here.
    QEventLoop loop;
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    waiters_.emplace_back(&loop, [&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool AppSettings::UsesOffline(const Settings& s) const {
    if (IsOfflineService(s.service.value)) {
        return true;
    }
    // A user who has not chosen a service and has no key for the default one could not
    // dictate at all; the recogniser on this computer needs neither.
    return offline_ != nullptr && s.service.value.empty() && s.apiKey.value.empty();
}

std::filesystem::path AppSettings::OfflineModelPath(const Settings& s) {
    auto [data, err] = DataFolder();
    return LocalModelPath(s.localModel.value, ModelStore(err ? std::filesystem::path() : data));
}

DictationSettings AppSettings::ForDictation() {
    // Simplest of the ways to have the key: a press this early is rare (the keyring answers
    // within milliseconds of start-up), and waiting here keeps the dictation's threads free of
    // any wait for it.
    waitForKeys(kKeyringPatience);
    const Settings s = Reload();
    DictationSettings settings;
    if (UsesOffline(s)) {
        settings.recognize = offlineRecognizer(s);
        settings.segmentLimit = kLocalSegmentLimit;
        settings.minSpeech = kLocalMinSpeech;
        settings.textOptions = TextSettingsFrom(s).options;
        settings.spellingHint = SpellingHint(settings.textOptions.replacements);
        return settings;
    }
    const SpeechService service(MakeServiceConfig(s));
    // Its errors come as facts; the window words them and adds the advice.
    settings.recognize = service.AsRecognizer();
    settings.segmentLimit = service.SegmentLimit();
    // A word list with bad lines still brings its good ones.
    settings.textOptions = TextSettingsFrom(s).options;
    settings.spellingHint = SpellingHint(settings.textOptions.replacements);
    return settings;
}

Recognizer AppSettings::offlineRecognizer(const Settings& s) const {
    auto failing = [](Error err) -> Recognizer {
        return [err](const std::vector<int16_t>&, int64_t, const std::string&, const std::string&,
                     const std::atomic<bool>*) -> Result<std::string> { return {{}, err}; };
    };
    if (offline_ == nullptr) {
        return failing(Error{"This build of Parlova has no built-in recogniser", ErrorKind::Settings,
                             0, ErrorCause::BadSetting, std::string(SettingName(SettingKey::Service))});
    }
    const std::filesystem::path model = OfflineModelPath(s);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) {
        // The recording is kept: once the model is there, Retry recognises it.
        return failing(Error{"No model for the built-in recogniser at " + model.string(),
                             ErrorKind::Settings, 0, ErrorCause::MissingModel,
                             std::string(SettingName(SettingKey::LocalModel))});
    }
    return offline_->Bind(model, s.localPunctuation.value);
}

void AppSettings::storeKey(ServiceKind service, std::optional<std::string> keyring,
                           std::optional<std::string> thisRun) {
    Slot& slot = slots_[service];
    slot.keyring = std::move(keyring);
    slot.thisRun = std::move(thisRun);
}

void AppSettings::Save(Settings chosen, DamagedFile damaged, QObject* context,
                       std::function<void(SaveOutcome)> done) {
    if (chosen.fileError) {
        SaveOutcome outcome;
        outcome.error = chosen.fileError;
        done(std::move(outcome));
        return;
    }
    const ServiceKind service =
        ServiceFromName(chosen.service.value).value_or(ServiceKind::WebSpeech);
    // Written once the keyring has answered: only then is it known whether a hand-written key
    // may leave the file.
    auto finish = [this, chosen, damaged, done](SaveOutcome outcome, bool dropFileKey) mutable {
        if (dropFileKey) {
            chosen.apiKey.value.clear();  // the only change to the key a file ever sees
        }
        if (Error err = SaveSettings(chosen, damaged)) {
            outcome.error = err;
        } else {
            // What the file says now, with each value's source.
            loaded_ = LoadSettings();
        }
        done(std::move(outcome));
    };

    if (chosen.apiKey.FromEnvironment() || IsOfflineService(chosen.service.value)) {
        // The built-in recogniser takes no key; the services' keys stay where they are.
        finish(SaveOutcome{}, false);
        return;
    }
    const std::string key = chosen.apiKey.value;
    if (key.empty()) {
        keys_->Remove(service, context, [this, service, finish](Error) mutable {
            storeKey(service, std::nullopt, std::nullopt);
            // No keyring to remove from still means no key: the file's line goes as well.
            finish(SaveOutcome{}, true);
        });
        return;
    }
    keys_->Write(service, key, context, [this, service, key, finish](Error err) mutable {
        noteKeyring(err);
        if (err) {
            // The key stays out of every file; it lasts as long as this run.
            storeKey(service, std::nullopt, key);
            SaveOutcome outcome;
            outcome.notice = err.message;
            finish(std::move(outcome), false);
            return;
        }
        storeKey(service, key, std::nullopt);
        finish(SaveOutcome{}, true);
    });
}

}  // namespace parlova
