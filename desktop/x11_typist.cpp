// Typing one text into one window, on the typing thread. The rules, and why:
//
// - Nothing is typed while the user still holds a key of the shortcut or any modifier: the
//   keys would turn into Ctrl+D and the like, and the typed space into the shortcut itself.
//   Typing waits for them to be let go, and gives up after a while.
// - The shortcut's own key is never pressed for a character: the character goes on a borrowed
//   keycode instead, so no key of ours can ever trigger the shortcut, whatever is held.
// - Keys go out in short stretches, each with the server grabbed: under the grab no other
//   program can move the focus or close a window, so the focus checked at the start of a
//   stretch is the focus every key of it meets. Between stretches the connection's focus and
//   structure events say at once when the target lost the focus or went away.
// - A target that answers _NET_WM_PING is asked after each stretch; its answer comes once it
//   has read every key before the question. That paces the typing to the target, tells when a
//   borrowed keycode may take another character, and when the target has taken a changed map.
//   A target that does not answer is given a fixed while instead.

#include "desktop/x11_typing.h"
// Xlib's headers after Qt's (through x11_typing.h): its macros would break them.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "desktop/typing_text.h"
#include "desktop/x11_target.h"

namespace parlova::x11 {

namespace {

using std::chrono::milliseconds;

constexpr size_t kStretch = 48;            // strokes per grab of the server
constexpr size_t kUnanswered = 2;          // stretches a target may be behind
constexpr milliseconds kAnswerWait{5000};  // silence after which a target counts as mute
constexpr milliseconds kReadSettle{250};   // a mute target's while to read its keys
constexpr milliseconds kMapSettle{30};     // and to take a changed map
constexpr milliseconds kProgressEvery{100};

enum class Stop { Nothing, Cancelled, FocusLost, TargetGone, KeysHeld };

class Typist {
public:
    Typist(TypingSession& session, const TypingJob& job, const std::function<bool()>& cancelled,
           const std::function<void(const TypingReport&)>& progress)
        : s_(session),
          d_(session.display),
          job_(job),
          cancelled_(cancelled),
          progress_(progress),
          target_(session.display, job.target, job.options.moreTerminals,
                  session.options.askTarget) {}

    TypingReport Run();

private:
    bool keysUp(bool* modifiersOnly);
    Stop waitForRelease();
    Stop typeAll();
    Stop checkUnderGrab();
    Stop waitUntil(const std::function<bool()>& done, Clock::time_point deadline,
                   bool* timedOut = nullptr);
    Stop stopNow() const;
    Stop answered(size_t unanswered);
    Stop beforeChange();
    Stop afterChange();
    void ask() { target_.Ask(s_.nextPing++); }
    void readEvents() { target_.ReadEvents(); }
    void tap(Key key);

    TypingSession& s_;
    Display* d_;
    const TypingJob& job_;
    const std::function<bool()>& cancelled_;
    const std::function<void(const TypingReport&)>& progress_;

