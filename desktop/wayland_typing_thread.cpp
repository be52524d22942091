// The Wayland typing thread: the compositor connection, the queue of texts, cancel, the reports
// for the UI thread, and one text typed through a virtual keyboard.
//
// What the protocol cannot tell: the keys go to whichever window the compositor gives the
// keyboard focus, and no client may ask which one that is, nor hear when it changes, nor learn
// what kind of program it is. So typing cannot stop when the user clicks elsewhere, cannot wait
// for keys still held (the compositor hands the target this keyboard's own modifiers, which are
// none), and cannot tell a terminal by its window class.

#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "desktop/typing_text.h"
#include "desktop/wayland_keymap.h"
#include "desktop/wayland_typing.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace parlova::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// How often a long text reports how far it has come.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr char kStoppedReading[] = "The Wayland compositor stopped reading the keys";

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto* globals = static_cast<TypingThread::Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        // Version 1 is all a virtual keyboard needs: the seat only names where its keys go.
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               globals->manager == nullptr) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

uint32_t nowMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

// The keymap in a file the compositor maps, with its terminating NUL as clients expect.
int keymapFile(const std::string& keymap) {
    const int fd = ::memfd_create("parlova-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const char* data = keymap.c_str();
    size_t left = keymap.size() + 1;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace

std::unique_ptr<TypingThread> TypingThread::Start(const WaylandOptions& options, std::string* why) {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = !options.display.empty() ? options.display
                              : env != nullptr         ? env
                                                       : "wayland-0";
    wl_display* display =
        wl_display_connect(options.display.empty() ? nullptr : options.display.c_str());
    if (display == nullptr) {
        *why = "Cannot connect to the Wayland display " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    if (!answered) {
        *why = "The Wayland compositor at " + shown + " did not answer";
    } else if (globals.manager == nullptr) {
        *why =
            "Typing into other applications needs a Wayland compositor that offers virtual "
            "keyboards (zwp_virtual_keyboard_manager_v1, as sway and other wlroots-based ones "
            "do); the one at " +
            shown + " does not";
    } else if (globals.seat == nullptr) {
        *why = "The Wayland compositor at " + shown + " has no seat to type on";
    } else {
        // The keyboard is made now and kept: keys sent right after a keyboard is added may be
        // lost while the compositor sets it up.
        globals.keyboard =
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
        if (wl_display_roundtrip(display) >= 0) {
            std::unique_ptr<TypingThread> thread(
                new TypingThread(display, registry, globals, options));
            if (thread->queue_.Open()) {
                thread->thread_ = std::thread([t = thread.get()] { t->run(); });
                return thread;
            }
            *why = "No event descriptor for typing";
            return nullptr;  // the destructor lets go of the connection
        }
        *why = "The Wayland compositor at " + shown + " refused a virtual keyboard";
        zwp_virtual_keyboard_v1_destroy(globals.keyboard);
    }
    if (globals.manager != nullptr) {
        zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
    }
    if (globals.seat != nullptr) {
        wl_seat_destroy(globals.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return nullptr;
}

TypingThread::TypingThread(wl_display* display, wl_registry* registry, Globals globals,
                           const WaylandOptions& options)
    : display_(display), registry_(registry), globals_(globals), options_(options) {}

TypingThread::~TypingThread() {
    queue_.Shutdown();
    if (thread_.joinable()) {
        thread_.join();
    }
    zwp_virtual_keyboard_v1_destroy(globals_.keyboard);
    zwp_virtual_keyboard_manager_v1_destroy(globals_.manager);
    wl_seat_destroy(globals_.seat);
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

std::string TypingThread::connectionLost() const {
    const int error = wl_display_get_error(display_);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return "The Wayland compositor refused the keys (error " + std::to_string(code) + " on " +
               (interface != nullptr ? interface->name : "the connection") + ")";
    }
    return std::string("The connection to the Wayland compositor was lost: ") +
           std::strerror(error != 0 ? error : EPIPE);
}

bool TypingThread::exchange() {
    const int fd = wl_display_get_fd(display_);
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            return false;
        }
        // The compositor's buffer is full: it reads again soon, or typing gives up. A cancel
        // is heard meanwhile.
        const auto giveUp = Clock::now() + options_.stallLimit;
        for (;;) {
            if (queue_.Cancelled(current_)) {
                return true;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {queue_.WakeFd(), POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                return false;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                queue_.DrainWake();
            }
            if (fds[0].revents != 0) {
                break;
            }
        }
    }
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            return false;
        }
    }
    pollfd in{fd, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display_);
    }
    return wl_display_dispatch_pending(display_) >= 0 && wl_display_get_error(display_) == 0;
}

void TypingThread::wait(int timeoutMs) {
    pollfd fds[2] = {{queue_.WakeFd(), POLLIN, 0}, {wl_display_get_fd(display_), POLLIN, 0}};
    const bool connected = wl_display_get_error(display_) == 0;
    if (::poll(fds, connected ? 2 : 1, timeoutMs) > 0 && (fds[0].revents & POLLIN) != 0) {
        queue_.DrainWake();
    }
    // Between texts nothing the compositor says matters, but it must not pile up unread.
    if (connected && fds[1].revents != 0) {
        (void)exchange();
    }
}

TypingReport TypingThread::type(const TypingJob& job) {
    current_ = job.serial;
    TypingReport report;
    report.total = desktop_internal::characterCount(job.text);
    if (report.total > kMaxTypedCharacters) {
        report.outcome = TypingOutcome::TooLong;
        return report;
    }
    if (wl_display_get_error(display_) != 0) {
        report.outcome = TypingOutcome::Failed;
        report.message = connectionLost();
        return report;
    }
    // No window class to tell a terminal by: every target is treated as one might be, and a line
    // break is Return only where the user has chosen Return for terminals.
    const auto strokes =
        desktop_internal::strokesFor(job.text, !job.options.lineBreaksAsEnterInTerminals);
    auto [turns, err] = desktop_internal::KeymapTurns(strokes, options_.keysPerKeymap);
    if (err) {
        report.outcome = TypingOutcome::Failed;
        report.message = err.message;
        return report;
    }
    const auto failed = [&] {
        report.outcome = TypingOutcome::Failed;
        report.message = wl_display_get_error(display_) != 0 ? connectionLost() : kStoppedReading;
        return report;
    };
    auto due = Clock::now();
    auto nextProgress = due;  // the first key reported at once, then now and then
    for (const auto& turn : turns) {
        const int fd = keymapFile(turn.keymap);
        if (fd < 0) {
            report.outcome = TypingOutcome::Failed;
            report.message = std::string("Cannot hand the keymap over: ") + std::strerror(errno);
            return report;
        }
        zwp_virtual_keyboard_v1_keymap(globals_.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<uint32_t>(turn.keymap.size() + 1));
        ::close(fd);
        zwp_virtual_keyboard_v1_modifiers(globals_.keyboard, 0, 0, 0, 0);
        for (size_t i = turn.begin; i < turn.end; ++i) {
            // Paced to a deadline rather than by sleeping after each key, so that a late wake-up
            // does not add up over a long text.
            while (!queue_.Cancelled(job.serial) && Clock::now() < due) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
                wait(static_cast<int>(std::max<int64_t>(0, left.count())));
            }
            if (queue_.Cancelled(job.serial)) {
                report.outcome = TypingOutcome::Cancelled;
                return exchange() ? report : failed();
            }
            const uint32_t key = turn.keys[i - turn.begin];
            const uint32_t time = nowMs();
            zwp_virtual_keyboard_v1_key(globals_.keyboard, time, key,
                                        WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(globals_.keyboard, time, key,
                                        WL_KEYBOARD_KEY_STATE_RELEASED);
            if (!exchange()) {
                return failed();
            }
            report.typed = strokes[i].typedAfter;
            due += options_.pace;
            if (Clock::now() >= nextProgress) {
                nextProgress = Clock::now() + kProgressEvery;
                queue_.Post(job.serial, report);
            }
        }
    }
    return confirm(job, report);
}

namespace {

void onSynced(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener kSyncListener = {onSynced};

}  // namespace

TypingReport TypingThread::confirm(const TypingJob& job, TypingReport report) {
    // The compositor answers a sync after it has handled every request sent before it. Waited
    // for like the keys, not with a blocking round trip: a compositor that froze must not hold
    // Cancel, the next text or the program's end.
    bool synced = false;
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &kSyncListener, &synced);
    const auto giveUp = Clock::now() + options_.stallLimit;
    for (;;) {
        if (!exchange()) {
            report.outcome = TypingOutcome::Failed;
            report.message =
                wl_display_get_error(display_) != 0 ? connectionLost() : kStoppedReading;
            break;
        }
        if (synced) {
            report.typed = report.total;
            report.outcome = TypingOutcome::Typed;
            break;
        }
        if (queue_.Cancelled(job.serial)) {
            report.outcome = TypingOutcome::Cancelled;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) {
            report.outcome = TypingOutcome::Failed;
            report.message =
                "The Wayland compositor did not confirm the keys; it may have stopped answering";
            break;
        }
        wait(static_cast<int>(left.count()));
    }
    wl_callback_destroy(sync);
    return report;
}

void TypingThread::run() {
    using Queue = desktop_internal::TypingQueue<TypingJob>;
    for (;;) {
        TypingJob job;
        const Queue::Next next = queue_.Take(job);
        if (next == Queue::Next::Quit) {
            break;
        }
        if (next == Queue::Next::Text) {
            queue_.Post(job.serial, type(job));
            continue;
        }
        wait(-1);
    }
}

}  // namespace parlova::wayland
