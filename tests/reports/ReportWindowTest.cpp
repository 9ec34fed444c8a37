/*
 * Drives the report window through whole loads and user actions, against real history files in a
 * test folder. The fixture builds a TReportForm with a fixed environment and a scripted dialog
 * service. That service records message boxes, file and print dialogs and opened addresses instead
 * of showing them, and answers from queued answers. A test opens and shows the form, then waits in
 * the event loop until the second status panel shows "Folder: " again, which marks the end of a
 * load. Hooks chained onto the history's progress and status callbacks record what the window
 * showed meanwhile. The checks read status texts, chart pages, zoom and colours, recorded dialogs,
 * printed and exported files and the registry.
 */
#include "ReportForm.h"

#include "DialogService.h"
#include "HistoryFile.h"
#include "NativePath.h"
#include "ReportRequest.h"
#include "ReportSettings.h"
#include "UserRegistry.h"

#include "TestSupport.h"

#include <QAbstractSeries>
#include <QAccessible>
#include <QChart>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

using namespace orveld;
using namespace orveld::reports;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// Builds a [History] section with one MB and one DT key per entry, named by entryKey from the
// entry's index, followed by Count. The pair's first value is the DT day number. The second is the
// MB text exactly as written, so "1#5" or "1,5" reach the parser unchanged.
std::string historyText(const std::vector<std::pair<int, const char*>>& entries) {
    std::string text = "[History]\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += entryKey(static_cast<int>(i), "MB") + "=" + entries[i].second + "\n" +
                entryKey(static_cast<int>(i), "DT") + "=" + std::to_string(entries[i].first) + "\n";
    return text + "Count=" + std::to_string(entries.size()) + "\n";
}

class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes number and date formats, so totals read "4.5 MB" and dates use the US short form
        // whatever the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder = testDir() + "/reports";
        std::filesystem::create_directories(folder);
        env.ProgramPath = testDir() + "/bin/qivlog";
        env.ComputerName = "OFFICE7";
        // The print dialog prints into printToPdf when that is set, else it is cancelled.
        dialogs.onDialog = [this](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            EXPECT_TRUE(print) << dialog.windowTitle().toStdString();
            // Any dialog other than the print dialog is flagged. Without printToPdf the print is
            // cancelled, which lets tests reach the dialog without printing.
            if (!print || !printToPdf)
                return int(QDialog::Rejected);
            // The dialog must work on the form's own printer, so settings made through Printer()
            // reach the print.
            EXPECT_EQ(print->printer(), &form->Printer());
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(*printToPdf);
            return int(QDialog::Accepted);
        };
    }
    void TearDown() override {
        // The form is destroyed while ReportFolder still names its folder. Clearing the shared
        // ReportFolder afterwards keeps one test's folder out of the next.
        form.reset();
        ReportFolder.clear();
    }

    TReportForm& open(const std::string& firstParam) {
        form = std::make_unique<TReportForm>(firstParam, env);
        // Count the loads and see the status bar at every progress report.
        auto previous = form->HistoryForm().OnUpdateStatus;
        form->HistoryForm().OnUpdateStatus = [this, previous] {
            ++loads;
            previous();
        };
        return *form;
    }
    void showAndLoad() {
        // The load is only pending after show(). The progress hook installed next still sees every
        // report, as the three records in StatusTextsThroughALoad show.
        form->show();
        chainProgress();
        waitIdle();
    }
    void chainProgress() {
        auto& history = form->HistoryForm().History;
        auto windowHandler = history.OnLoadProgress;
        // The window's handler runs first, so the panels and progress bar already show the new
        // state when they are recorded.
        history.OnLoadProgress = [this, windowHandler](THistory& s, const std::string& f, int a, int b, int c,
                                                       int d) {
            windowHandler(s, f, a, b, c, d);
            duringLoad.push_back(form->Panel0->text() + QLatin1Char('|') + form->Panel1->text());
            progressVisible.push_back(form->ProgressBar1->isVisible());
            progressValues.push_back(form->ProgressBar1->value());
        };
    }
    void waitIdle() {
        // "Searching..." and "Parsing ..." come before a load ends with "Folder: ". The wait gives
        // up after five seconds and reports the text found.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return form->Panel1->text().startsWith(QStringLiteral("Folder: ")); }, 5000))
            << form->Panel1->text().toStdString();
    }
    // The idle text for the fixture folder. A file that failed adds " (not read: ...)" after it.
    QString folderText() const { return QStringLiteral("Folder: ") + pathText(folder); }
    // The texts of the error boxes shown so far, each checked to be the
    // application's standard error display.
    QStringList errors() const {
        QStringList texts;
        // requests() holds every message box, including the About box, so this fits tests where
        // only errors appear.
        for (const MessageRequest& box : dialogs.requests()) {
            EXPECT_EQ(box.parent, form.get());
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.caption, QApplication::applicationName());
            EXPECT_EQ(box.buttons, QMessageBox::Ok);
            EXPECT_EQ(box.textFormat, Qt::PlainText);
            texts << box.text;
        }
        return texts;
    }
    // Counts every dialog given to onDialog. In these tests that is only the print dialog.
    int printDialogs() const { return int(dialogs.dialogs().size()); }

    std::string folder;
    ReportEnvironment env;
    ScriptedDialogService dialogs;
    // When set, the print dialog prints into this PDF path. When empty, the dialog is cancelled.
    std::optional<QString> printToPdf;
    std::unique_ptr<TReportForm> form;
    // Raised once per load by the status hook that open() installs.
    int loads = 0;
    QStringList duringLoad;
    std::vector<bool> progressVisible;
    std::vector<int> progressValues;
};

