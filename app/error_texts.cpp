#include "app/error_texts.h"

#include <string>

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

}  // namespace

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
