// Quorvman, the update manager console.

#include "ConsoleHelp.h"
#include "ConsoleImages.h"
#include "ExitSignals.h"
#include "FocusStyle.h"
#include "HyperParse.h"
#include "ManagerDlg.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (::strcasecmp(argv[i], name) == 0)
            return true;
    return false;
}

bool nonEmpty(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Whether the windowing system Qt would use can be reached at all. Without one
// the platform plug-in aborts the program, so a display-less start is caught
// first; an explicit platform (offscreen, vnc, ...) is the caller's choice.
bool displayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool desktopPlatform = !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0 ||
                                 std::strncmp(platform, "wayland", 7) == 0;
    return !desktopPlatform || nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        if (hasArgument(argc, argv, "/?") || hasArgument(argc, argv, "/help")) {
            for (const QString& line : CommandLineHelpLines())
                std::printf("%s\n", line.toLocal8Bit().constData());
            return 0;
        }
        std::fprintf(stderr, "quorvman: no display to show the console on (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set); start it in a desktop session, or use "
                             "quorvtool check and quorvtool upgrade\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanes"));
    QApplication::setWindowIcon(applicationIcon());
    orveld::InstallFocusStyle();
    // Link labels show outside text: a long one keeps the window alive while it is tokenized.
    orveld::THyperParse::SetYieldHook([] { QCoreApplication::processEvents(); });
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    TMainForm form(arguments);
    // A signal closes the window as the user would: transfers end, their partial
    // downloads are deleted, a setup already started runs on.
    const orveld::ExitSignals exitSignals([&form](int) {
        form.close();
        QCoreApplication::quit();
    });
    if (form.ShowAtStart())
        form.show();
    const int code = QApplication::exec();
    return exitSignals.ExitCode(code);
}
