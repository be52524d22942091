#pragma once

// Shared by the start-up probes: once the window's first frame has been painted, write the
// monotonic clock (nanoseconds) to standard output and end the event loop. The runner compares
// it with the moment it spawned the process.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace parlova::bench {

inline long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class FirstPaintProbe : public QObject {
public:
    // Watches every event of the application from the moment it exists, so that no frame can
    // be painted before the probe is in place.
    static void Install() { qApp->installEventFilter(new FirstPaintProbe(qApp)); }
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !seen_ && widget != nullptr && widget->isWindow()) {
            seen_ = true;
            // The top-level paints first; the children and the flush to the screen follow in the
            // same pass, so the frame is complete when the loop next turns.
            QTimer::singleShot(0, [] {
                std::printf("%lld\n", MonotonicNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace parlova::bench
