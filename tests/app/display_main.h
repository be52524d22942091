#pragma once

// The `main` of the window test programs that run the app on a display server of their own, as
// on a user's desktop: `Session` (Xvfb, headless sway) starts before the application object,
// `useSession` points Qt at it, and where it cannot start the tests run offscreen and skip what
// needs it. No session bus either: Qt would look for one (accessibility, the theme, a tray
// through StatusNotifierItem), and nothing in these tests wants it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#include "app/app.h"

namespace parlova::testing {

template <class Session>
int RunOnDisplayOfTheirOwn(int argc, char** argv, Session*& current,
                           void (*useSession)(const Session&)) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    Session session;
    if (session.Why().empty()) {
        useSession(session);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    current = &session;
    RegisterMetadata();
    QApplication app(argc, argv);
    PrepareApplication(app);
    const int rc = RUN_ALL_TESTS();
    current = nullptr;
    return rc;
}

}  // namespace parlova::testing