TEST_F(ReportWindow, StatusTextsThroughALoad) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "1#5"}, {45001, "2"}}));
    writeFile(folder + "/pc-B.qiv", historyText({{45001, "1"}}));
    // Read before the pc- files by name order. It has no History section, so it is neither counted
    // nor charted.
    writeFile(folder + "/a-settings.qiv", "[Settings]\nx=1\n"); // no history, read first
    open(folder);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Qivara (Qiv) Log Report"));
    EXPECT_EQ(form->HistoryForm().Chart1->Title(), QStringLiteral("..."));
    form->show();
    // Right after show() the load has not run yet: the window already says it is searching and
    // counts as busy.
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    EXPECT_TRUE(form->IsBusy());
    chainProgress();
    waitIdle();

    const QString a = QStringLiteral("|Parsing ") + pathText(folder) + QStringLiteral("/pc-A.qiv...");
    const QString b = QStringLiteral("|Parsing ") + pathText(folder) + QStringLiteral("/pc-B.qiv...");
    // pc-A's two entries give two reports and pc-B's one gives one. The panel names the file being
    // parsed.
    EXPECT_EQ(duringLoad, (QStringList{a, a, b}));
    EXPECT_EQ(progressVisible, (std::vector<bool>{true, true, true}));
    // The file without history moved FileIndex on: pc-B's 2 stops at the maximum 1.
    EXPECT_EQ(progressValues, (std::vector<int>{1, 1, 1}));
    // Only the two files with history count. The leading blank belongs to the panel text.
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 2"));
    EXPECT_EQ(form->Panel1->text(), folderText());
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_EQ(form->ProgressBar1->maximum(), 1);
    EXPECT_EQ(form->HistoryForm().Chart1->Title(),
              QStringLiteral("Amount of disk space (in MB) freed on specific dates (Total: 4.5 MB)"));
    // Day 45000 holds 1.5 ("1#5" read as 1.5). Day 45001 holds 2 from pc-A plus 1 from pc-B,
    // making 3. The total is 4.5.
    EXPECT_EQ(form->HistoryForm().Chart1->visibleValues(), (QList<double>{1.5, 3}));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ReportWindow, EmptyFolder) {
    open(folder);
    showAndLoad();
    // No files give no bars and a total of 0.0 MB.
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 0"));
    EXPECT_EQ(form->Panel1->text(), folderText());
    EXPECT_TRUE(form->HistoryForm().Chart1->visibleValues().isEmpty());
    EXPECT_EQ(form->HistoryForm().Chart1->Title(),
              QStringLiteral("Amount of disk space (in MB) freed on specific dates (Total: 0.0 MB)"));
}

TEST_F(ReportWindow, F5TwiceStartsOneLoad) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "1"}}));
    open(folder);
    showAndLoad();
    ASSERT_EQ(loads, 1);
    form->activateWindow();
    // F5 reaches the window's shortcut only while the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    // A second F5 while the refresh is pending starts nothing more.
    QTest::keyClick(form.get(), Qt::Key_F5);
    waitIdle();
    EXPECT_FALSE(form->Timer1->isActive()) << "no second load waits to begin";
    // The first load plus one refresh.
    EXPECT_EQ(loads, 2);
}

TEST_F(ReportWindow, ProgressBarStaysInThePanel) {
    open(folder);
    showAndLoad();
    // At every size the bar keeps its place and width inside the status bar. Only its height
    // follows the bar.
    for (const QSize size : {QSize(608, 475), QSize(900, 300), QSize(300, 600)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        const QRect g = form->ProgressBar1->geometry();
        EXPECT_EQ(form->ProgressBar1->parentWidget(), form->StatusBar1);
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.width(), 94);
        EXPECT_EQ(g.top(), 1);
        EXPECT_EQ(g.height(), form->StatusBar1->height() - 2);
    }
    EXPECT_EQ(form->StatusBar1->height(), 19);
    EXPECT_EQ(form->Panel0->width(), 100);
}

TEST_F(ReportWindow, ShowsTheLastPage) {
    std::vector<std::pair<int, const char*>> days;
    // Thirty-one days of 2 MB each.
    for (int d = 0; d < 31; ++d)
        days.emplace_back(45000 + d, "2");
    writeFile(folder + "/pc-A.qiv", historyText(days));
    open(folder);
    showAndLoad();
    THistoryChart& chart = *form->HistoryForm().Chart1;
    // 31 days at 30 per page make 2 pages. The window opens on the last page, which holds only day
    // 45030.
    EXPECT_EQ(chart.PageCount(), 2);
    EXPECT_EQ(chart.Page(), 2);
    EXPECT_EQ(chart.visibleValues(), (QList<double>{2}));
    // The single bar keeps the width of a 30-bar page instead of filling the plot.
    EXPECT_EQ(chart.barSlots(), 30); // drawn at the width of a full page
    // The first category is day number 45030, counted from the QDate base used here and written in
    // the locale's short form.
    EXPECT_EQ(chart.categories().first(),
              QLocale().toString(QDate(1899, 12, 30).addDays(45030), QLocale::ShortFormat));
    chart.SetPage(1);
    EXPECT_EQ(chart.visibleValues().size(), 30);
    // A page past the last lands on page 2, the last page.
    chart.SetPage(7);
    EXPECT_EQ(chart.Page(), 2);
}