    TargetWatch target_;
    std::vector<KeyCode> modifierKeys_;
    std::vector<desktop_internal::Stroke> strokes_;
    size_t total_ = 0;  // characters in the text
    size_t sent_ = 0;   // strokes sent
    size_t skipped_ = 0;
    Clock::time_point lastKey_{};
    Clock::time_point lastProgress_{};
};

TypingReport Typist::Run() {
    TypingReport report;
    report.total = total_ = desktop_internal::characterCount(job_.text);
    if (report.total > kMaxTypedCharacters) {
        report.outcome = TypingOutcome::TooLong;
        return report;
    }
    // None, PointerRoot, or the root window: keys would go wherever the pointer is.
    if (job_.target <= PointerRoot || job_.target == DefaultRootWindow(d_)) {
        report.outcome = TypingOutcome::NoTarget;
        return report;
    }
    ErrorTrap trap(d_);
    if (!target_.Start()) {
        target_.Stop();
        report.outcome = TypingOutcome::TargetGone;
        return report;
    }
    report.terminal = target_.Terminal();
    XModifierKeymap* map = XGetModifierMapping(d_);
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i] != 0) {
            modifierKeys_.push_back(map->modifiermap[i]);
        }
    }
    XFreeModifiermap(map);
    strokes_ = desktop_internal::strokesFor(
        job_.text, target_.Terminal() && !job_.options.lineBreaksAsEnterInTerminals);

    Stop stop = waitForRelease();
    bool capsLock = false;
    if (stop == Stop::Nothing) {
        // No modifier may be in effect: a latched one is let go, Caps Lock is off while typing.
        XkbStateRec state{};
        XkbGetState(d_, XkbUseCoreKbd, &state);
        capsLock = (state.locked_mods & LockMask) != 0;
        XkbLatchModifiers(d_, XkbUseCoreKbd, state.latched_mods, 0);
        if (capsLock) {
            XkbLockModifiers(d_, XkbUseCoreKbd, LockMask, 0);
        }
        s_.keys->Read(state.locked_mods & ~LockMask);
        stop = typeAll();
        if (capsLock) {
            XkbLockModifiers(d_, XkbUseCoreKbd, LockMask, LockMask);
        }
    }
    if (stop == Stop::Nothing && target_.Askable()) {
        // Typed means read: the report comes once the target has every key.
        ask();
        stop = answered(0);
    }
    if (target_.Unanswered() > 0 || (!target_.Askable() && sent_ > 0)) {
        s_.unreadUntil = std::max(s_.unreadUntil, lastKey_ + kReadSettle);
    }
    report.typed = sent_ > 0 ? strokes_[sent_ - 1].typedAfter : 0;
    const int error = trap.End();
    // After the trap: a target that closes once the text is in is no failure of the typing.
    target_.Stop();
    switch (stop) {
        case Stop::Nothing:
            if (error != 0) {
                report.outcome = TypingOutcome::Failed;
                report.message =
                    "the X server refused a request: " + ErrorTrap::Describe(d_, error);
                break;
            }
            report.outcome = TypingOutcome::Typed;
            report.typed = report.total;
            if (skipped_ > 0) {
                report.message = std::to_string(skipped_) +
                                 " characters could not be typed: the keyboard has no spare key "
                                 "for them";
            }
            break;
        case Stop::Cancelled:
            report.outcome = TypingOutcome::Cancelled;
            break;
        case Stop::FocusLost:
            report.outcome = TypingOutcome::FocusLost;
            break;
        case Stop::TargetGone:
            report.outcome = TypingOutcome::TargetGone;
            break;
        case Stop::KeysHeld:
            report.outcome = TypingOutcome::KeysHeld;
            break;
    }
    return report;
}

// Whether the shortcut's key and every modifier are up, and no modifier is held otherwise.
bool Typist::keysUp(bool* modifiersOnly) {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    auto down = [&](KeyCode code) { return code != 0 && ((keys[code / 8] >> (code % 8)) & 1); };
    XkbStateRec state{};
    XkbGetState(d_, XkbUseCoreKbd, &state);
    const bool modifiers =
        std::any_of(modifierKeys_.begin(), modifierKeys_.end(), down) || state.base_mods != 0;
    if (modifiersOnly != nullptr) {
        *modifiersOnly = modifiers;
    }
    return !modifiers && !down(job_.shortcutKey);
}

Stop Typist::waitForRelease() {
    const Clock::time_point deadline = Clock::now() + s_.options.releaseWait;
    bool timedOut = false;
    const Stop stop = waitUntil([&] { return keysUp(nullptr); }, deadline, &timedOut);
    return stop != Stop::Nothing ? stop : timedOut ? Stop::KeysHeld : Stop::Nothing;
}

