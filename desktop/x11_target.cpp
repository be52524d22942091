// The window typed into: its class and protocols, and its focus and structure events.

#include "desktop/x11_target.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <utility>

#include "desktop/typing_text.h"

namespace parlova::x11 {

namespace {

constexpr long kPingMark = 0x50617276;  // in our questions, to tell them from others'

}  // namespace

TargetWatch::TargetWatch(Display* display, Window target,
                         const std::vector<std::string>& moreTerminals, bool ask)
    : display_(display), target_(target), moreTerminals_(moreTerminals), ask_(ask) {}

TargetWatch::~TargetWatch() {
    Stop();
}

// Starts listening for what the target does, and finds out what it is.
bool TargetWatch::Start() {
    started_ = true;
    root_ = DefaultRootWindow(display_);
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    // Answers to _NET_WM_PING come back to the root window, sent with either mask.
    XSelectInput(display_, root_, StructureNotifyMask | SubstructureNotifyMask);
    // The class and protocols sit on the top-level window, which the focus may be inside of.
    for (Window w = target_; w != 0 && w != root_;) {
        XClassHint hint{};
        if (XGetClassHint(display_, w, &hint) != 0) {
            for (const char* name : {hint.res_name, hint.res_class}) {
                terminal_ |=
                    name != nullptr && desktop_internal::isTerminalClass(name, moreTerminals_);
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
            client_ = w;
            break;
        }
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, w, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        XFree(children);
        w = parent;
    }
    if (client_ != 0 && ask_) {
        Atom* list = nullptr;
        int count = 0;
        if (XGetWMProtocols(display_, client_, &list, &count) != 0) {
            askable_ = std::find(list, list + count, ping_) != list + count;
            XFree(list);
        }
    }
    XSelectInput(display_, target_, FocusChangeMask | StructureNotifyMask);
    if (client_ != 0 && client_ != target_) {
        XSelectInput(display_, client_, StructureNotifyMask);
    }
    // A window that is gone makes the calls above fail; its events never come.
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, target_, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void TargetWatch::Stop() {
    if (!std::exchange(started_, false)) {
        return;
    }
    XSelectInput(display_, root_, NoEventMask);
    XSelectInput(display_, target_, NoEventMask);
    if (client_ != 0 && client_ != target_) {
        XSelectInput(display_, client_, NoEventMask);
    }
    XSync(display_, False);
}

void TargetWatch::GiveUpAsking() {
    askable_ = false;
    questions_.clear();
}

void TargetWatch::Ask(long number) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client_;
    event.xclient.message_type = protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_);
    event.xclient.data.l[1] = number;
    event.xclient.data.l[2] = static_cast<long>(client_);
    event.xclient.data.l[3] = kPingMark;
    questions_.push_back(number);
    XSendEvent(display_, client_, False, NoEventMask, &event);
}

void TargetWatch::ReadEvents() {
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case FocusOut:
                if (event.xfocus.window != target_) {
                    break;
                }
                if (event.xfocus.mode == NotifyGrab) {
                    grabbed_ = true;
                } else if (event.xfocus.detail != NotifyInferior &&
                           event.xfocus.detail != NotifyPointer) {
                    focusLost_ = true;
                }
                break;
            case FocusIn:
                if (event.xfocus.window == target_ && event.xfocus.mode == NotifyUngrab) {
                    grabbed_ = false;
                }
                break;
            case DestroyNotify:
            case UnmapNotify: {
                const Window w =
                    event.type == DestroyNotify ? event.xdestroywindow.window : event.xunmap.window;
                gone_ |= w == target_ || (w == client_ && client_ != 0);
                break;
            }
            case ClientMessage:
                if (event.xclient.message_type == protocols_ &&
                    static_cast<Atom>(event.xclient.data.l[0]) == ping_ &&
                    event.xclient.data.l[3] == kPingMark &&
                    static_cast<Window>(event.xclient.data.l[2]) == client_) {
                    const long answer = event.xclient.data.l[1];
                    while (!questions_.empty() && questions_.front() <= answer) {
                        questions_.pop_front();
                    }
                }
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            default:
                break;
        }
    }
}

// Whether keys sent now reach the target: it has the focus, or a window inside it does.
bool TargetWatch::Inside(Window focus) {
    if (focus == target_ || (focus != 0 && focus == lastInside_)) {
        return true;
    }
    for (Window w = focus; w > PointerRoot && w != root_;) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, w, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        XFree(children);
        if (parent == target_) {
            lastInside_ = focus;
            return true;
        }
        w = parent;
    }
    return false;
}

}  // namespace parlova::x11
