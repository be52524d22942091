#pragma once

#include <QString>

#include "common/error.h"

namespace parlova {

struct SettingProblem;

// How the window words an error: the libraries state the facts (a kind, a cause, a status, the
// setting at fault, and an English message); the user reads one plain sentence in the language
// of the moment, with the advice that fits, and the message only behind Details.
struct ErrorWording {
    QString sentence;  // "Služba odmítla klíč (403)." with any advice after it
    QString details;   // the library's own message; empty when it says nothing more
};

// A speech request's error (the Error event of a dictation, the Settings dialog's Test).
ErrorWording WordSpeechError(const Error& err, bool czech);
// A value the Settings dialog refuses, a shortcut that cannot be had, or a save that failed:
// the sentence names the field at fault by its label (err.setting) and says what to do.
ErrorWording WordSettingsError(const Error& err, bool czech);
// The same for a value a check refused.
ErrorWording WordSettingProblem(const SettingProblem& problem, bool czech);
// A recording that could not start.
ErrorWording WordMicrophoneError(const Error& err, bool czech);
// What to check when the microphone does not start, on this desktop.
QString MicrophoneAdvice(bool czech);

}  // namespace parlova