TEST_F(ReportWindow, BadFileIsNamedAndTheWindowStaysUsable) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "3"}}));
    // "1,5" is rejected, so all of pc-B is left out, including its valid 100.
    writeFile(folder + "/pc-B.qiv", historyText({{45000, "100"}, {45001, "1,5"}}));
    writeFile(folder + "/pc-C.qiv", historyText({{45002, "4"}}));
    open(folder);
    showAndLoad();
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 2"));
    // The failed file is named after the folder, and the load still finishes.
    EXPECT_EQ(form->Panel1->text(), folderText() + QStringLiteral(" (not read: pc-B.qiv)"));
    EXPECT_FALSE(form->IsBusy());
    const QStringList shown = errors();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(pathText(folder + "/pc-B.qiv") +
                                  QStringLiteral(": '1,5' is not a valid floating point value")))
        << shown[0].toStdString();
    // Only pc-A and pc-C count: 3 + 4 = 7.0 MB.
    EXPECT_EQ(form->HistoryForm().Chart1->visibleValues(), (QList<double>{3, 4}));
    EXPECT_EQ(form->HistoryForm().Chart1->Title(),
              QStringLiteral("Amount of disk space (in MB) freed on specific dates (Total: 7.0 MB)"));

    writeFile(folder + "/pc-B.qiv", historyText({{45001, "1#5"}}));
    // The rewritten pc-B is read on refresh: day 45001 gets 1.5 between the other two days.
    form->Refresh1Click();
    waitIdle();
    EXPECT_EQ(form->Panel1->text(), folderText());
    EXPECT_EQ(form->HistoryForm().Chart1->visibleValues(), (QList<double>{3, 1.5, 4}));
}

TEST_F(ReportWindow, UnreadableFileWithDotsInItsNameDoesNotKeepTheWindowBusy) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "3"}}));
    // The name holds dots, and "x" cannot be read as a number.
    writeFile(folder + "/pc-B...qiv", historyText({{45001, "x"}}));
    open(folder);
    showAndLoad();
    EXPECT_EQ(form->Panel1->text(), folderText() + QStringLiteral(" (not read: pc-B...qiv)"));
    // The panel text contains "..." here, yet the window is not busy: the busy state does not come
    // from the texts.
    EXPECT_FALSE(form->IsBusy());

    form->Print1Click(); // reaches the print dialog, which is cancelled
    EXPECT_EQ(printDialogs(), 1);
    form->Refresh1Click();
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    waitIdle();
    EXPECT_EQ(loads, 2);
}

TEST_F(ReportWindow, PrintWithoutPrinterAndIntoAFile) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "3"}}));
    open(folder);
    showAndLoad();
    THistoryChart& chart = *form->HistoryForm().Chart1;

    // Only where no print dialog can be shown at all.
    dialogs.hasPrintDialog = false;
    // With no print dialog available, an error box appears and no dialog is shown.
    form->Print1Click();
    EXPECT_EQ(errors(), QStringList{QStringLiteral("No printer is available.")});
    EXPECT_EQ(printDialogs(), 0);

    // No printer is configured here; the print dialog still prints into a file.
    dialogs.hasPrintDialog = true;
    // A cancelled print dialog shows no error and leaves the status text as it was.
    form->Print1Click();           // print dialog cancelled
    EXPECT_EQ(errors().size(), 1); // nothing more
    EXPECT_EQ(printDialogs(), 1);
    EXPECT_EQ(dialogs.dialogs()[0], QStringLiteral("Print"));
    EXPECT_EQ(form->Panel1->text(), folderText());

    const QString pdf = pathText(testDir() + "/out.pdf");
    printToPdf = pdf;
    // The printer is set to portrait before printing. The PDF is checked below to be landscape,
    // and portrait must be back afterwards.
    form->Printer().setPageOrientation(QPageLayout::Portrait);
    form->Print1Click();
    if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(testDir() + "/out.pdf", std::string(dir) + "/print.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(form->Panel1->text(), folderText());
    // The chart's foot text and colour are back at their defaults after printing.
    EXPECT_EQ(chart.FootText(), THistoryChart::DefaultFoot);
    EXPECT_EQ(chart.FootColor(), THistoryChart::DefaultFootColor);
    EXPECT_EQ(form->Printer().pageLayout().orientation(), QPageLayout::Portrait); // restored

    QProcess text;
    // pdftotext and pdfinfo are outside tools that must be installed for this test.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The printed page has a header line with the printing time.
    EXPECT_TRUE(printed.contains(QStringLiteral("QIV Log Report, Printed: "))) << printed.toStdString();
    // The panel's own leading blank makes two blanks before "Files".
    EXPECT_TRUE(printed.contains(
        QRegularExpression(QStringLiteral(",\\s+Files: 1, ") + QRegularExpression::escape(folderText()))))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("(Total: 3.0 MB)"))) << printed.toStdString();

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(20000));
    const QString pages = QString::fromUtf8(info.readAllStandardOutput());
    // The report fits on exactly one page.
    EXPECT_TRUE(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n")))) << pages.toStdString();
    // Landscape: wider than high.
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(pages);
    ASSERT_TRUE(size.hasMatch());
    // Page width greater than height means landscape.
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());

    // A file that cannot be written is named, with the reason.
    printToPdf = pathText(testDir() + "/no/such/out.pdf");
    // The folder does not exist, so writing fails. The error names the file and the system's
    // reason.
    form->Print1Click();
    EXPECT_EQ(errors(),
              (QStringList{QStringLiteral("No printer is available."),
                           QStringLiteral("Cannot write %1: No such file or directory").arg(*printToPdf)}));
    EXPECT_EQ(form->Panel1->text(), folderText());
    // Printing does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(testDir() + "/no"));
}

TEST_F(ReportWindow, BusyWhileALoadRunsWhateverTheTextsSay) {
    // "..." in the folder's own name is not a state.
    folder = testDir() + "/Backups.../r";
    // Two entries in the one file give two progress reports.
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "1"}, {45001, "2"}}));
    open(folder);
    form->show();
    std::vector<bool> busy;
    // This handler replaces the window's own, so the panels are not updated. It records the busy
    // state and asks for a refresh and a print in the middle of the load.
    form->HistoryForm().History.OnLoadProgress = [this, &busy](THistory&, const std::string&, int, int, int,
                                                               int) {
        busy.push_back(form->IsBusy());
        form->Refresh1Click();
        form->Print1Click();
    };
    waitIdle();
    EXPECT_EQ(busy, (std::vector<bool>{true, true}));
    // A print asked for during a load shows no dialog.
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_FALSE(form->Timer1->isActive()) << "a refresh asked for during the load waits for nothing";
    // The refresh asked for during the load starts no second load.
    EXPECT_EQ(loads, 1);

    form->HistoryForm().History.OnLoadProgress = nullptr;
    // Busy ends with the load, once nothing holds it.
    EXPECT_FALSE(form->IsBusy());
    form->Print1Click(); // reaches the print dialog, which is cancelled
    EXPECT_EQ(printDialogs(), 1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    waitIdle();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(form->Panel1->text(), folderText());
}

