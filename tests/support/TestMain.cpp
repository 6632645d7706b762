// Test programs of the windows run with one QApplication on Qt's offscreen platform.
#include "platform/net/HttpSession.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Tests talk to servers on 127.0.0.1 only, whatever a program's settings name.
    platform::HttpSession::RestrictToLoopback(true);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
