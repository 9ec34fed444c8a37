/*
 * Writes bytes to a file in the test directory, runs "quorvtool markup" on it as a process, and
 * reads one JSON object per line, one for each text run or tag it finds. Each tag has its name,
 * the raw text between its angle brackets and its parameters with raw text, name and value. The
 * tests cover one mixed input, an empty file, a missing file and wrong argument counts.
 */
#include "TestSupport.h"

using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

testsupport::ProcessResult markup(const std::string& bytes) {
    const std::string path = testDir() + "/in.txt";
    writeFile(path, bytes);
    return runProcess({QUORVTOOL_PATH, "markup", path});
}

TEST(QuorvtoolMarkup, PrintsOneJsonLinePerItem) {
    // Backslash is no escape inside a value: t="\" ends at the second quote with a single
    // backslash as value. Tag names come out upper case ("A", "/A") while data keeps the original
    // text. The CRLF after </a> does not appear in the data, &copy; is decoded, and the 8-bit
    // bytes come out as UTF-8.
    const auto r = markup("Caf\xe9 <a href=\"x y\" t=\"\\\">go</a>\r\n&copy;\x80");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "{\"tag\":false,\"name\":\"\",\"data\":\"Caf\xc3\xa9 \",\"params\":[]}\n"
              "{\"tag\":true,\"name\":\"A\",\"data\":\"a href=\\\"x y\\\" t=\\\"\\\\\\\"\",\"params\":["
              "{\"raw\":\"href=\\\"x y\\\"\",\"name\":\"href\",\"value\":\"x y\"},"
              "{\"raw\":\"t=\\\"\\\\\\\"\",\"name\":\"t\",\"value\":\"\\\\\"}]}\n"
              "{\"tag\":false,\"name\":\"\",\"data\":\"go\",\"params\":[]}\n"
              "{\"tag\":true,\"name\":\"/A\",\"data\":\"/a\",\"params\":[]}\n"
              "{\"tag\":false,\"name\":\"\",\"data\":\"\xc2\xa9\xe2\x82\xac\",\"params\":[]}\n");
}

// An empty file gives no lines at all.
TEST(QuorvtoolMarkup, EmptyFilePrintsNothing) {
    const auto r = markup("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

TEST(QuorvtoolMarkup, MissingFileFailsAndWrongArgumentsAreUsageErrors) {
    const auto missing = runProcess({QUORVTOOL_PATH, "markup", testDir() + "/absent.xml"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, testing::HasSubstr("absent.xml"));
    EXPECT_EQ(missing.out, "");
    // No file or two files is a usage error with exit 2, while an unreadable file is exit 1.
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "markup"}).exitCode, 2);
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "markup", "a", "b"}).exitCode, 2);
}

} // namespace