TEST_F(ReportWindow, OpenAnotherFolderAndRememberIt) {
    const std::string other = testDir() + "/other";
    writeFile(other + "/pc-X.qiv", historyText({{45000, "8"}}));
    open(folder);
    showAndLoad();

    // No file answer is queued, so the folder dialog returns as cancelled.
    form->Open1Click(); // cancelled
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const FileDialogRequest& browser = dialogs.fileRequests()[0];
    // The file dialog is asked for a folder, not a file.
    EXPECT_TRUE(browser.folder);
    EXPECT_EQ(browser.directory, pathText(folder)); // opens at the current folder
    EXPECT_EQ(browser.title, QStringLiteral("Current folder:"));
    EXPECT_EQ(browser.parent, form.get());
    // Cancelling keeps the current folder.
    EXPECT_EQ(ReportFolder, folder);

    // The next file dialog returns this queued path as if the user chose it.
    dialogs.addFileAnswer(pathText(other));
    form->Open1Click();
    waitIdle();
    EXPECT_EQ(ReportFolder, other);
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 1"));
    // The chosen folder is in the registry once the form is destroyed.
    form.reset();
    UserRegistry reg(testsupport::registryPath());
    EXPECT_EQ(reg.readString(QivKey, ReportDirValue), other);
}

TEST_F(ReportWindow, CommandLineFolderIsNotRemembered) {
    {
        UserRegistry reg(testsupport::registryPath());
        reg.writeString(QivKey, ReportDirValue, "/earlier");
    }
    open(folder);
    showAndLoad();
    // The folder was the command-line argument, so destroying the form keeps the earlier stored
    // value.
    form.reset();
    UserRegistry reg(testsupport::registryPath());
    EXPECT_EQ(reg.readString(QivKey, ReportDirValue), "/earlier");
}

TEST_F(ReportWindow, MigrationOnFirstShowWinsOverTheStore) {
    {
        UserRegistry reg(testsupport::registryPath());
        // The store names the fixture folder, while a shared history file waits to be migrated.
        reg.writeString(QivKey, ReportDirValue, folder);
    }
    writeFile(testDir() + "/shared-data/Qiv/pc-OFFICE7.qiv", historyText({{45000, "5"}}));
    open("");
    // Before show(), the stored folder is the current one.
    EXPECT_EQ(ReportFolder, folder);
    showAndLoad();
    // The first show migrates the shared file and switches to the user data folder, the migrated
    // file's new home.
    EXPECT_EQ(ReportFolder, testDir() + "/data/Qiv");
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 1"));
    EXPECT_FALSE(std::filesystem::exists(testDir() + "/shared-data/Qiv"));
}

TEST_F(ReportWindow, ReportRequests) {
    open(folder);
    showAndLoad();
    ASSERT_EQ(loads, 1);

    form->showMinimized();
    QCoreApplication::processEvents();
    // (1, 0) restores the window without reloading.
    form->WMReportRequest(1, 0);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->Panel1->text(), folderText()); // no reload

    // (0, 1) reloads.
    form->WMReportRequest(0, 1);
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    waitIdle();
    EXPECT_EQ(loads, 2);
    // Any other pair changes nothing.
    form->WMReportRequest(2, 2); // other values do nothing
    EXPECT_EQ(form->Panel1->text(), folderText());

    // Through the socket, as a second start of the program sends it.
    ReportRequestServer server(form.get());
    ASSERT_TRUE(server.listen());
    ReportRequestServer second(form.get());
    // Only one server per user can listen, so the second one fails.
    EXPECT_FALSE(second.listen()); // one viewer answers per user
    form->showMinimized();
    // The program started with --raise --refresh passes both requests to this form through the
    // socket and exits with 0.
    const auto result = testsupport::runProcess({QIVLOG_PATH, "--raise", "--refresh"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The third load is the refresh sent over the socket.
    ASSERT_TRUE(QTest::qWaitFor([this] { return loads == 3; }, 5000));
    EXPECT_FALSE(form->isMinimized());
}

// Two viewers of one user; the first one ends: the second one answers from then on.
TEST_F(ReportWindow, SecondViewerAnswersWhenTheFirstEnds) {
    // Each process is killed and waited for on destruction, so a failed assertion leaves no viewer
    // running.
    struct Viewer : QProcess {
        ~Viewer() override {
            kill();
            waitForFinished(20000);
        }
    };
    // Sends (0, 0), a pair that neither raises nor reloads, every so often for up to 20 s, until
    // some viewer answers.
    const auto answered = [] { return QTest::qWaitFor([] { return sendReportRequest(0, 0, 500); }, 20000); };
    Viewer first, second;
    first.start(QStringLiteral(QIVLOG_PATH), {pathText(folder)});
    ASSERT_TRUE(answered());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Debug output for the second viewer shows its takeover messages on its standard error.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orveld.reports.debug=true"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QIVLOG_PATH), {pathText(folder)});
    QByteArray log;
    // Adds each read of the second viewer's standard error to `log` until the text appears or 20 s
    // pass.
    const auto logged = [&](const char* text) {
        return QTest::qWaitFor(
            [&] {
                log += second.readAllStandardError();
                return log.contains(text);
            },
            20000);
    };
    // While the first viewer answers, the second one waits to take over.
    ASSERT_TRUE(logged("takes over when it ends")) << log.toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    ASSERT_TRUE(answered());
    Viewer raise;
    // A --raise start must hand its request to the second viewer and exit with 0, rather than open
    // a window of its own.
    raise.start(QStringLiteral(QIVLOG_PATH), {QStringLiteral("--raise")});
    ASSERT_TRUE(raise.waitForFinished(20000)) << "a new window opened instead";
    EXPECT_EQ(raise.exitCode(), 0);
    EXPECT_TRUE(logged("took over")) << log.toStdString();
}

TEST_F(ReportWindow, RaiseRestoresAMaximizedWindowMaximized) {
    open(folder);
    showAndLoad();
    form->showMaximized();
    // Maximized, then minimized, so the raise must bring back the maximized state.
    form->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isMinimized());
    form->WMReportRequest(1, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isMaximized()); // back as it was before it was minimized
}

