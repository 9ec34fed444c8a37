// Qivlog: the cleanup report viewer ("Qiv Reports").
//
//   qivlog [FOLDER]                 shows the report of FOLDER (or the remembered one)
//   qivlog --raise and/or --refresh asks the viewer already running for this user to
//                                   come to the front and/or reload, then ends; with
//                                   none running, starts as usual
//   qivlog [--page N] --export FILE [FOLDER]
//                                   writes the report to FILE (.pdf, .png, .csv), no
//                                   window; N chooses the one page of a PDF or PNG

#include "DisplayCheck.h"
#include "FocusStyle.h"
#include "HistoryChart.h"
#include "HistoryFolders.h"
#include "HyperParse.h"
#include "NativePath.h"
#include "ReportExport.h"
#include "ReportForm.h"
#include "ReportRequest.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace orveld::reports;

namespace {

const char Usage[] = "usage: qivlog [FOLDER | FILE.qiv]\n"
                     "       qivlog [--raise] [--refresh]\n"
                     "       qivlog [--page N] --export FILE.pdf|FILE.png|FILE.csv [FOLDER]\n";

} // namespace

int main(int argc, char** argv) {
    bool raise = false, refresh = false, exporting = false;
    QString exportFile;
    std::optional<std::string> exportFolder;
    std::optional<int> exportPage;
    std::string firstParam;
    bool haveFirst = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            // Not a folder of that name: what a user typing it wants is the usage.
            std::fputs(Usage, stdout);
            return 0;
        } else if (std::strcmp(a, "--raise") == 0) {
            raise = true;
        } else if (std::strcmp(a, "--refresh") == 0) {
            refresh = true;
        } else if (std::strcmp(a, "--page") == 0) {
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || *end || n < 1 || n > 1000000000) {
                std::fprintf(stderr, "usage: qivlog [--page N] --export FILE [FOLDER]\n");
                return 2;
            }
            exportPage = static_cast<int>(n);
            ++i;
        } else if (std::strcmp(a, "--export") == 0) {
            if (i + 1 >= argc || (i + 3 < argc)) {
                std::fprintf(stderr, "usage: qivlog [--page N] --export FILE [FOLDER]\n");
                return 2;
            }
            exporting = true;
            exportFile = pathText(argv[i + 1]);
            if (i + 2 < argc)
                exportFolder = std::string(argv[i + 2]);
            break;
        } else if (!haveFirst) {
            firstParam = a;
            haveFirst = true;
        }
    }

    if (exporting && !ExportDrawsChart(exportFile)) {
        // A table needs no application: its export ends before one would have started.
        // The messages follow the user's locale, as under an application.
        std::setlocale(LC_ALL, "");
        QCoreApplication::setApplicationName(QStringLiteral("Qiv Reports"));
        QTextStream err(stderr);
        return ExportReport(exportFile, exportFolder, ReportEnvironment::current(), err, exportPage);
    }
    // An export draws without a screen.
    if (exporting && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (!exporting && !orveld::DisplayAvailable()) {
        std::fputs("qivlog: no display to show the report on (neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set); start it in a desktop session, or write the report with qivlog --export FILE\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qiv Reports"));
    // An export shows nothing: it needs neither icons nor styles, and starts faster without.
    if (exporting) {
        QTextStream err(stderr);
        return ExportReport(exportFile, exportFolder, ReportEnvironment::current(), err, exportPage);
    }
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(THistoryChart::Icon(size));
    QApplication::setWindowIcon(icon); // the update dialogs show it too
    orveld::InstallFocusStyle();
    // Link labels show outside text: a long one keeps the window alive while it is tokenized.
    orveld::THyperParse::SetYieldHook([] { QCoreApplication::processEvents(); });

    if ((raise || refresh) && sendReportRequest(raise ? 1 : 0, refresh ? 1 : 0))
        return 0;

    TReportForm form(firstParam, ReportEnvironment::current());
    ReportRequestServer server(&form);
    server.listen();
    form.show();
    return QApplication::exec();
}
