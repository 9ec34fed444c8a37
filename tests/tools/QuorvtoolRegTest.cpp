/*
 * Runs quorvtool's reg command as a separate process and checks what it prints, its exit code and
 * what it stores, using orveld::UserRegistry in this process on the same store. Data is written on
 * one side and read on the other, so each test shows that the tool and the library agree on key
 * paths, value types and text encoding. Exit code 0 means success, 1 means an absent key or value
 * or an unreadable store, and 2 means wrong arguments.
 */
#include "UserRegistry.h"

#include "QuorvtoolProcess.h"
#include "TestSupport.h"

#include <cstdlib>

namespace {

// A program that keeps the store open (the console waiting for a setup's new
// version) and opens it a second time must not lose the first connection's
// locks: other processes would take the store as unused, checkpoint it and
// delete its "-wal" beneath that connection, whose writes would then reach nobody.
TEST(QuorvtoolReg, AConnectionKeptOpenStaysInTouchWithOtherProcesses) {
    const std::string key = "Software\\Test";
    // The tool writes the first version before the long-lived connection opens, so that connection
    // starts by reading a value another process put there.
    ASSERT_EQ(tool({"reg", "set", key, "Version", "REG_SZ", "1.0"}).exitCode, 0);
    orveld::UserRegistry first(testsupport::registryPath());
    EXPECT_EQ(first.readString(key, "Version"), "1.0");
    { orveld::UserRegistry second(testsupport::registryPath()); }
    // Each round crosses the process boundary both ways: the tool's write must show in first's
    // next read, and first's write must show in the tool's next get.
    for (const std::string version : {"1.1", "1.2", "1.3"}) {
        ASSERT_EQ(tool({"reg", "set", key, "Version", "REG_SZ", version}).exitCode, 0);
        EXPECT_EQ(first.readString(key, "Version"), version);
        first.writeString(key, "Seen", version);
        EXPECT_EQ(tool({"reg", "get", key, "Seen"}).out, version + "\n");
    }
}

TEST(QuorvtoolReg, SetThenGetEveryType) {
    struct Case {
        const char* type;
        const char* data;
        const char* printed;
    };
    // Each case gives the text passed to set and what get prints. 4294967295 is the largest 32-bit
    // value, a 0x-prefixed DWORD is printed in decimal (0x1F gives 31), binary hex is printed in
    // lower case, and an empty binary prints as an empty line.
    const Case cases[] = {
        {"REG_SZ", "C:\\Program Files\\x.exe", "C:\\Program Files\\x.exe"},
        {"REG_EXPAND_SZ", "%TEMP%\\a", "%TEMP%\\a"},
        {"REG_DWORD", "4294967295", "4294967295"},
        {"REG_DWORD", "0x1F", "31"},
        {"REG_BINARY", "00FFa0", "00ffa0"},
        {"REG_BINARY", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        ASSERT_EQ(tool({"reg", "set", "Software\\T", "V", c.type, c.data}).exitCode, 0);
        // The key and value names are given in lower case but were written as Software\T and V, so
        // get must match names without regard to case.
        const auto r = tool({"reg", "get", "software\\t", "v"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.printed) + "\n");
    }
    // What the tool wrote is what the library reads.
    orveld::UserRegistry reg;
    // The last case left an empty REG_BINARY, which the library reads back as an empty byte
    // string.
    EXPECT_EQ(reg.readBinary("Software\\T", "V"), "");
}

TEST(QuorvtoolReg, DefaultValueAndEightBitText) {
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(tool({"reg", "set", "K", "", "REG_SZ", "Caf\xc3\xa9"}).exitCode, 0);
    // The empty value name addresses the key's default value. The two-byte UTF-8 sequence from the
    // command line is stored as one byte, and get turns it back into UTF-8 when printing.
    EXPECT_EQ(orveld::UserRegistry().readString("K", ""), "Caf\xe9");
    EXPECT_EQ(tool({"reg", "get", "K", ""}).out, "Caf\xc3\xa9\n");
    unsetenv("LC_ALL");
}

TEST(QuorvtoolReg, QueryListsValuesAndSubkeys) {
    orveld::UserRegistry reg;
    reg.writeString("Software\\Q", "", "path");
    reg.writeString("Software\\Q", "Title", "Caf\xe9 \"1\"");
    reg.writeDword("Software\\Q", "PID", 7);
    reg.writeBinary("Software\\Q", "LastCheck", std::string("\x01\xab", 2));
    reg.createKey("Software\\Q\\beta");
    reg.createKey("Software\\Q\\Alpha");

    // Values come in the order they were written, quotes are escaped, the stored byte is printed
    // as UTF-8, a DWORD is a bare number and binary is lower-case hex. Subkeys are sorted without
    // regard to case, so Alpha precedes beta although beta was made first.
    const auto json = tool({"reg", "query", "Software\\Q", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, "{\"key\":\"Software\\\\Q\",\"values\":["
                        "{\"name\":\"\",\"type\":\"REG_SZ\",\"data\":\"path\"},"
                        "{\"name\":\"Title\",\"type\":\"REG_SZ\",\"data\":\"Caf\xc3\xa9 \\\"1\\\"\"},"
                        "{\"name\":\"PID\",\"type\":\"REG_DWORD\",\"data\":7},"
                        "{\"name\":\"LastCheck\",\"type\":\"REG_BINARY\",\"data\":\"01ab\"}],"
                        "\"subkeys\":[\"Alpha\",\"beta\"]}\n");

    const auto text = tool({"reg", "query", "Software\\Q"});
    EXPECT_EQ(text.exitCode, 0);
    // The text form separates name, type and data with four spaces and prints each subkey as its
    // full path on a line of its own.
    EXPECT_NE(text.out.find("PID    REG_DWORD    7"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Software\\Q\\Alpha\nSoftware\\Q\\beta\n"), std::string::npos) << text.out;
}

TEST(QuorvtoolReg, DeleteValueAndKey) {
    orveld::UserRegistry reg;
    reg.writeString("A\\B\\C", "x", "1");
    reg.writeString("A\\B", "y", "2");
    EXPECT_EQ(tool({"reg", "delete", "A\\B", "y"}).exitCode, 0);
    EXPECT_FALSE(reg.valueExists("A\\B", "y"));
    // Deleting a key removes its subkeys as well, while its parent stays.
    EXPECT_EQ(tool({"reg", "delete", "A\\B"}).exitCode, 0);
    EXPECT_FALSE(reg.keyExists("A\\B\\C"));
    EXPECT_TRUE(reg.keyExists("A"));
}

TEST(QuorvtoolReg, AbsentThingsExitOneAndWrongArgumentsExitTwo) {
    orveld::UserRegistry().writeString("K", "x", "1");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stderrHas;
    };
    // Absent keys and values exit 1. Malformed commands, unknown types, a DWORD above 4294967295
    // or with trailing characters, and binary hex of odd length or with non-hex digits exit 2.
    const Case cases[] = {
        {{"reg", "get", "Nope", "x"}, 1, "key 'Nope' not found"},
        {{"reg", "get", "K", "y"}, 1, "value 'y' not found"},
        {{"reg", "query", "Nope"}, 1, "not found"},
        {{"reg", "delete", "Nope"}, 1, "not found"},
        {{"reg", "delete", "K", "nope"}, 1, "not found"},
        {{"reg"}, 2, "Usage"},
        {{"reg", "frob"}, 2, "Usage"},
        {{"reg", "get", "K"}, 2, "Usage"},
        {{"reg", "set", "K", "x", "REG_QWORD", "1"}, 2, "unknown type"},
        {{"reg", "set", "K", "x", "REG_DWORD", "4294967296"}, 2, "32-bit"},
        {{"reg", "set", "K", "x", "REG_DWORD", "12abc"}, 2, "32-bit"},
        {{"reg", "set", "K", "x", "REG_BINARY", "abc"}, 2, "even"},
        {{"reg", "set", "K", "x", "REG_BINARY", "zz"}, 2, "hex"},
        {{"reg", "query", "K", "--xml"}, 2, "Usage"},
        {{"nonsense"}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        // No failing case writes to standard output.
        EXPECT_EQ(r.out, "");
    }
    // The refused set calls left the earlier value untouched.
    EXPECT_EQ(orveld::UserRegistry().readString("K", "x"), "1");
}

TEST(QuorvtoolReg, BadStoreFileIsReportedWithItsName) {
    testsupport::writeFile(testsupport::registryPath(), "not a database at all, but the user's notes\n");
    const auto r = tool({"reg", "get", "K", "x"});
    EXPECT_EQ(r.exitCode, 1);
    // The error names the store's path so the user can find the file that could not be opened.
    EXPECT_NE(r.err.find(testsupport::registryPath()), std::string::npos) << r.err;
}

} // namespace
