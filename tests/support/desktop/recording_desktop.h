#pragma once

// A Desktop for window tests: it types nothing, but records every text it is asked to type and
// the window it was meant for, and reports what the test tells it to. The shortcut is pressed
// by calling PressShortcut.
//
//   auto owned = std::make_unique<RecordingDesktop>();
//   RecordingDesktop* desktop = owned.get();  // the shell owns it
//   Shell shell(std::move(recorder), std::make_unique<KeyStore>(), std::move(owned));
//   desktop->PressShortcut();          // listening starts, as from another application
//   ...
//   desktop->typed.back().text         // what would have been typed, into
//   desktop->typed.back().target
//
// Set `kind` (and `unavailable`) before the shell starts to stand for another session.

#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace parlova::testing {

class RecordingDesktop final : public Desktop {
public:
    struct Typed {
        TargetWindow target;
        std::string text;
        TypingOptions options;
    };

    DesktopKind Kind() const override { return kind; }
    std::string Unavailable() const override { return unavailable; }
    Error SetShortcut(const QKeySequence& keys) override;
    TargetWindow FocusedWindow() override { return focused; }
    // Records the text. Unless held, it reports on the next turn of the event loop that the
    // text was typed whole, or that it is too long, as the real typer would.
    void Type(TargetWindow target, std::string utf8, const TypingOptions& options,
              std::function<void(const TypingReport&)> report) override;
    void CancelTyping() override;
    bool Typing() const override { return !pending_.empty(); }

    // The test's side.
    void PressShortcut();
    // While held, texts wait until the test ends them with Report.
    void Hold(bool on) { hold_ = on; }
    // Reports on the oldest text waiting: progress, or how it ended.
    void Report(TypingOutcome outcome, size_t typedCharacters, std::string message = {});

    // The session it stands for: X11, where the shortcut is set here, or a Wayland desktop that
    // binds it itself (Settings then shows that desktop's help), with or without typing.
    DesktopKind kind = DesktopKind::X11;
    std::string unavailable;          // why shortcut and typing cannot work; empty: they can
    TargetWindow focused{0x4200001};  // the window that "has the focus"
    std::string shortcut;             // as last set, in Qt's portable form
    std::string taken;                // a shortcut "another program" holds: refused as such
    std::vector<Typed> typed;         // every text handed to Type, oldest first
    int cancels = 0;

private:
    struct Pending {
        std::function<void(const TypingReport&)> report;
        size_t total = 0;
    };
    void finish(TypingOutcome outcome, size_t typedCharacters, std::string message);

    std::deque<Pending> pending_;
    bool hold_ = false;
    QObject context_;
};

}  // namespace parlova::testing
