/*
 * Writes product entries straight into the user registry store with UserRegistry, runs "quorvtool
 * list" as a process, and checks its tab-separated text and its JSON output. Each product is a key
 * named by its GUID under one catalog key, and its values fill the columns. Missing values show
 * the defaults the console uses: the title as web index, "_quorv$" as temp file, and "no" or false
 * for flags. Entries come out in case-insensitive GUID order ("a0…" before "B0…"), and an entry
 * whose Title has the wrong type is left out. The last test corrupts the store and expects an
 * error instead of partial output.
 */
#include "UserRegistry.h"

#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace orveld;
using testsupport::runProcess;

namespace {

testsupport::ProcessResult list(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {QUORVTOOL_PATH, "list"});
    return runProcess(args);
}

std::string CatalogEntryKey(const std::string& guid) {
    return "Software\\ORVELD\\Quorvane\\Apps\\" + guid;
}

// The double's 8 raw bytes in host byte order, as stored in the REG_BINARY LastCheck value.
std::string dateBytes(double d) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &d, 8);
    return out;
}

void writeCatalog() {
    UserRegistry reg;
    const auto entry = [&](const std::string& guid, const std::vector<RegValue>& values) {
        for (const auto& v : values)
            reg.writeValue(CatalogEntryKey(guid), v);
    };
    // Every value is filled in, including an 8-bit title with quotes, a PID (shown as running), a
    // skipped version and both flags set.
    entry("{B0000000-0000-4000-8000-000000000002}", {{"Title", REG_SZ, "Caf\xe9 \"Pro\""},
                                                     {"Version", REG_SZ, "2.0.0.1"},
                                                     {"UpdateURL", REG_SZ, "http://example.test/cafe/"},
                                                     {"WebIndex", REG_SZ, "cafe"},
                                                     {"TempFile", REG_SZ, "ctmp"},
                                                     {"LastCheck", REG_BINARY, dateBytes(45292.6)},
                                                     {"PID", REG_DWORD, std::string("\x10\0\0\0", 4)},
                                                     {"SkipVersion", REG_SZ, "2.1.0.0"},
                                                     {"Pinned", REG_DWORD, std::string("\x01\0\0\0", 4)},
                                                     {"AutoUpdate", REG_DWORD, std::string("\x01\0\0\0", 4)},
                                                     {"LastAutoUpdate", REG_SZ, "2023-12-30 2.0.0.1"}});
    // Title of the wrong type: left out, as the console does.
    entry("{C0000000-0000-4000-8000-000000000003}", {{"Title", REG_DWORD, std::string("\x01\0\0\0", 4)}});
    // A LastCheck of 0 reads as never checked and prints an empty string, not the zero day.
    entry("{a0000000-0000-4000-8000-000000000001}", {{"Title", REG_SZ, "Alpha"},
                                                     {"Version", REG_SZ, "1.0.0.0"},
                                                     {"LastCheck", REG_BINARY, dateBytes(0)}});
}

