#pragma once

// Inside the X11 part: the window typed into, as the typing thread sees it. What it is (a
// terminal or not, whether it answers _NET_WM_PING), and what it does while keys are typed (it
// loses the focus, goes away, or another program takes the keyboard), read from the events of
// the typing connection without a round trip. Include after any Qt header.

#include <X11/Xlib.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace parlova::x11 {

class TargetWatch {
public:
    // `ask`: whether to ask the window when it has read its keys, if it says it answers.
    TargetWatch(Display* display, Window target, const std::vector<std::string>& moreTerminals,
                bool ask);
    ~TargetWatch();
    TargetWatch(const TargetWatch&) = delete;
    TargetWatch& operator=(const TargetWatch&) = delete;

    // Starts listening to the window and finds out what it is. False when it is gone or hidden.
    bool Start();
    // Stops listening (also done when this goes away).
    void Stop();

    bool Terminal() const { return terminal_; }
    bool Askable() const { return askable_; }
    // From now on the window is given a fixed while instead: it said it answers, and does not.
    void GiveUpAsking();

    // Reads the events that have arrived, without waiting for more.
    void ReadEvents();
    bool FocusLost() const { return focusLost_; }
    bool Gone() const { return gone_; }
    // Another program holds the keyboard: keys would go to it.
    bool Grabbed() const { return grabbed_; }
    // Whether keys sent while `focus` has the focus reach the window (it, or a window inside).
    bool Inside(Window focus);

    // Asks the window (_NET_WM_PING) to answer once it has read everything sent before; the
    // question is numbered `number`, numbers rising.
    void Ask(long number);
    size_t Unanswered() const { return questions_.size(); }

private:
    Display* display_;
    Window target_;
    const std::vector<std::string>& moreTerminals_;
    bool ask_;
    Window root_ = 0;
    Window client_ = 0;  // the top-level window, with the class and protocols
    Atom protocols_ = 0;
    Atom ping_ = 0;
    bool started_ = false;
    bool askable_ = false;
    bool terminal_ = false;
    bool focusLost_ = false;
    bool gone_ = false;
    bool grabbed_ = false;
    Window lastInside_ = 0;
    std::deque<long> questions_;  // unanswered, oldest first
};

}  // namespace parlova::x11
