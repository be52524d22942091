#include "app/speech_setup.h"

#include <QObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/texts.h"
#include "config/config_file.h"

namespace parlova {

namespace {

// A keyring that does not answer within this time counts as absent for a dictation.
constexpr auto kKeyringPatience = std::chrono::seconds(10);

bool fromEnvironment(const std::string& source) {
    return source.rfind("PARLOVA_", 0) == 0;
}

}  // namespace

Error WithSpeechAdvice(Error err, bool czech) {
    if (err.cause == ErrorCause::MissingKey) {
        const std::string file = ConfigPath();
        err.message += std::string(". ") + texts::kMissingKeyAdvice.Pick(czech) +
                       (file.empty() ? texts::kConfigFileElsewhere.Pick(czech) : file) + ".";
    } else if (err.cause == ErrorCause::BadSetting && err.setting == kApiKeyName) {
        err.message += std::string(". ") + texts::kKeyAgainAdvice.Pick(czech);
    }
    return err;
}

Error CheckSettingsValues(const SettingsValues& v) {
    const auto service = ServiceFromName(v.service);
    if (!service) {
        return Error{"Unknown speech service \"" + ShownSetting(v.service) + "\"",
                     ErrorKind::Settings};
    }
    if (Error err = CheckEndpoint(*service, v.endpoint)) {
        return err;
    }
    if (std::any_of(v.apiKey.begin(), v.apiKey.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return Error{"The API key holds a line break or another control character",
                     ErrorKind::Settings};
    }
    if (v.model.find_first_of("\r\n") != std::string::npos) {
        return Error{"The model name holds a line break", ErrorKind::Settings};
    }
    std::error_code ec;
    if (!v.caFile.empty() && !std::filesystem::is_regular_file(v.caFile, ec)) {
        return Error{"The CA certificate file " + ShownSetting(v.caFile) + " does not exist",
                     ErrorKind::Settings};
    }
    return {};
}

ServiceConfig ConfigFromValues(const SettingsValues& v) {
    SpeechSettings s;
    s.service = v.service;
    s.apiKey = v.apiKey;
    s.endpoint = v.endpoint;
    s.model = v.model;
    s.caFile = v.caFile;
    s.configPath = ConfigPath();
    return MakeServiceConfig(s);
}

SpeechSetup::SpeechSetup(std::unique_ptr<KeyStore> keys)
    : keys_(std::move(keys)), uiThread_(std::this_thread::get_id()) {}

void SpeechSetup::Prefetch(QObject* context) {
    auto [settings, err] = LoadSpeechSettings();
    if (fromEnvironment(settings.apiKeySource)) {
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

Result<SpeechSettings> SpeechSetup::Current(const std::atomic<bool>* cancel) const {
    auto loaded = LoadSpeechSettings();
    SpeechSettings& s = loaded.value;
    if (fromEnvironment(s.apiKeySource)) {
        return loaded;
    }
    const ServiceKind service = ServiceFromName(s.service).value_or(ServiceKind::WebSpeech);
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
        return loaded;
    }
    if (it->second.keyring && !it->second.keyring->empty()) {
        s.apiKey = *it->second.keyring;
        s.apiKeySource = kKeyringSource;
    } else if (it->second.thisRun) {
        s.apiKey = *it->second.thisRun;
        s.apiKeySource = kThisRunSource;
    }
    return loaded;
}

void SpeechSetup::WhenKeysKnown(QObject* context, std::function<void()> then) {
    if (readsUnderWay_ == 0) {
        then();
        return;
    }
    waiters_.emplace_back(context, std::move(then));
}

SpeechService SpeechSetup::ServiceForDictation(const std::atomic<bool>* cancel) const {
    auto [settings, err] = Current(cancel);
    return SpeechService(MakeServiceConfig(settings, std::move(err)));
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
    auto [current, loadErr] = Current();
    if (loadErr) {
        SaveOutcome outcome;
        outcome.error = loadErr;
        done(std::move(outcome));
        return;
    }
    const ServiceKind service = ServiceFromName(values.service).value_or(ServiceKind::WebSpeech);
    // What the environment sets is not the dialog's to change.
    std::vector<std::pair<std::string, std::string>> conf;
    const std::pair<const std::string*, std::pair<const char*, const std::string*>> fields[] = {
        {&current.serviceSource, {kServiceName, &values.service}},
        {&current.endpointSource, {kEndpointName, &values.endpoint}},
        {&current.modelSource, {kModelName, &values.model}},
        {&current.caFileSource, {kCaFileName, &values.caFile}},
    };
    for (const auto& [source, field] : fields) {
        if (!fromEnvironment(*source)) {
            conf.emplace_back(field.first, *field.second);
        }
    }
    const std::string path = current.configPath;
    auto finish = [path, conf, done](SaveOutcome outcome, bool dropFileKey) mutable {
        if (dropFileKey) {
            conf.emplace_back(kApiKeyName, "");
        }
        if (path.empty()) {
            outcome.error = Error{"There is no configuration folder (HOME is not set)"};
        } else if (Error err = WriteConfigValues(path, conf)) {
            outcome.error = err;
        }
        done(std::move(outcome));
    };

    if (fromEnvironment(current.apiKeySource)) {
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