TEST(QuorvtoolList, TextAndJsonWithTheConsolesDefaults) {
    writeCatalog();
    // The locale is set only around the text run, whose 8-bit title must come out as UTF-8. The
    // JSON run below gives UTF-8 without it.
    setenv("LC_ALL", "C.UTF-8", 1);
    const auto text = list();
    unsetenv("LC_ALL");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The columns are: guid, title, version, updateUrl, webIndex, tempFile, lastCheck, running,
    // skipVersion, pinned, autoUpdate, lastAutoUpdate. 45292.6 shows 14:24 because 0.6 × 24 h =
    // 14.4 h.
    EXPECT_EQ(
        text.out,
        "{a0000000-0000-4000-8000-000000000001}\tAlpha\t1.0.0.0\t\tAlpha\t_quorv$\t\tno\t\tno\tno\t\n"
        "{B0000000-0000-4000-8000-000000000002}\tCaf\xc3\xa9 \"Pro\"\t2.0.0.1\thttp://example.test/cafe/"
        "\tcafe\tctmp\t2024-01-01T14:24:00\tyes\t2.1.0.0\tyes\tyes\t2023-12-30 2.0.0.1\n");

    const auto json = list({"--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "[{\"guid\":\"{a0000000-0000-4000-8000-000000000001}\",\"title\":\"Alpha\","
              "\"version\":\"1.0.0.0\",\"updateUrl\":\"\",\"webIndex\":\"Alpha\",\"tempFile\":\"_quorv$\","
              "\"lastCheck\":\"\",\"running\":false,\"skipVersion\":\"\",\"pinned\":false,\"autoUpdate\":"
              "false,\"lastAutoUpdate\":\"\"},"
              "{\"guid\":\"{B0000000-0000-4000-8000-000000000002}\",\"title\":\"Caf\xc3\xa9 \\\"Pro\\\"\","
              "\"version\":\"2.0.0.1\",\"updateUrl\":\"http://example.test/cafe/\",\"webIndex\":\"cafe\","
              "\"tempFile\":\"ctmp\",\"lastCheck\":\"2024-01-01T14:24:00\",\"running\":true,"
              "\"skipVersion\":\"2.1.0.0\",\"pinned\":true,\"autoUpdate\":true,"
              "\"lastAutoUpdate\":\"2023-12-30 2.0.0.1\"}]\n");
}

// Day values count whole days from the zero day, and the fraction is the time of day: 2.75 is day
// 2 at 18:00 (0.75 × 24). For negatives, the fraction still runs forward, so -1.25 is day -1 at
// 06:00, not 1.25 days back. Seconds are cut, not rounded, so .999999 stays on its day. Values one
// day past either end of the range print an empty string.
TEST(QuorvtoolList, LastCheckDates) {
    const struct {
        double value;
        const char* iso;
    } cases[] = {
        {1, "1899-12-31T00:00:00"},
        {2.75, "1900-01-01T18:00:00"},
        {25569.5, "1970-01-01T12:00:00"},
        {45351.999999, "2024-02-29T23:59:59"},
        {-1.25, "1899-12-29T06:00:00"},
        // Whole seconds as the console shows them, not rounded up.
        {45292.5 + 0.6 / 86400, "2024-01-01T12:00:00"},
        {2958465.5, "9999-12-31T12:00:00"},
        {2958466, ""},
        {-693593, "0001-01-01T00:00:00"},
        {-693594, ""},
    };
    for (const auto& c : cases) {
        // Rewrites the same product's LastCheck on each pass, so each run lists the value of that
        // case.
        UserRegistry().writeBinary(CatalogEntryKey("{D0000000-0000-4000-8000-000000000004}"), "LastCheck",
                                   dateBytes(c.value));
        const auto r = list({"--json"});
        EXPECT_NE(r.out.find(std::string("\"lastCheck\":\"") + c.iso + "\""), std::string::npos)
            << c.value << ": " << r.out;
    }
}

TEST(QuorvtoolList, UsageIsOneCommandLine) {
    const auto r = runProcess({QUORVTOOL_PATH, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    std::size_t lines = 0;
    // Searching for "\n  quorvtool " skips the first line, and ++at steps past each match so the
    // next search finds the following line.
    for (std::size_t at = 0; (at = r.out.find("\n  quorvtool ", at)) != std::string::npos; ++at) {
        const auto line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        // Two blanks after "quorvtool" would mean a usage line whose command name is empty.
        EXPECT_NE(line.rfind("  quorvtool  ", 0), 0u) << "a usage line without a command: " << line;
        if (line.rfind("  quorvtool list [--json]", 0) == 0)
            ++lines;
    }
    EXPECT_EQ(lines, 1u);
}

TEST(QuorvtoolList, EmptyCatalogAndWrongArguments) {
    // An empty catalog prints nothing as text but an empty array as JSON.
    EXPECT_EQ(list().out, "");
    EXPECT_EQ(list({"--json"}).out, "[]\n");
    EXPECT_EQ(list({"--xml"}).exitCode, 2);
    EXPECT_EQ(list({"--json", "x"}).exitCode, 2);
}

TEST(QuorvtoolList, ADamagedStoreIsAnErrorNotAPartialList) {
    // One index table and one value table of the store, which is an SQLite database. The store is
    // removed and refilled first, so each table is damaged in a fresh store.
    for (const std::string table : {"sqlite_autoindex_keys_1", "vals"}) {
        SCOPED_TRACE(table);
        std::filesystem::remove(testsupport::registryPath());
        writeCatalog();
        testsupport::damageStoreTable(testsupport::registryPath(), table);
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
            const auto r = list(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            // The message must contain "malformed" and name the store's path, so the user knows
            // which file is damaged.
            EXPECT_NE(r.err.find("malformed"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(testsupport::registryPath()), std::string::npos) << r.err;
        }
    }
}

} // namespace
