#include "app/error_texts.h"

#include <string>
#include <utility>

#include "app/qt_text.h"
#include "app/texts.h"
#include "config/config_file.h"
#include "config/settings.h"

namespace parlova {

namespace {

// The sentence of each cause; %1 is the HTTP status where the cause has one.
const texts::Pair& sentenceOf(const Error& err) {
    switch (err.cause) {
        case ErrorCause::MissingKey:
            return texts::kErrMissingKey;
        case ErrorCause::MissingModel:
            return texts::kErrMissingModel;
        case ErrorCause::BadSetting:
            return err.setting == SettingName(SettingKey::ApiKey) ? texts::kErrBadKey
                                                                  : texts::kErrBadSetting;
        case ErrorCause::KeyRefused:
            return texts::kErrKeyRefused;
        case ErrorCause::Busy:
            return texts::kErrBusy;
        case ErrorCause::ServerError:
            return texts::kErrServerError;
        case ErrorCause::OtherStatus:
            return texts::kErrOtherStatus;
        case ErrorCause::CannotConnect:
            return texts::kErrCannotConnect;
        case ErrorCause::Tls:
            return texts::kErrTls;
        case ErrorCause::ConnectionLost:
            return texts::kErrConnectionLost;
        case ErrorCause::TimedOut:
            return texts::kErrTimedOut;
        case ErrorCause::ProxyRefused:
            return texts::kErrProxyRefused;
        case ErrorCause::MalformedAnswer:
            return texts::kErrMalformedAnswer;
        case ErrorCause::AnswerTooLarge:
            return texts::kErrAnswerTooLarge;
        case ErrorCause::TextTooLong:
            return texts::kErrTextTooLong;
        case ErrorCause::Cancelled:
        case ErrorCause::Unspecified:
        case ErrorCause::NotText:
        case ErrorCause::InUse:
        case ErrorCause::Damaged:
        case ErrorCause::CannotRead:
        case ErrorCause::CannotWrite:
            break;
    }
    // An error without a cause of its own: worded by its kind.
    switch (err.kind) {
        case ErrorKind::HttpStatus:
            return err.httpStatus == 401 || err.httpStatus == 403 ? texts::kErrKeyRefused
                   : err.httpStatus == 429                        ? texts::kErrBusy
                   : err.httpStatus >= 500                        ? texts::kErrServerError
                                                                  : texts::kErrOtherStatus;
        case ErrorKind::Transport:
            return texts::kErrConnectionLost;
        case ErrorKind::Settings:
            return texts::kErrBadSetting;
        default:
            return texts::kErrFailed;
    }
}

// The label of the field that shows the setting named `name` in parlova.conf.
const texts::Pair& fieldOf(const std::string& name) {
    const std::pair<SettingKey, const texts::Pair*> fields[] = {
        {SettingKey::Service, &texts::kServiceLabel},
        {SettingKey::ApiKey, &texts::kKeyLabel},
        {SettingKey::Endpoint, &texts::kEndpointLabel},
        {SettingKey::Model, &texts::kModelLabel},
        {SettingKey::CaFile, &texts::kCaFileLabel},
        {SettingKey::Replacements, &texts::kWordsName},
        {SettingKey::Shortcut, &texts::kShortcutLabel},
    };
    for (const auto& [key, label] : fields) {
        if (name == SettingName(key)) {
            return *label;
        }
    }
    return texts::kSettingsTitle;
}

QString settingsSentence(const Error& err, bool czech) {
    const texts::Pair& field = fieldOf(err.setting);
    auto named = [&](const texts::Pair& text) {
        return Q(text.Pick(czech)).arg(Q(field.Pick(czech)));
    };
    switch (err.cause) {
        case ErrorCause::NotText:
            return named(texts::kBadText);
        case ErrorCause::InUse:
            return Q(texts::kShortcutInUse.Pick(czech));
        case ErrorCause::Damaged:
            return Q(texts::kDamagedFile.Pick(czech));
        case ErrorCause::CannotRead:
            return Q(texts::kCannotRead.Pick(czech));
        case ErrorCause::CannotWrite:
            return Q(texts::kCannotWrite.Pick(czech));
        case ErrorCause::BadSetting:
            if (err.setting == SettingName(SettingKey::Service)) {
                return Q(texts::kBadService.Pick(czech));
            }
            if (err.setting == SettingName(SettingKey::Endpoint)) {
                return Q(texts::kBadEndpoint.Pick(czech));
            }
            if (err.setting == SettingName(SettingKey::CaFile)) {
                return Q(texts::kBadCaFile.Pick(czech));
            }
            if (err.setting == SettingName(SettingKey::Shortcut)) {
                return Q(texts::kBadShortcut.Pick(czech));
            }
            return err.setting.empty() ? Q(texts::kSettingsFailed.Pick(czech))
                                       : named(texts::kBadValue);
        default:
            break;
    }
    return Q((err.setting == SettingName(SettingKey::Shortcut) ? texts::kShortcutFailed
                                                               : texts::kSettingsFailed)
                 .Pick(czech));
}

}  // namespace

ErrorWording WordSettingsError(const Error& err, bool czech) {
    return {settingsSentence(err, czech), Q(err.message)};
}

ErrorWording WordSettingProblem(const SettingProblem& problem, bool czech) {
    return WordSettingsError(Error{problem.message, KindOf(problem.cause), 0, problem.cause,
                                   std::string(SettingName(problem.setting))},
                             czech);
}

ErrorWording WordSpeechError(const Error& err, bool czech) {
    QString sentence = Q(sentenceOf(err).Pick(czech));
    if (sentence.contains(QStringLiteral("%1"))) {
        sentence = sentence.arg(err.httpStatus);
    }
    if (err.cause == ErrorCause::MissingKey) {
        const std::string file = PathInConfigFolder(kConfigFileName);
        sentence += QLatin1Char(' ') + Q(texts::kMissingKeyAdvice.Pick(czech)) +
                    Q(file.empty() ? texts::kConfigFileElsewhere.Pick(czech) : file.c_str()) +
                    QLatin1Char('.');
    } else if (err.cause == ErrorCause::BadSetting &&
               err.setting == SettingName(SettingKey::ApiKey)) {
        sentence += QLatin1Char(' ') + Q(texts::kKeyAgainAdvice.Pick(czech));
    }
    return {sentence, Q(err.message)};
}

ErrorWording WordMicrophoneError(const Error& err, bool czech) {
    return {Q(texts::kErrMicrophone.Pick(czech)) + QStringLiteral("\n\n") + MicrophoneAdvice(czech),
            Q(err.message)};
}

QString MicrophoneAdvice(bool czech) {
#ifdef _WIN32
    return Q(texts::kMicAdviceWindows.Pick(czech));
#else
    return Q(texts::kMicAdviceLinux.Pick(czech));
#endif
}

}  // namespace parlova