Stop Typist::typeAll() {
    KeyMap& keys = *s_.keys;
    size_t from = 0;
    while (from < strokes_.size()) {
        // The stretch that the borrowed keycodes can hold at once: each character the layout
        // lacks takes one, up to what there are.
        std::vector<KeySym> wanted;
        std::unordered_set<KeySym> seen;
        size_t to = from;
        Key key;
        for (; to < strokes_.size(); ++to) {
            const KeySym keysym = KeysymFor(strokes_[to].character);
            if (keysym == NoSymbol || keys.LayoutKey(keysym, job_.shortcutKey, &key) ||
                seen.count(keysym) != 0) {
                continue;
            }
            if (wanted.size() == keys.Capacity()) {
                break;
            }
            seen.insert(keysym);
            wanted.push_back(keysym);
        }
        if (to == from) {
            ++to;  // no spare key at all: the character is skipped below
        }
        if (keys.WouldChange(wanted)) {
            if (Stop stop = beforeChange(); stop != Stop::Nothing) {
                return stop;
            }
            keys.Lend(wanted);
            if (Stop stop = afterChange(); stop != Stop::Nothing) {
                return stop;
            }
        }
        // The stretch goes out in pieces, each under a grab of the server.
        while (from < to) {
            if (target_.Askable()) {
                if (Stop stop = answered(kUnanswered - 1); stop != Stop::Nothing) {
                    return stop;
                }
            }
            XGrabServer(d_);
            if (Stop stop = checkUnderGrab(); stop != Stop::Nothing) {
                XUngrabServer(d_);
                XFlush(d_);
                return stop;
            }
            const size_t end = std::min(to, from + kStretch);
            for (; from < end; ++from) {
                const KeySym keysym = KeysymFor(strokes_[from].character);
                if (keysym != NoSymbol && (keys.LayoutKey(keysym, job_.shortcutKey, &key) ||
                                           keys.LentKey(keysym, &key))) {
                    tap(key);
                } else {
                    ++skipped_;
                }
                sent_ = from + 1;
            }
            if (target_.Askable()) {
                ask();
            }
            XUngrabServer(d_);
            XFlush(d_);
            lastKey_ = Clock::now();
            if (lastKey_ - lastProgress_ >= kProgressEvery && sent_ < strokes_.size()) {
                lastProgress_ = lastKey_;
                TypingReport report;
                report.typed = strokes_[sent_ - 1].typedAfter;
                report.total = total_;
                report.terminal = target_.Terminal();
                progress_(report);
            }
        }
    }
    return Stop::Nothing;
}

// With the server grabbed: may the next keys go out?
Stop Typist::checkUnderGrab() {
    for (;;) {
        Window focus = 0;
        int revert = 0;
        // The replies come after every event generated before the grab: those are read now.
        XGetInputFocus(d_, &focus, &revert);
        bool modifiers = false;
        keysUp(&modifiers);
        readEvents();
        if (Stop stop = stopNow(); stop != Stop::Nothing) {
            return stop;
        }
        if (!target_.Inside(focus)) {
            return Stop::FocusLost;
        }
        if (!modifiers && !target_.Grabbed()) {
            return Stop::Nothing;
        }
        // The user holds a modifier, or a program holds the keyboard: the keys would turn into
        // commands or go to that program. Typing waits, with the server free meanwhile.
        XUngrabServer(d_);
        bool timedOut = false;
        const Stop stop = waitUntil(
            [&] {
                bool held = false;
                keysUp(&held);
                return !held && !target_.Grabbed();
            },
            Clock::now() + s_.options.releaseWait, &timedOut);
        if (stop != Stop::Nothing || timedOut) {
            XGrabServer(d_);
            // A program that keeps the keyboard has taken it from the target, as good as the
            // focus.
            return stop != Stop::Nothing ? stop
                   : target_.Grabbed()   ? Stop::FocusLost
                                         : Stop::KeysHeld;
        }
        XGrabServer(d_);
    }
}

