#include "app/speech_setup.h"

#include <QObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/texts.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "speech/speech_settings.h"

namespace parlova {

namespace {

// A keyring that does not answer within this time counts as absent for a dictation.
constexpr auto kKeyringPatience = std::chrono::seconds(10);

}  // namespace

Error WithSpeechAdvice(Error err, bool czech) {
    if (err.cause == ErrorCause::MissingKey) {
        const std::string file = PathInConfigFolder(kConfigFileName);
        err.message += std::string(". ") + texts::kMissingKeyAdvice.Pick(czech) +
                       (file.empty() ? texts::kConfigFileElsewhere.Pick(czech) : file) + ".";
    } else if (err.cause == ErrorCause::BadSetting && err.setting == std::string(SettingName(SettingKey::ApiKey))) {
        err.message += std::string(". ") + texts::kKeyAgainAdvice.Pick(czech);
    }
    return err;
}

Error CheckSettingsValues(const SettingsValues& v) {
    const std::pair<SettingKey, const std::string*> fields[] = {
        {SettingKey::Service, &v.service},   {SettingKey::ApiKey, &v.apiKey},
        {SettingKey::Endpoint, &v.endpoint}, {SettingKey::Model, &v.model},
        {SettingKey::CaFile, &v.caFile},
    };
    for (const auto& [key, value] : fields) {
        if (Error err = CheckSettingValue(key, *value)) {
            return err;
        }
    }
    const auto service = ServiceFromName(v.service);
    if (!service) {
        return Error{"Unknown speech service \"" + ShownSetting(v.service) + "\"",
                     ErrorKind::Settings};
    }
    if (Error err = CheckEndpoint(*service, v.endpoint)) {
        return err;
    }
    std::error_code ec;
    if (!v.caFile.empty() && !std::filesystem::is_regular_file(v.caFile, ec)) {
        return Error{"The CA certificate file " + ShownSetting(v.caFile) + " does not exist",
                     ErrorKind::Settings};
    }
    return {};
}

ServiceConfig ConfigFromValues(const SettingsValues& v) {
    Settings s;
    s.service.value = v.service;
    s.apiKey.value = v.apiKey;
    s.endpoint.value = v.endpoint;
    s.model.value = v.model;
    s.caFile.value = v.caFile;
    s.configPath = PathInConfigFolder(kConfigFileName);
    return MakeServiceConfig(s);
}

SpeechSetup::SpeechSetup(std::unique_ptr<KeyStore> keys)
    : keys_(std::move(keys)), uiThread_(std::this_thread::get_id()) {}

void SpeechSetup::Prefetch(QObject* context) {
    if (LoadSettings().apiKey.FromEnvironment()) {
        return;
    }
    for (const ServiceKind service : kAllServices) {
        {
            std::lock_guard lock(mu_);
            slots_[service].pending = true;
        }
        ++readsUnderWay_;
        keys_->Read(service, context, [this, service](KeyringAnswer answer) {
            {
                std::lock_guard lock(mu_);
                Slot& slot = slots_[service];
                slot.pending = false;
                // A key saved meanwhile is newer than what this read found.
                if (!slot.keyring) {
                    slot.keyring = std::move(answer.key);
                }
            }
            changed_.notify_all();
            if (--readsUnderWay_ == 0) {
                for (auto& [waiter, then] : std::exchange(waiters_, {})) {
                    if (waiter) {
                        then();
                    }
                }
            }
        });
    }
}

Settings SpeechSetup::Current(const std::atomic<bool>* cancel) const {
    Settings s = LoadSettings();
    if (s.apiKey.FromEnvironment()) {
        return s;
    }
    const ServiceKind service = ServiceFromName(s.service.value).value_or(ServiceKind::WebSpeech);
    std::unique_lock lock(mu_);
    const auto giveUp = std::chrono::steady_clock::now() + kKeyringPatience;
    // The keyring's answer arrives through the UI thread's event loop, so only a worker may
    // wait for it (the UI thread uses WhenKeysKnown). Short steps, so that a window that is
    // closing is not held up.
    const bool uiThread = std::this_thread::get_id() == uiThread_;
    while (!uiThread && slots_.count(service) && slots_.at(service).pending &&
           std::chrono::steady_clock::now() < giveUp &&
           !(cancel && cancel->load(std::memory_order_relaxed))) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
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

void SpeechSetup::WhenKeysKnown(QObject* context, std::function<void()> then) {
    if (readsUnderWay_ == 0) {
        then();
        return;
    }
    waiters_.emplace_back(context, std::move(then));
}

SpeechService SpeechSetup::ServiceForDictation(const std::atomic<bool>* cancel) const {
    return SpeechService(MakeServiceConfig(Current(cancel)));
}

void SpeechSetup::storeKey(ServiceKind service, std::optional<std::string> keyring,
                           std::optional<std::string> thisRun) {
    {
        std::lock_guard lock(mu_);
        Slot& slot = slots_[service];
        slot.pending = false;
        slot.keyring = std::move(keyring);
        slot.thisRun = std::move(thisRun);
    }
    changed_.notify_all();
}

void SpeechSetup::Save(const SettingsValues& values, QObject* context,
                       std::function<void(SaveOutcome)> done) {
    Settings chosen = Current();
    if (chosen.fileError) {
        SaveOutcome outcome;
        outcome.error = chosen.fileError;
        done(std::move(outcome));
        return;
    }
    const ServiceKind service = ServiceFromName(values.service).value_or(ServiceKind::WebSpeech);
    // SaveSettings leaves alone what the environment sets: it is not the dialog's to change.
    chosen.service.value = values.service;
    chosen.endpoint.value = values.endpoint;
    chosen.model.value = values.model;
    chosen.caFile.value = values.caFile;
    const bool keyFromEnvironment = chosen.apiKey.FromEnvironment();
    auto finish = [chosen, done](SaveOutcome outcome, bool dropFileKey) mutable {
        if (dropFileKey) {
            chosen.apiKey.value.clear();  // the only change to the key a file ever sees
        }
        if (Error err = SaveSettings(chosen)) {
            outcome.error = err;
        }
        done(std::move(outcome));
    };

    if (keyFromEnvironment) {
        finish(SaveOutcome{}, false);
        return;
    }
    const std::string key = values.apiKey;
    if (key.empty()) {
        keys_->Remove(service, context, [this, service, finish](Error) mutable {
            storeKey(service, std::nullopt, std::nullopt);
            // No keyring to remove from still means no key: the file's line goes as well.
            finish(SaveOutcome{}, true);
        });
        return;
    }
    keys_->Write(service, key, context, [this, service, key, finish](Error err) mutable {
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