TEST_F(ReportWindow, AboutAndWebPage) {
    open(folder);
    showAndLoad();
    form->About1Click();
    ASSERT_EQ(dialogs.requests().size(), 1u);
    const MessageRequest& about = dialogs.requests()[0];
    EXPECT_EQ(about.caption, QStringLiteral("About"));
    EXPECT_EQ(about.text, QStringLiteral("Qivara (Qiv) Log Report"));
    EXPECT_EQ(about.informativeText, TReportForm::aboutText());
    EXPECT_EQ(about.buttons, QMessageBox::Ok);
    EXPECT_EQ(about.icon, QMessageBox::Information);

    // With no WebPage value stored, a built-in address is opened; it is only checked to be a valid
    // URL.
    form->WebPage1Click();
    {
        UserRegistry reg(testsupport::registryPath());
        // A stored WebPage value is used from the next click on.
        reg.writeString(QivKey, "WebPage", "https://example.test/qiv");
    }
    form->WebPage1Click();
    ASSERT_EQ(dialogs.openedUrls().size(), 2u);
    EXPECT_TRUE(dialogs.openedUrls()[0].isValid());
    EXPECT_EQ(dialogs.openedUrls()[1], QUrl(QStringLiteral("https://example.test/qiv")));
    EXPECT_EQ(dialogs.requests().size(), 1u) << "an address that opens needs no message";

    // No browser: the address shows in a message, where it can be copied.
    dialogs.openResult = false;
    // Opening fails, so the address is shown instead.
    form->WebPage1Click();
    ASSERT_EQ(dialogs.requests().size(), 2u);
    const MessageRequest& address = dialogs.requests()[1];
    EXPECT_EQ(address.text, QStringLiteral("No web browser could be started. The address is:"));
    EXPECT_EQ(address.informativeText, QStringLiteral("https://example.test/qiv"));
    // Selectable text lets the address be copied from the message.
    EXPECT_TRUE(address.selectableText);
    EXPECT_EQ(address.parent, form.get());
}

TEST_F(ReportWindow, MenusAndShortcuts) {
    open(folder);
    struct Case {
        QAction* action;
        const char* text;
        QKeySequence keys;
    };
    // "&" marks the menu key. An empty QKeySequence means no shortcut.
    const Case cases[] = {
        {form->OpenAction, "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {form->ExportAction, "&Export...", QKeySequence()},
        {form->ExitAction, "E&xit", QKeySequence()},
        {form->PrintAction, "&Print...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {form->RefreshAction, "&Refresh", QKeySequence(Qt::Key_F5)},
        {form->WebPageAction, "&Web Page...", QKeySequence()},
        {form->AboutAction, "&About", QKeySequence(Qt::Key_F1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(c.action->shortcut(), c.keys);
    }
}

} // namespace

namespace {

// Counts pixels of the bar colour; saves the picture when ORVELD_SCREENSHOT_DIR is set.
int barPixels(QWidget& window, const char* name) {
    // grab() draws the widget into a pixmap, so the window must be laid out but need not be on
    // screen.
    const QImage image = window.grab().toImage();
    if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    int n = 0;
    // Only pixels exactly in the series colour count, so blended edge pixels are left out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == THistoryChart::SeriesColor)
                ++n;
    return n;
}

TEST_F(ReportWindow, DrawsTheBars) {
    std::vector<std::pair<int, const char*>> a, b;
    for (int d = 0; d < 75; ++d) {
        // Every third day, starting with day 0, shows 1900 MB, the others 120.5 MB. pc-LAB2 adds
        // 310 MB on odd days.
        a.emplace_back(46000 + d, d % 3 ? "120#5" : "1900");
        if (d % 2)
            b.emplace_back(46000 + d, "310");
    }
    writeFile(folder + "/pc-OFFICE7.qiv", historyText(a));
    writeFile(folder + "/pc-LAB2.qiv", historyText(b));
    open(folder);
    showAndLoad();
    EXPECT_GT(barPixels(*form, "report-months.png"), 2000);
    // 75 days at 30 per page make 3 pages, and the last one is shown.
    EXPECT_EQ(form->HistoryForm().Chart1->Page(), 3);

    // Setting the shared ReportFolder directly makes the next refresh read this folder.
    ReportFolder = testDir() + "/empty";
    std::filesystem::create_directories(ReportFolder);
    form->Refresh1Click();
    waitIdle();
    // An empty folder paints no bar pixels at all.
    EXPECT_EQ(barPixels(*form, "report-empty.png"), 0);
}

} // namespace

namespace {

TEST_F(ReportWindow, ZoomByLeftDragAndScrollByRightDrag) {
    std::vector<std::pair<int, const char*>> days;
    for (int d = 0; d < 30; ++d)
        days.emplace_back(45000 + d, "5");
    writeFile(folder + "/pc-A.qiv", historyText(days));
    open(folder);
    showAndLoad();
    THistoryChart& chart = *form->HistoryForm().Chart1;
    QAbstractSeries* series = chart.chart()->series().first();
    // The scene x of category 0, used to see the view move.
    const auto firstBarX = [&] { return chart.chart()->mapToPosition(QPointF(0, 0), series).x(); };
    const QRectF plot = chart.chart()->plotArea();
    // The drag starts 20 px inside the plot's top-left corner and ends at its centre.
    const QPoint left = chart.mapFromScene(plot.topLeft() + QPointF(20, 20));
    const QPoint right = chart.mapFromScene(plot.center());
    const double before = firstBarX();

    // A left drag from left to right zooms into the dragged box.
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, left);
    QTest::mouseMove(chart.viewport(), right);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, right);
    EXPECT_TRUE(chart.isZoomed());
    barPixels(*form, "report-zoomed.png");
    const double zoomed = firstBarX();
    EXPECT_NE(zoomed, before);

    // Right drag: sideways only.
    const double y0 = chart.chart()->mapToPosition(QPointF(0, 5), series).y();
    QTest::mousePress(chart.viewport(), Qt::RightButton, {}, right);
    QTest::mouseMove(chart.viewport(), right + QPoint(40, 30));
    QTest::mouseRelease(chart.viewport(), Qt::RightButton, {}, right + QPoint(40, 30));
    // A right drag moving 40 px right and 30 px down shifts the bars 40 px sideways, within 1 px,
    // and the y scale stays put.
    EXPECT_NEAR(firstBarX() - zoomed, 40, 1);
    EXPECT_DOUBLE_EQ(chart.chart()->mapToPosition(QPointF(0, 5), series).y(), y0);

    // Dragging leftwards undoes the zoom.
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, right);
    QTest::mouseMove(chart.viewport(), left);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, left);
    // A left drag from right to left ends the zoom, and the first bar returns to its old place
    // within 1 px.
    EXPECT_FALSE(chart.isZoomed());
    EXPECT_NEAR(firstBarX(), before, 1);
}

} // namespace

