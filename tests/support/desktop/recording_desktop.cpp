#include "tests/support/desktop/recording_desktop.h"

#include <QTimer>
#include <algorithm>

namespace parlova::testing {

namespace {

size_t characters(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

Error RecordingDesktop::SetShortcut(const QKeySequence& keys) {
    const std::string name = keys.toString(QKeySequence::PortableText).toStdString();
    if (Error err = CheckShortcut(keys)) {
        shortcut.clear();
        return err;
    }
    if (!name.empty() && name == taken) {
        shortcut.clear();
        return Error{"The shortcut " + name + " is already taken by another program",
                     ErrorKind::Settings, 0, ErrorCause::InUse, kShortcutSetting};
    }
    shortcut = name;
    return {};
}

void RecordingDesktop::Type(TargetWindow target, std::string utf8, const TypingOptions& options,
                            std::function<void(const TypingReport&)> report) {
    pending_.push_back({std::move(report), characters(utf8)});
    typed.push_back({target, std::move(utf8), options});
    if (hold_) {
        return;
    }
    QTimer::singleShot(0, &context_, [this] {
        if (!pending_.empty()) {
            const size_t total = pending_.front().total;
            finish(total > kMaxTypedCharacters ? TypingOutcome::TooLong : TypingOutcome::Typed,
                   total > kMaxTypedCharacters ? 0 : total, {});
        }
    });
}

void RecordingDesktop::CancelTyping() {
    ++cancels;
    while (!pending_.empty()) {
        finish(TypingOutcome::Cancelled, 0, {});
    }
}

void RecordingDesktop::PressShortcut() {
    if (ShortcutPressed) {
        ShortcutPressed();
    }
}

void RecordingDesktop::Report(TypingOutcome outcome, size_t typedCharacters, std::string message) {
    if (pending_.empty()) {
        return;
    }
    if (outcome == TypingOutcome::InProgress) {
        TypingReport report;
        report.typed = typedCharacters;
        report.total = pending_.front().total;
        pending_.front().report(report);
        return;
    }
    finish(outcome, typedCharacters, std::move(message));
}

void RecordingDesktop::finish(TypingOutcome outcome, size_t typedCharacters, std::string message) {
    Pending done = std::move(pending_.front());
    pending_.pop_front();
    TypingReport report;
    report.outcome = outcome;
    report.typed = typedCharacters;
    report.total = done.total;
    report.message = std::move(message);
    if (done.report) {
        done.report(report);
    }
}

}  // namespace parlova::testing