Stop Typist::stopNow() const {
    if (cancelled_()) {
        return Stop::Cancelled;
    }
    if (target_.Gone()) {
        return Stop::TargetGone;
    }
    if (target_.FocusLost()) {
        return Stop::FocusLost;
    }
    return Stop::Nothing;
}

// Waits until `done` holds, reading events meanwhile; stops as soon as typing must.
Stop Typist::waitUntil(const std::function<bool()>& done, Clock::time_point deadline,
                       bool* timedOut) {
    for (;;) {
        readEvents();
        if (Stop stop = stopNow(); stop != Stop::Nothing) {
            return stop;
        }
        if (done()) {
            return Stop::Nothing;
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (timedOut != nullptr) {
                *timedOut = true;
            }
            return Stop::Nothing;
        }
        XFlush(d_);
        pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {s_.wakeFd, POLLIN, 0}};
        // Short naps: keys and modifiers are read, not announced.
        if (::poll(fds, 2, static_cast<int>(std::min<long>(left, 10))) > 0 &&
            (fds[1].revents & POLLIN) != 0) {
            // A cancel, or a text handed over meanwhile: the flag and the queue say which.
            uint64_t count = 0;
            (void)!::read(s_.wakeFd, &count, sizeof count);
        }
    }
}

// Until at most `unanswered` questions wait for their answer.
Stop Typist::answered(size_t unanswered) {
    bool timedOut = false;
    Clock::time_point deadline = Clock::now() + kAnswerWait;
    size_t waiting = target_.Unanswered();
    const Stop stop = waitUntil(
        [&] {
            if (target_.Unanswered() < waiting) {
                waiting = target_.Unanswered();
                deadline = Clock::now() + kAnswerWait;  // slow, but answering
            }
            return target_.Unanswered() <= unanswered || Clock::now() >= deadline;
        },
        Clock::now() + kAnswerWait * 4, &timedOut);
    if (stop == Stop::Nothing && target_.Unanswered() > unanswered) {
        // It said it would answer and does not: from here on it gets a fixed while, as a
        // window that never said so.
        target_.GiveUpAsking();
        s_.unreadUntil = std::max(s_.unreadUntil, lastKey_ + kReadSettle);
    }
    return stop;
}

// Before a borrowed keycode takes another character: every key typed with it must be read.
Stop Typist::beforeChange() {
    if (target_.Askable() && sent_ > 0) {
        ask();
        XFlush(d_);
        if (Stop stop = answered(0); stop != Stop::Nothing) {
            return stop;
        }
    } else if (sent_ > 0) {
        s_.unreadUntil = std::max(s_.unreadUntil, lastKey_ + kReadSettle);
    }
    // Keys of an earlier text, to a window that could not say, may still be unread.
    return waitUntil([&] { return Clock::now() >= s_.unreadUntil; }, s_.unreadUntil);
}

// After the map changed: the target must have taken it before the new keys come.
Stop Typist::afterChange() {
    if (target_.Askable()) {
        ask();
        XFlush(d_);
        return answered(0);
    }
    XSync(d_, False);
    const Clock::time_point until = Clock::now() + kMapSettle;
    return waitUntil([&] { return Clock::now() >= until; }, until);
}

void Typist::tap(Key key) {
    const KeyCode shift = s_.keys->ShiftKey();
    if (key.shift) {
        XTestFakeKeyEvent(d_, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(d_, key.code, True, CurrentTime);
    XTestFakeKeyEvent(d_, key.code, False, CurrentTime);
    if (key.shift) {
        XTestFakeKeyEvent(d_, shift, False, CurrentTime);
    }
}

}  // namespace

TypingReport TypeText(TypingSession& session, const TypingJob& job,
                      const std::function<bool()>& cancelled,
                      const std::function<void(const TypingReport&)>& progress) {
    return Typist(session, job, cancelled, progress).Run();
}

}  // namespace parlova::x11