namespace {

TEST_F(ReportWindow, FailedLoadLeavesTheBusyState) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "1"}}));
    open(folder);
    form->show();
    // Any failure inside a load, here one from the progress report.
    form->HistoryForm().History.OnLoadProgress = [](THistory&, const std::string&, int, int, int, int) {
        // Fails on the first progress report, in the middle of the load.
        throw std::runtime_error("disk gone");
    };
    waitIdle();
    // The exception's text is shown as the one error box.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("disk gone")});
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    // A failed load still hides the progress bar and leaves the busy state.
    EXPECT_FALSE(form->IsBusy());

    form->HistoryForm().History.OnLoadProgress = nullptr;
    form->Refresh1Click();
    // The next refresh starts normally and reads the file.
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("Searching..."));
    waitIdle();
    EXPECT_EQ(form->Panel0->text(), QStringLiteral(" Files: 1"));
}

} // namespace

namespace {

TEST(HistoryTexts, SeparatorsWithoutAnEightBitFormKeepTheirMeaning) {
    // French groups digits with a narrow no-break space, which Windows-1252 lacks.
    const QLocale before;
    // Both texts are read before the old default is restored, and the restore comes before any
    // check, so a failure leaves no French locale behind.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    THistoryForm form;
    // 1000.5 × 2^30 bytes on one day. The title's total must read 1 000,5 GB.
    form.History.Series1.AddPoint(1000.5 * 1073741824.0, 45000);
    form.UpdateTitle();
    const QString title = form.Chart1->Title();
    const QString mark = form.Chart1->MarkText(1234.4);
    QLocale::setDefault(before);
    // The expected separator is the no-break space U+00A0.
    EXPECT_EQ(title, QStringLiteral(
                         "Amount of disk space (in MB) freed on specific dates (Total: 1\u00A0000,5 GB)"));
    // 1234.4 is shown as the whole number 1 234.
    EXPECT_EQ(mark, QStringLiteral("1\u00A0234"));
}

} // namespace

