// main() for the test programs that drive the real window: one application object for the
// whole program, themed like the app, on the offscreen platform unless told otherwise.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/app.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no window system, and Qt's chatter would garble it
    }
    parlova::RegisterMetadata();
    QApplication app(argc, argv);
    parlova::PrepareApplication(app);
    return RUN_ALL_TESTS();
}
