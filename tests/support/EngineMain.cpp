// Engine test programs run without a window or a display: one
// QCoreApplication. They link no HTTP client (that lives with the windows'
// network components), so the loopback restriction of the window programs'
// main has nothing to hold here; their streams are the 127.0.0.1 addresses
// the tests themselves serve.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