namespace {

// Every day of a long history can be reached: by scrolling with the right button
// through all of it, and page by page from the keyboard.
TEST_F(ReportWindow, EveryDayCanBeReached) {
    std::vector<std::pair<int, const char*>> days;
    std::vector<std::string> values;
    // Reserving first keeps every c_str() pointer valid. A reallocation during emplace_back would
    // leave the earlier pointers in `days` dangling.
    values.reserve(400);
    for (int d = 0; d < 400; ++d)
        days.emplace_back(45000 + d, values.emplace_back(std::to_string(d + 1)).c_str());
    writeFile(folder + "/pc-A.qiv", historyText(days));
    open(folder);
    showAndLoad();
    THistoryChart& chart = *form->HistoryForm().Chart1;
    // 400 days make 13 full pages of 30 plus 10 days, so 14 pages. The last page starts at day
    // 390, which holds 391.
    ASSERT_EQ(chart.PageCount(), 14);
    EXPECT_EQ(chart.Page(), 14);
    EXPECT_EQ(chart.visibleValues().first(), 391);
    // Layout events still pending are handled, so the plot area below matches the drawn chart.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(); // laid out as on screen

    // Right-drag to the right, again and again: earlier days come into view.
    const QRectF plot = chart.chart()->plotArea();
    // 10 px inside the plot's left and right edges, at mid height.
    const QPoint from = chart.mapFromScene(QPointF(plot.left() + 10, plot.center().y()));
    const QPoint to = chart.mapFromScene(QPointF(plot.right() - 10, plot.center().y()));
    // The move through the midpoint gives the chart an intermediate position, as a real drag
    // would.
    const auto drag = [&](QPoint a, QPoint b) {
        QTest::mousePress(chart.viewport(), Qt::RightButton, {}, a);
        QTest::mouseMove(chart.viewport(), (a + b) / 2);
        QTest::mouseMove(chart.viewport(), b);
        QTest::mouseRelease(chart.viewport(), Qt::RightButton, {}, b);
    };
    std::set<double> seen;
    for (double v : chart.visibleValues())
        seen.insert(v);
    // At most 40 drags, stopping once the first day is in view.
    for (int i = 0; i < 40 && chart.visibleValues().first() != 1; ++i) {
        const double before = chart.visibleValues().first();
        drag(from, to);
        // Each drag must bring earlier days into view.
        ASSERT_LT(chart.visibleValues().first(), before);
        if (i == 0)
            barPixels(*form, "report-scrolled.png");
        for (double v : chart.visibleValues())
            seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 400u); // every day was in view on the way
    EXPECT_EQ(chart.categories().first(),
              QLocale().toString(QDate(1899, 12, 30).addDays(45000), QLocale::ShortFormat));
    // One more drag when already at the start does not move past day 1.
    drag(from, to); // no further than the first day
    EXPECT_EQ(chart.visibleValues().first(), 1);
    EXPECT_EQ(chart.visibleValues().size(), 30);
    // Forty drags the other way must end at day 400 and stop there.
    for (int i = 0; i < 40; ++i)
        drag(to, from);
    EXPECT_EQ(chart.visibleValues().last(), 400); // and no further than the last

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    struct Step {
        Qt::Key key;
        int page;
        double firstValue;
    };
    // Home gives page 1 starting with value 1, PageDown page 2 with 31, End page 14 with 391,
    // PageUp page 13 with 361 (12 × 30 + 1). PageDown on the last page stays there.
    for (const Step s :
         {Step{Qt::Key_Home, 1, 1}, Step{Qt::Key_PageDown, 2, 31}, Step{Qt::Key_End, 14, 391},
          Step{Qt::Key_PageUp, 13, 361}, Step{Qt::Key_PageDown, 14, 391}, Step{Qt::Key_PageDown, 14, 391}}) {
        QTest::keyClick(form.get(), s.key);
        EXPECT_EQ(chart.Page(), s.page);
        ASSERT_FALSE(chart.visibleValues().isEmpty());
        EXPECT_EQ(chart.visibleValues().first(), s.firstValue);
    }
    // Also with the chart itself in focus.
    chart.setFocus();
    // The keys also work when sent to the focused chart instead of the window.
    QTest::keyClick(chart.viewport(), Qt::Key_Home);
    EXPECT_EQ(chart.Page(), 1);
}

// Marks of 1,000 MB and more at the window's first size: none runs into another,
// and all stay inside the chart.
TEST_F(ReportWindow, WideMarksStayLegible) {
    // Values run from base + 777 in steps of 32: 1777 to 2705, and 1000777 to 1001705.
    const struct {
        const char* name;
        int base;
    } cases[] = {{"thousands", 1000}, {"millions", 1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, const char*>> days;
        std::vector<std::string> values;
        values.reserve(30);
        for (int d = 0; d < 30; ++d)
            days.emplace_back(46000 + d, values.emplace_back(std::to_string(c.base + 777 + d * 32)).c_str());
        writeFile(folder + "/pc-A.qiv", historyText(days));
        open(folder);
        showAndLoad();
        QCoreApplication::processEvents();
        THistoryChart& chart = *form->HistoryForm().Chart1;
        barPixels(*form, (std::string("report-marks-") + c.name + ".png").c_str());
        // One rectangle per bar label, in scene coordinates.
        const QList<QRectF> marks = chart.markRects();
        ASSERT_EQ(marks.size(), 30);
        // The visible viewport mapped into the scene, to compare with the label rectangles.
        const QRectF inside = chart.mapToScene(chart.viewport()->rect()).boundingRect();
        for (qsizetype i = 0; i < marks.size(); ++i) {
            EXPECT_TRUE(inside.contains(marks[i])) << i;
            if (i > 0) {
                EXPECT_FALSE(marks[i - 1].intersects(marks[i])) << i;
            }
        }
        // The form is destroyed, so the next case opens a fresh one on the rewritten file.
        form.reset();
    }
}

} // namespace

namespace {

// Relative luminance of a colour: each channel from 0 to 1 is linearised, then weighted. White
// gives 1 and black 0.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio from 1 to 21. Black on white gives (1 + 0.05) / (0 + 0.05) = 21. The test asks
// for at least 4.5.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Only six roles are set; every other role keeps the default palette's colour.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    return p;
}

// Assistive technology reads the chart by name, with a description of the days
// in view that follows the page and the zoom; the keys zoom, scroll and reset.
TEST_F(ReportWindow, ChartIsDescribedAndZoomsAndScrollsByKeyboard) {
    std::vector<std::pair<int, const char*>> days;
    std::vector<std::string> values;
    values.reserve(40);
    for (int d = 0; d < 40; ++d)
        days.emplace_back(45000 + d, values.emplace_back(std::to_string(d == 7 ? 900 : d + 1)).c_str());
    writeFile(folder + "/pc-A.qiv", historyText(days));
    open(folder);
    showAndLoad();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    THistoryChart& chart = *form->HistoryForm().Chart1;
    const auto day = [](int d) {
        return QLocale().toString(QDate(1899, 12, 30).addDays(45000 + d), QLocale::ShortFormat);
    };
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chart);
    ASSERT_TRUE(iface);
    // Assistive technology gets the chart role and the name "Cleanup history".
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Cleanup history"));
    const auto description = [&] { return iface->text(QAccessible::Description).toStdString(); };
    // Page 2 of 2: the last ten days.
    EXPECT_EQ(description(),
              QStringLiteral("%1 to %2, page 2 of 2. Total freed: 1.7 GB. Largest day: %2, 40 MB.")
                  .arg(day(30), day(39))
                  .toStdString());
    // Home shows page 1, where day 7's 900 MB is the largest.
    QTest::keyClick(form.get(), Qt::Key_Home);
    EXPECT_EQ(description(),
              QStringLiteral("%1 to %2, page 1 of 2. Total freed: 1.7 GB. Largest day: %3, 900 MB.")
                  .arg(day(0), day(29), day(7))
                  .toStdString());

