// Test main for widget tests: a QApplication on the offscreen platform (unless
// the caller chose another) with a fixed style, so layouts are the same everywhere.

#include "TestSupport.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder from the start; each test then gets its own.
    std::string runtime = "/tmp/orveld-qt-XXXXXX";
    const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(runtime.data());
    if (ownRuntime)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    testsupport::installTestEnvironment();
    const int result = RUN_ALL_TESTS();
    if (ownRuntime) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }
    return result;
}
