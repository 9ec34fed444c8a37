// qivlog --export, run as a real process.

#include "HistoryFile.h"
#include "ReportSettings.h"
#include "UserRegistry.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>

using namespace orveld::reports;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// Puts the built binary's path first, as argv[0], and returns its exit code, stdout and stderr.
testsupport::ProcessResult qivlog(std::vector<std::string> args) {
    args.insert(args.begin(), QIVLOG_PATH);
    return runProcess(args);
}

// Two computers share day 40180, with '#' as the decimal mark: 2 MB + 0.25 MB = 2.25 MB that day,
// 1.5 MB on 40179, 3.75 MB in all.
void twoComputers(const std::string& folder) {
    writeFile(folder + "/pc-A.qiv", "[History]\n000MB=1#5\n000DT=40179\n001MB=2\n001DT=40180\nCount=2\n");
    writeFile(folder + "/pc-B.qiv", "[History]\n000MB=0#25\n000DT=40180\nCount=1\n");
}

// Both spellings must print the usage, exit 0 and leave stderr empty.
TEST(Export, HelpPrintsTheUsageAndOpensNoWindow) {
    for (const char* option : {"--help", "-h"}) {
        const auto r = qivlog({option});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_THAT(r.out,
                    testing::HasSubstr("qivlog [--page N] --export FILE.pdf|FILE.png|FILE.csv [FOLDER]"));
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST(Export, WithoutADisplayTheViewerSaysWhyAndTheExportStillWorks) {
    // As in a text console: no display, and the platform Qt would pick by itself.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY"),
                     wayland = qgetenv("WAYLAND_DISPLAY");
    // With no platform forced and no X11 or Wayland display, Qt cannot open a window; the saved
    // values are put back before any check runs.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const std::string folder = testDir() + "/r";
    twoComputers(folder);
    const auto window = qivlog({folder});
    const auto png = qivlog({"--export", testDir() + "/out.png", folder});
    const auto csv = qivlog({"--export", testDir() + "/out.csv", folder});
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);

    // Exit 1 and a single line from qivlog itself show that the viewer checked for a display
    // before the platform plug-in could abort.
    EXPECT_EQ(window.exitCode, 1) << "not the platform plug-in's abort: " << window.err;
    EXPECT_EQ(window.out, "");
    EXPECT_THAT(window.err, testing::StartsWith("qivlog: no display"));
    EXPECT_EQ(std::count(window.err.begin(), window.err.end(), '\n'), 1) << window.err;
    EXPECT_EQ(png.exitCode, 0) << png.err;
    // Bytes 1 to 3 of a PNG signature spell PNG, so an image was written even without a display.
    EXPECT_EQ(readFile(testDir() + "/out.png").substr(1, 3), "PNG");
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
}

TEST(Export, CsvOfTheGivenFolder) {
    const std::string folder = testDir() + "/r";
    twoComputers(folder);
    const auto r = qivlog({"--export", testDir() + "/out.csv", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 40180 row adds pc-A's 2 MB and pc-B's 0.25 MB.
    EXPECT_EQ(readFile(testDir() + "/out.csv"), "date,day_number,megabytes\n"
                                                "2010-01-01,40179,1.500000\n"
                                                "2010-01-02,40180,2.250000\n");
}

TEST(Export, FolderFromTheStoreWhenNoneGiven) {
    const std::string folder = testDir() + "/stored";
    twoComputers(folder);
    {
        // The registry object lives only in this block, so it is gone before qivlog runs and reads
        // the stored folder.
        orveld::UserRegistry reg(testsupport::registryPath());
        reg.writeString(QivKey, ReportDirValue, folder);
    }
    const auto r = qivlog({"--export", testDir() + "/out.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string csv = readFile(testDir() + "/out.csv");
    // Header plus two day lines proves the stored folder was read.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
}

TEST(Export, PngAndPdf) {
    const std::string folder = testDir() + "/r";
    twoComputers(folder);
    ASSERT_EQ(qivlog({"--export", testDir() + "/chart.png", folder}).exitCode, 0);
    // Checks the full eight-byte PNG signature.
    EXPECT_EQ(readFile(testDir() + "/chart.png").substr(0, 8), "\x89PNG\r\n\x1A\n");

    // The upper-case extension must still select PDF output.
    const auto r = qivlog({"--export", testDir() + "/chart.PDF", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // pdftotext with "-" writes the PDF's text to stdout.
    const auto text = runProcess({"/usr/bin/pdftotext", testDir() + "/chart.PDF", "-"});
    EXPECT_NE(text.out.find("QIV Log Report, Printed: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Files: 2, Folder: " + folder), std::string::npos) << text.out;
    // 3.75 MB is printed to one decimal as 3.8.
    EXPECT_NE(text.out.find("(Total: 3.8 MB)"), std::string::npos) << text.out;
}

// 400 days: the PDF holds every page, oldest first; --page picks one page.
TEST(Export, EveryPageOfALongHistory) {
    const std::string folder = testDir() + "/r";
    std::string text = "[History]\n";
    // Entry d holds d + 1 MB on day 45000 + d, so the marks run from 1 to 400 in day order.
    for (int d = 0; d < 400; ++d)
        text += entryKey(d, "MB") + "=" + std::to_string(d + 1) + "\n" + entryKey(d, "DT") + "=" +
                std::to_string(45000 + d) + "\n";
    writeFile(folder + "/pc-A.qiv", text + "Count=400\n");
    const auto pages = [](const std::string& pdf) {
        const auto info = runProcess({"/usr/bin/pdfinfo", pdf});
        const auto at = info.out.find("Pages:");
        // Returns -1 when pdfinfo prints no page count, so the check fails instead of throwing;
        // the offset 6 skips "Pages:" and stoi skips the spaces after it.
        return at == std::string::npos ? -1 : std::stoi(info.out.substr(at + 6));
    };
    const auto pageText = [](const std::string& pdf, int page) {
        // -f and -l bound the text to a single page.
        return runProcess(
                   {"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"})
            .out;
    };

    ASSERT_EQ(qivlog({"--export", testDir() + "/all.pdf", folder}).exitCode, 0);
    // 400 days at 30 per page gives 13 full pages and one page of 10, so 14.
    EXPECT_EQ(pages(testDir() + "/all.pdf"), 14);
    // The first page holds the first 30 days (their marks 1 to 30), the last page the last ten.
    const std::string first = pageText(testDir() + "/all.pdf", 1),
                      last = pageText(testDir() + "/all.pdf", 14);
    EXPECT_NE(first.find("\n1\n"), std::string::npos) << first;
    EXPECT_NE(first.find("30"), std::string::npos) << first;
    // Page 14 starts at day 391, so 390 must belong to page 13.
    EXPECT_NE(last.find("391"), std::string::npos) << last;
    EXPECT_EQ(last.find("390"), std::string::npos) << last;

    ASSERT_EQ(qivlog({"--page", "2", "--export", testDir() + "/two.pdf", folder}).exitCode, 0);
    EXPECT_EQ(pages(testDir() + "/two.pdf"), 1);
    // Page 2 begins at the 31st day.
    EXPECT_NE(pageText(testDir() + "/two.pdf", 1).find("31"), std::string::npos);

    ASSERT_EQ(qivlog({"--page", "1", "--export", testDir() + "/first.png", folder}).exitCode, 0);
    ASSERT_EQ(qivlog({"--export", testDir() + "/last.png", folder}).exitCode, 0);
    // Without --page the image is not page 1, here the last page.
    EXPECT_NE(readFile(testDir() + "/first.png"), readFile(testDir() + "/last.png"));

    // A page past the end exits 1 and names the real page count; a non-number exits 2, like a
    // usage error.
    const auto r = qivlog({"--page", "15", "--export", testDir() + "/none.png", folder});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("There is no page 15: the report has 14."), std::string::npos) << r.err;
    EXPECT_EQ(qivlog({"--page", "x", "--export", testDir() + "/none.png", folder}).exitCode, 2);
}

TEST(Export, BadFileIsReportedAndLeftOut) {
    const std::string folder = testDir() + "/r";
    twoComputers(folder);
    // pc-C holds an amount that cannot be read and pc-D is a link to nothing; both are named on
    // stderr, yet the export still exits 0.
    writeFile(folder + "/pc-C.qiv", "[History]\n000MB=x\n000DT=40179\nCount=1\n");
    std::filesystem::create_symlink(folder + "/gone", folder + "/pc-D.qiv");
    const auto r = qivlog({"--export", testDir() + "/out.csv", folder});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("pc-C.qiv not read: 'x' is not a valid floating point value"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pc-D.qiv not read: No such file or directory"), std::string::npos) << r.err;
    // pc-A's 1.5 MB row on 40179 survives; no other file adds to that day.
    EXPECT_NE(readFile(testDir() + "/out.csv").find("40179,1.500000"), std::string::npos);
}

TEST(Export, Errors) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string folder = testDir();
    // A directory already sits at this output name, so writing the PDF must fail.
    std::filesystem::create_directories(testDir() + "/taken.pdf");
    // Bad extension, missing folder and missing parent folders (CSV and PDF) exit 1 with their
    // messages; --export without a file exits 2 with the usage.
    const Case cases[] = {
        {{"--export", testDir() + "/out.txt", folder}, 1, "must end in .pdf, .png or .csv"},
        {{"--export", testDir() + "/out.csv", testDir() + "/missing"}, 1, "does not exist"},
        {{"--export", testDir() + "/no/such/dir/out.csv", folder}, 1, "Cannot write"},
        {{"--export", testDir() + "/no/such/dir/out.pdf", folder},
         1,
         "Cannot write " + testDir() + "/no/such/dir/out.pdf: No such file or directory"},
        {{"--export", testDir() + "/taken.pdf", folder}, 1, "Cannot write " + testDir() + "/taken.pdf: "},
        {{"--export"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = qivlog(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