    struct Step {
        Qt::Key key;
        double width;
        double firstValue;
        int count;
    };
    // From page 1 (day d shows d + 1 MB): in to 15 days around the middle, to 7,
    // then right, left, out again and back to the page.
    for (const Step s :
         {Step{Qt::Key_Plus, 15, 9, 15}, Step{Qt::Key_Plus, 7, 13, 7}, Step{Qt::Key_Right, 7, 14, 7},
          Step{Qt::Key_Left, 7, 13, 7}, Step{Qt::Key_Minus, 14, 10, 14}, Step{Qt::Key_0, 30, 1, 30}}) {
        SCOPED_TRACE(QKeySequence(s.key).toString().toStdString());
        // On page 1 (values 1 to 30), Plus shows 15 days, 9 to 23, and again 7 days, 13 to 19.
        // Right and Left move by one day. Minus widens to 14 days, 10 to 23, and 0 returns to the
        // full 30-day page.
        QTest::keyClick(form.get(), s.key);
        EXPECT_EQ(chart.viewWidth(), s.width);
        ASSERT_FALSE(chart.visibleValues().isEmpty());
        EXPECT_EQ(chart.visibleValues().first(), s.firstValue);
        EXPECT_EQ(chart.visibleValues().size(), s.count);
        EXPECT_EQ(chart.isZoomed(), s.width != 30);
        const int firstDay = static_cast<int>(chart.visibleValues().first()) - 1;
        // The description must start with the first visible day.
        EXPECT_EQ(description().rfind(day(firstDay).toStdString() + " to ", 0), 0u) << description();
    }
    // "+" as most keyboards give it, with Shift; and on the keypad.
    QTest::keyClick(form.get(), Qt::Key_Plus, Qt::ShiftModifier);
    // Shift+Plus zooms from 30 to 15 days. The keypad Minus then goes back to 30.
    EXPECT_EQ(chart.viewWidth(), 15);
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(chart.viewWidth(), 30);
    // With the chart itself in focus the arrows scroll it too.
    chart.setFocus();
    // Zooms in first, so the view has room to scroll right.
    QTest::keyClick(form.get(), Qt::Key_Plus, Qt::KeypadModifier);
    const double first = chart.visibleValues().first();
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_GT(chart.visibleValues().first(), first);
}

// Under a dark palette the window's chart stays readable; what leaves the
// program is the light report without the mouse hint.
TEST_F(ReportWindow, DarkPaletteOnScreenLightReportOnPaper) {
    writeFile(folder + "/pc-A.qiv", historyText({{45000, "300"}, {45001, "1200"}}));
    // The application palette is restored after both runs.
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The light run uses the palette the test started with.
        QApplication::setPalette(dark ? darkPalette() : before);
        open(folder);
        showAndLoad();
        THistoryChart& chart = *form->HistoryForm().Chart1;
        const QColor background = chart.BackgroundColor();
        EXPECT_EQ(chart.chart()->backgroundBrush().color(), background);
        // The chart background follows the palette: dark only under the dark palette.
        EXPECT_EQ(luminance(background) < 0.2, dark);
        // Every chart text must reach a contrast of at least 4.5 against its background.
        for (const QColor& c : {chart.TextColor(), chart.TitleTextColor(), chart.FootTextColor(),
                                chart.chart()->titleBrush().color()})
            EXPECT_GE(contrast(c, background), 4.5) << c.name().toStdString();
        if (!dark) {
            // Under the light palette the original colours are used.
            EXPECT_EQ(chart.TextColor(), QColor(Qt::black));
            EXPECT_EQ(chart.TitleTextColor(), THistoryChart::TitleColor);
        }
        if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
            form->grab().save(QString::fromLocal8Bit(dir) +
                              QLatin1String(dark ? "/window-dark.png" : "/window-light.png"));

        const std::string png = testDir() + (dark ? "/dark.png" : "/light.png");
        const std::string pdf = testDir() + (dark ? "/dark.pdf" : "/light.pdf");
        dialogs.addFileAnswer(pathText(png));
        // Each Export1Click takes the next queued file answer, so one PNG and one PDF are written.
        form->Export1Click();
        dialogs.addFileAnswer(pathText(pdf));
        form->Export1Click();
        // `dialogs` lives for the whole test, so file requests add up over both runs: 2, then 4.
        ASSERT_EQ(dialogs.fileRequests().size(), dark ? 4u : 2u);
        EXPECT_EQ(dialogs.fileRequests().back().mode, QFileDialog::AcceptSave);
        EXPECT_TRUE(dialogs.fileRequests().back().filter.contains(QStringLiteral("(*.png)")));
        EXPECT_TRUE(errors().isEmpty());
        // The window keeps its own look and foot.
        EXPECT_EQ(chart.BackgroundColor(), background);
        EXPECT_EQ(chart.FootText(), THistoryChart::DefaultFoot);

        QImage picture(QString::fromStdString(png));
        ASSERT_FALSE(picture.isNull());
        if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
            picture.save(QString::fromLocal8Bit(dir) +
                         QLatin1String(dark ? "/export-dark.png" : "/export-light.png"));
        // White paper, dark texts, the bars.
        int white = 0, darkText = 0, bars = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                white += c == QColor(Qt::white);
                darkText += luminance(c) < 0.05;
                bars += c == THistoryChart::SeriesColor;
            }
        // More than half of the exported picture is white paper, even when the window is dark.
        EXPECT_GT(white, picture.width() * picture.height() / 2);
        EXPECT_GT(darkText, 100);
        EXPECT_GT(bars, 500);

        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pathText(pdf), QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(20000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(printed.contains(QStringLiteral("QIV Log Report, Printed: "))) << printed.toStdString();
        // The exported report leaves out the mouse hint.
        EXPECT_FALSE(printed.contains(QStringLiteral("right-click"))) << printed.toStdString();
        // The form is destroyed so the next run opens a new one under the next palette.
        form.reset();
    }
    QApplication::setPalette(before);
}

} // namespace
