// Test main for widget tests: a QApplication on the offscreen platform (unless
// the caller chose another) with a fixed style, so layouts are the same everywhere.

#include "TestSupport.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    testsupport::installTestEnvironment();
    return RUN_ALL_TESTS();
}
