/*
 * Runs the built tool through tool() and checks its version and compare commands by exit code,
 * standard output and standard error. The version command prints a version string read from a file
 * and exits 1 silently when nothing can be read. The compare command prints -1, 0 or 1 and exits 2
 * on a malformed version or a wrong argument count.
 */
#include "QuorvtoolProcess.h"
#include "TestSupport.h"

#include <regex>

namespace {

TEST(QuorvtoolVersion, ReadsOurOwnBinary) {
    const auto r = tool({"version", QUORVTOOL_PATH});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The build writes the project version in four parts.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    // With no key named, the output must match the ProductVersion value exactly.
    EXPECT_EQ(tool({"version", QUORVTOOL_PATH, "ProductVersion"}).out, r.out);
    EXPECT_EQ(tool({"version", QUORVTOOL_PATH, "ProductName"}).out, "Quorvanes\n");
    EXPECT_EQ(tool({"version", QUORVTOOL_PATH, "CompanyName"}).out, "ORVELD\n");
}

TEST(QuorvtoolVersion, NothingPrintedWithoutTheString) {
    testsupport::writeFile(testsupport::testDir() + "/plain.txt", "no version here");
    // Covers a key absent from the binary, a file with no version data, a path that does not exist
    // and a directory; each must fail without any output.
    const std::vector<std::vector<std::string>> calls = {
        {"version", QUORVTOOL_PATH, "Comments"},
        {"version", testsupport::testDir() + "/plain.txt"},
        {"version", testsupport::testDir() + "/missing.exe"},
        {"version", testsupport::testDir()},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args[1]);
        const auto r = tool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(QuorvtoolCompare, PrintsOrderOrTheConversionError) {
    struct Case {
        const char* a;
        const char* b;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.10", 0, "-1\n", ""},
        {"2.0.0.0", "1.9.9.9", 0, "1\n", ""},
        {"1.0.0.0", "1, 0, 0, 0", 0, "0\n", ""},
        {"1.2.3", "1.0.0.0", 2, "",
         "The version \"1.2.3\" cannot be compared: a version is four numbers from 0 to 2147483647 separated "
         "by dots, such as 1.2.0.0\n"},
        {"1.0.0.0", "2.0", 2, "",
         "The version \"2.0\" cannot be compared: a version is four numbers from 0 to 2147483647 separated by "
         "dots, such as 1.2.0.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto r = tool({"compare", c.a, c.b});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(QuorvtoolVersion, WrongArgumentsAreUsageErrors) {
    // Version takes a path and an optional key, so zero or three extra arguments fail; compare
    // needs exactly two.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"version"}, {"version", "a", "b", "c"}, {"compare", "1.0.0.0"}, {"compare", "a", "b", "c"}}) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(tool(args).exitCode, 2);
    }
}

} // namespace
