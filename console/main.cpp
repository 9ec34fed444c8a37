// Quorvman, the update manager console.

#include "ConsoleHelp.h"
#include "ConsoleImages.h"
#include "DisplayCheck.h"
#include "ExitSignals.h"
#include "FocusStyle.h"
#include "HyperParse.h"
#include "ManagerDlg.h"

#include <QApplication>

#include <cstdio>
#include <strings.h>

namespace {

bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (::strcasecmp(argv[i], name) == 0)
            return true;
    return false;
}

void printSwitches() {
    for (const QString& line : CommandLineHelpLines())
        std::printf("%s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    // The conventions of other programs: the switches on the terminal, with or without a display.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        printSwitches();
        return 0;
    }
    if (!orveld::DisplayAvailable()) {
        if (hasArgument(argc, argv, "/?") || hasArgument(argc, argv, "/help")) {
            printSwitches();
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
    const auto exitSignals = form.EndOnExitSignals();
    if (form.ShowAtStart())
        form.show();
    const int code = QApplication::exec();
    return exitSignals->ExitCode(code);
}
