// A portable program that updates itself the way an application with the update
// component does: at start it runs the engine for its portable entry (very silent,
// AutoRestart on). Built twice, as version 1.0.0.0 and 2.0.0.0, so a test can watch
// version 1 replace itself by version 2 and come back as it.
//
// Environment: ORVELD_TEST_UPDATES_ROOT (the update folder URL), ORVELD_TEST_MARKER
// (a file that receives "started V", "result R" and "exit V" lines).

#include "EngineTestHost.h"
#include "FileVersionInfo.h"
#include "GlobalCatalog.h"
#include "UpdateFiles.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>

namespace {

void mark(const std::string& line) {
    if (const char* marker = std::getenv("ORVELD_TEST_MARKER"))
        std::ofstream(marker, std::ios::app) << line << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Portable App"));
    const std::string version = orveld::GetVersionInfoString(orveld::OwnExecutablePath(), "FileVersion");
    mark("started " + version);

    orveld::TSimpleWebUpdateForm engine;
    enginetest::TestHost host(&engine);
    const char* root = std::getenv("ORVELD_TEST_UPDATES_ROOT");
    host.updatesRoot = root ? root : "";
    host.indexName = "PortableApp";
    host.currentVersion = ""; // the executable's own version
    host.checkMode = orveld::cmVerySilent;
    host.updateMode = orveld::umAuto;
    host.onErrorOccured = [](const std::string& message) { mark("error " + message); };

    QTimer::singleShot(0, [&] {
        const bool result = engine.Run(orveld::IsInstalledCopy(orveld::ExecutableFolder()));
        mark(std::string("result ") + (result ? "true" : "false"));
        // Nothing to install: the program's work is done. After an update the engine
        // has asked the application to quit already.
        if (engine.Result().ScriptFile.empty())
            QCoreApplication::quit();
    });
    const int code = app.exec();
    mark("exit " + version);
    return code;
}
