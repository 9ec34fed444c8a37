/*
 * Runs "quorvtool index read" as a separate process on an index written into the test directory
 * and compares stdout byte for byte. indexPath always writes the same file name, so each test's
 * file replaces the last. IndexText is the shared sample, and the three JSON pieces are put
 * together into each expected line. The tests cover the entry filters, an HTML page in place of an
 * index, an unsupported version, unreadable or oversized files, and arguments that must give exit
 * 2 with the index usage.
 */
#include "QuorvtoolProcess.h"
#include "TestSupport.h"

using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// An index as the authoring dialog writes it, with a Windows-1252 "é", a
// digest on the setup and a size that is no 32-bit integer on the portable entry.
const std::string IndexText =
    "<?xml version=\"1.0\"?>\r\n"
    "<Quorvanes>\r\n"
    "  <update version=\"1.0\" created=\"40348.6041666667\">\r\n"
    "    <setup file=\"MyApp-Setup.exe\" version=\"2.1.0.340\" size=\"1843200\" "
    "sha256=\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\" />\r\n"
    "    <portable file=\"latest-MyApp.exe\" version=\"2.1.0.340\" size=\"5000000000\" />\r\n"
    "    <notes format=\"html\">\r\n"
    "      <b>Caf\xe9</b> \"menu\".<br>\r\n"
    "      Second &amp; last.\r\n"
    "    </notes>\r\n"
    "  </update>\r\n"
    "</Quorvanes>\r\n";

// Both readings of the notes as the JSON ends them. "notes" trims the surrounding indentation and
// line ends, drops the inner CRLF but keeps the 6 blanks after it, and decodes &amp;.
// "imported_notes" collapses that run of whitespace to one blank ("<br> Second"). The 8-bit "é"
// comes out as UTF-8 in both.
const std::string NotesJson =
    ",\"notes\":\"<b>Caf\xc3\xa9</b> \\\"menu\\\".<br>      Second & last.\""
    ",\"imported_notes\":\"<b>Caf\xc3\xa9</b> \\\"menu\\\".<br> Second & last.\"}\n";
// The size is printed as a JSON number and the digest is passed through as written.
const std::string SetupJson =
    "{\"file\":\"MyApp-Setup.exe\",\"version\":\"2.1.0.340\",\"size\":1843200,"
    "\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\"}";
// The size of 5000000000 does not fit a 32-bit integer, so it reads as null rather than wrapped.
// The absent sha256 attribute is null as well.
const std::string PortableJson =
    "{\"file\":\"latest-MyApp.exe\",\"version\":\"2.1.0.340\",\"size\":null,\"sha256\":null}";

std::string indexPath(const std::string& content) {
    const std::string path = testDir() + "/MyApp-Setup.xml";
    writeFile(path, content);
    return path;
}

TEST(QuorvtoolIndex, PrintsEntriesAndBothReadersNotes) {
    const std::string path = indexPath(IndexText);
    const struct {
        std::vector<std::string> flags;
        std::string out;
    } cases[] = {
        {{}, "{\"setup\":" + SetupJson + ",\"portable\":" + PortableJson + NotesJson},
        {{"--setup-only"}, "{\"setup\":" + SetupJson + ",\"portable\":null" + NotesJson},
        {{"--portable-only"}, "{\"setup\":null,\"portable\":" + PortableJson + NotesJson},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{QUORVTOOL_PATH, "index", "read", path};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        const auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// A server error page is not an index but not a failure either. It gives exit 0 with both entries
// null and both notes empty.
TEST(QuorvtoolIndex, AnHtmlPageReadsAsNoEntriesAndNoNotes) {
    const auto r = runProcess(
        {QUORVTOOL_PATH, "index", "read", indexPath("<html><body><h1>404 Not Found</h1></body></html>\r\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"setup\":null,\"portable\":null,\"notes\":\"\",\"imported_notes\":\"\"}\n");
}

TEST(QuorvtoolIndex, UnsupportedVersionFails) {
    std::string file = IndexText;
    // Searching for version="1.0" followed by " created" skips the XML declaration's own
    // version="1.0". The 13 replaced characters are exactly version="1.0".
    file.replace(file.find("version=\"1.0\" created"), 13, "version=\"1.1\"");
    const auto r = runProcess({QUORVTOOL_PATH, "index", "read", indexPath(file)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Invalid or unsupported Index version specified\n");
    EXPECT_EQ(r.out, "");
}

TEST(QuorvtoolIndex, FileErrorsFailAndWrongArgumentsAreUsageErrors) {
    const auto missing = runProcess({QUORVTOOL_PATH, "index", "read", testDir() + "/absent.xml"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, testing::HasSubstr("absent.xml"));
    EXPECT_EQ(missing.out, "");

    // One byte over 1 MiB (1048576 + 1) is refused, and the message states the limit.
    const auto big =
        runProcess({QUORVTOOL_PATH, "index", "read", indexPath(std::string(1024 * 1024 + 1, ' '))});
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_THAT(big.err, testing::HasSubstr("larger than 1048576 bytes"));

    const std::string path = indexPath(IndexText);
    // In order: no subcommand, no file, write given a path without --setup, two files, both
    // filters at once, and an unknown flag.
    const std::vector<std::vector<std::string>> wrong = {
        {"index"},
        {"index", "read"},
        {"index", "write", path},
        {"index", "read", path, path},
        {"index", "read", path, "--setup-only", "--portable-only"},
        {"index", "read", path, "--all"},
    };
    for (const auto& args : wrong) {
        const auto r = tool(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        // Every case shows the index usage containing "index read FILE", including the one for
        // index write.
        EXPECT_THAT(r.err, testing::HasSubstr("index read FILE")) << testing::PrintToString(args);
    }
}

} // namespace
