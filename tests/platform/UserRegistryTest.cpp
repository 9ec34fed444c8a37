/*
 * Exercises the registry store's typed values, case-insensitive key and value names, subkey order,
 * deletion, the date merge that never moves backwards, write transactions, file mode and path
 * choice, and writes from many processes at once. Most tests use a default-constructed
 * UserRegistry on the path testsupport::registryPath() gives, as the file-mode test checks. The
 * concurrency tests fork children that each open their own connection; the parent collects their
 * results through pipes and then checks the combined store.
 */
#include "UserRegistry.h"

#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orveld;

namespace {

constexpr const char* kApps = "Software\\ORVELD\\Quorvane\\Apps";

// Packs a double into 8 raw bytes, the way a date value is stored. The merge test uses it to plant
// stored values directly.
std::string dateBytes(double d) {
    std::string b(8, '\0');
    std::memcpy(b.data(), &d, 8); // this machine is little-endian, as the format
    return b;
}

TEST(UserRegistry, ValuesRoundTripWithTheirTypes) {
    UserRegistry reg;
    // Built with an explicit length so the embedded NUL survives. 0xff checks that high bytes
    // round-trip.
    const std::string binary("\x00\x01\xff\x7f", 4);
    reg.writeString(kApps, "", "C:\\path\\app.exe");
    // Bytes that are not valid UTF-8 must come back unchanged.
    reg.writeString(kApps, "Title", "Caf\xe9 \x80");
    // The REG_EXPAND_SZ type is kept, and the text is returned as written, not expanded.
    reg.writeString(kApps, "Path", "%HOME%\\x", REG_EXPAND_SZ);
    // 0xDEADBEEF is above INT32_MAX, so it checks that the DWORD round-trips as an unsigned value.
    reg.writeDword(kApps, "PID", 0xDEADBEEF);
    reg.writeBinary(kApps, "Blob", binary);

    EXPECT_EQ(reg.readString(kApps, ""), "C:\\path\\app.exe");
    EXPECT_EQ(reg.readString(kApps, "Title"), "Caf\xe9 \x80");
    EXPECT_EQ(reg.readString(kApps, "Path"), "%HOME%\\x");
    EXPECT_EQ(reg.readValue(kApps, "Path")->type, REG_EXPAND_SZ);
    EXPECT_EQ(reg.readDword(kApps, "PID"), 0xDEADBEEFu);
    EXPECT_EQ(reg.readBinary(kApps, "Blob"), binary);

    // Values list in the order they were first written; rewriting keeps the place.
    reg.writeString(kApps, "Title", "Again");
    std::vector<std::string> names;
    for (const auto& v : reg.values(kApps))
        names.push_back(v.name);
    // The empty name is the default value. It lists first because it was written first, and
    // "Title" keeps its place after being rewritten.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Title", "Path", "PID", "Blob"}));
}

TEST(UserRegistry, WrongTypeAndMissingAreDistinctErrors) {
    UserRegistry reg;
    reg.writeDword(kApps, "Title", 5);
    reg.writeBinary(kApps, "LastCheck", "1234");
    EXPECT_THROW(reg.readString(kApps, "Title"), RegistryTypeError);
    EXPECT_THROW(reg.readBinary(kApps, "Title"), RegistryTypeError);
    EXPECT_THROW(reg.readDate(kApps, "LastCheck"), RegistryTypeError); // 4 bytes, not 8
    EXPECT_THROW(reg.readDword(kApps, "Missing"), RegistryNotFound);
    // A missing key and a missing value both throw RegistryNotFound. readValue reports absence
    // with an empty optional instead of throwing.
    EXPECT_THROW(reg.readString("Software\\Nothing", "Title"), RegistryNotFound);
    EXPECT_THROW(reg.values("Software\\Nothing"), RegistryNotFound);
    EXPECT_FALSE(reg.readValue("Software\\Nothing", "x").has_value());
    // Both are RegistryError, so a caller may catch them together.
    EXPECT_THROW(reg.readString(kApps, "Title"), RegistryError);
}

TEST(UserRegistry, NamesIgnoreCaseAndKeepTheFirstCase) {
    UserRegistry reg;
    EXPECT_TRUE(reg.createKey("Software\\ORVELD\\Qiv"));
    // Returns false because the key already exists under another spelling.
    EXPECT_FALSE(reg.createKey("SOFTWARE\\orveld\\QIV"));
    reg.writeString("software\\Orveld\\qiv", "ReportDir", "/a");
    // Updates the same value: the name keeps its first spelling "ReportDir", while the data
    // becomes "/b".
    reg.writeString("SOFTWARE\\ORVELD\\QIV", "REPORTDIR", "/b");

    const auto values = reg.values("Software\\ORVELD\\Qiv");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "ReportDir");
    EXPECT_EQ(values[0].data, "/b");
    // Lists the first spelling, "ORVELD", not the spelling used in later calls.
    EXPECT_EQ(reg.subkeys("software"), std::vector<std::string>{"ORVELD"});
    EXPECT_TRUE(reg.keyExists("sOfTwArE\\oRvElD"));
    EXPECT_TRUE(reg.valueExists("Software\\ORVELD\\Qiv", "reportdir"));
}

TEST(UserRegistry, SubkeysListInCaseInsensitiveOrder) {
    UserRegistry reg;
    // For example, "a1" and "Alpha" compare as "A1" and "ALPHA", and '1' (0x31) is below 'L'.
    // "ALPHA" is a prefix of "ALPHA2", so it comes first.
    for (const char* name : {"beta", "Alpha", "_under", "{B2}", "ALPHA2", "Gamma", "a1", "{a1}"})
        reg.createKey(std::string("Root\\") + name);
    // Compared by upper-case forms: '_' (0x5F) sorts after letters, '{' after '_'.
    EXPECT_EQ(reg.subkeys("Root"),
              (std::vector<std::string>{"a1", "Alpha", "ALPHA2", "beta", "Gamma", "_under", "{a1}", "{B2}"}));
}

TEST(UserRegistry, DeleteKeyRemovesEverythingBelowIt) {
    UserRegistry reg;
    reg.writeString("A\\B\\C", "v", "1");
    reg.writeString("A\\B", "v", "2");
    reg.writeString("A\\B2", "v", "3");
    reg.writeString("A", "v", "4");

    // The path matches case-insensitively. A second delete returns false because the key is gone.
    EXPECT_TRUE(reg.deleteKey("a\\b"));
    EXPECT_FALSE(reg.deleteKey("A\\B"));
    EXPECT_FALSE(reg.keyExists("A\\B\\C"));
    // Sibling "B2" shares the text prefix "B" and must survive, so deletion goes by whole path
    // segments.
    EXPECT_EQ(reg.subkeys("A"), std::vector<std::string>{"B2"});
    EXPECT_EQ(reg.readString("A", "v"), "4");
    EXPECT_EQ(reg.readString("A\\B2", "v"), "3");
    // A re-created key starts empty.
    reg.createKey("A\\B\\C");
    EXPECT_TRUE(reg.values("A\\B\\C").empty());
}

TEST(UserRegistry, DeleteValue) {
    UserRegistry reg;
    reg.writeString("K", "a", "1");
    // The value name matches case-insensitively. A missing key gives false, not an exception, and
    // the key stays after its last value is removed.
    EXPECT_TRUE(reg.deleteValue("K", "A"));
    EXPECT_FALSE(reg.deleteValue("K", "a"));
    EXPECT_FALSE(reg.deleteValue("Missing", "a"));
    EXPECT_TRUE(reg.keyExists("K"));
}

TEST(UserRegistry, LaterDateMergeNeverMovesBack) {
    struct Case {
        const char* what;
        std::optional<std::string> stored; // raw bytes of the stored value
        double offered;
        double expected;
    };
    // The case names give the rules. A stored value that is not 8 bytes, or that is NaN, counts as
    // no date at all.
    const Case cases[] = {
        {"absent takes the offer", std::nullopt, 40348.5, 40348.5},
        {"later offer wins", dateBytes(40000.0), 40348.5, 40348.5},
        {"earlier offer loses", dateBytes(45000.25), 40348.5, 45000.25},
        {"equal stays", dateBytes(40348.5), 40348.5, 40348.5},
        {"zero never replaces", dateBytes(40348.5), 0.0, 40348.5},
        {"absent and zero write zero", std::nullopt, 0.0, 0.0},
        {"a 4-byte value counts as never", std::string("abcd"), 40348.5, 40348.5},
        {"a stored NaN counts as never", dateBytes(std::nan("")), 12.0, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserRegistry reg;
        // Clears what earlier cases stored, because each new default UserRegistry opens the same
        // persistent file.
        reg.deleteKey("Software\\Merge");
        if (c.stored)
            reg.writeBinary("Software\\Merge", "LastCheck", *c.stored);
        // writeLaterDate returns the value that ends up stored, which readDate must then return
        // too.
        EXPECT_EQ(reg.writeLaterDate("Software\\Merge", "LastCheck", c.offered), c.expected);
        EXPECT_EQ(reg.readDate("Software\\Merge", "LastCheck"), c.expected);
    }
}

TEST(UserRegistry, WriteTransactionRollsBackWhenNotCommitted) {
    UserRegistry reg;
    reg.writeString("K", "keep", "1");
    {
        // Leaving the scope without commit undoes both writes, including the overwrite of "keep".
        UserRegistry::WriteTransaction tx(reg);
        reg.writeString("K", "keep", "2");
        reg.writeString("K", "new", "x");
    }
    EXPECT_EQ(reg.readString("K", "keep"), "1");
    EXPECT_FALSE(reg.valueExists("K", "new"));
    {
        UserRegistry::WriteTransaction tx(reg);
        reg.writeString("K", "new", "y");
        tx.commit();
    }
    // A separate connection sees "y", so commit reached the file.
    EXPECT_EQ(UserRegistry().readString("K", "new"), "y");
}

TEST(UserRegistry, StoreFileIsPrivateAndFollowsTheEnvironment) {
    {
        UserRegistry reg;
        EXPECT_EQ(reg.path(), testsupport::registryPath());
        reg.writeString("K", "v", "1");
    }
    struct stat st {};
    ASSERT_EQ(stat(testsupport::registryPath().c_str(), &st), 0);
    // 0600 leaves read and write to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    unsetenv("ORVELD_REGISTRY");
    // Without ORVELD_REGISTRY the default path must be this file below the test folder.
    EXPECT_EQ(UserRegistry::defaultPath(), testsupport::testDir() + "/config/orveld/registry.db");
    UserRegistry byDefault;
    EXPECT_FALSE(byDefault.keyExists("K")); // a different, new file
    ASSERT_EQ(stat(byDefault.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Several processes at once: distinct values must all arrive, and the date merge
// must end with the largest date any process offered.
TEST(UserRegistry, ConcurrentWritersLoseNothing) {
    // 8 writers each add 250 distinct values; 8 mergers each offer 100 random dates.
    constexpr int kWriters = 8, kValuesEach = 250, kMergers = 8, kDatesEach = 100;
    const char* key = "Software\\ORVELD\\Quorvane\\Apps\\{CONCURRENT}";
    UserRegistry(testsupport::registryPath()).createKey(key);

    std::vector<pid_t> children;
    int pipeFds[2];
    // Each child writes exactly one double to the shared pipe, and writers send 0. Writes that
    // small are atomic on a pipe, so the parent can read one whole value per child.
    ASSERT_EQ(pipe(pipeFds), 0);
    for (int p = 0; p < kWriters + kMergers; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            int status = 0;
            double best = 0;
            try {
                UserRegistry reg;
                if (p < kWriters) {
                    for (int i = 0; i < kValuesEach; ++i)
                        reg.writeString(key, "w" + std::to_string(p) + "_" + std::to_string(i),
                                        "data " + std::to_string(p * 1000 + i));
                } else {
                    // Seeds differ per merger. `best` tracks the largest date this child offered.
                    std::mt19937_64 rng(static_cast<unsigned>(p) * 7919u);
                    std::uniform_real_distribution<double> dist(1.0, 60000.0);
                    for (int i = 0; i < kDatesEach; ++i) {
                        const double d = dist(rng);
                        best = std::max(best, d);
                        reg.writeLaterDate(key, "LastCheck", d);
                    }
                }
            } catch (...) {
                status = 1;
            }
            (void)!write(pipeFds[1], &best, sizeof best);
            _exit(status);
        }
        children.push_back(pid);
    }
    close(pipeFds[1]);
    double expectedMax = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        double d = 0;
        ASSERT_EQ(read(pipeFds[0], &d, sizeof d), static_cast<ssize_t>(sizeof d));
        expectedMax = std::max(expectedMax, d);
    }
    close(pipeFds[0]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    UserRegistry reg;
    const auto values = reg.values(key);
    // 8 × 250 = 2000 written values plus the one LastCheck value gives 2001.
    EXPECT_EQ(values.size(), static_cast<std::size_t>(kWriters * kValuesEach + 1));
    for (int p = 0; p < kWriters; ++p)
        for (int i = 0; i < kValuesEach; ++i)
            ASSERT_EQ(reg.readString(key, "w" + std::to_string(p) + "_" + std::to_string(i)),
                      "data " + std::to_string(p * 1000 + i));
    EXPECT_GT(expectedMax, 0.0);
    // Exact equality holds because the merge stores the offered double unchanged.
    EXPECT_EQ(reg.readDate(key, "LastCheck"), expectedMax);
}

// Applications that register at log-in on a fresh profile create the store
// together: every process must wait for the others, none may lose its write.
TEST(UserRegistry, ConcurrentFirstUseOfANewStoreLosesNothing) {
    const char* env = std::getenv("ORVELD_FIRST_USE_ROUNDS");
    // The round count comes from the environment, default 25. A non-numeric value gives atoi's 0,
    // and therefore no rounds.
    const int rounds = env && *env ? std::atoi(env) : 25;
    constexpr int kProcesses = 10;
    int lost = 0;
    std::string firstError;
    for (int round = 0; round < rounds; ++round) {
        // A new folder per round means each round starts with no store file.
        const std::string path = testsupport::testDir() + "/round" + std::to_string(round) + "/registry.db";
        int go[2], errors[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(errors), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(go[1]);
                close(errors[0]);
                char c;
                (void)!read(go[0], &c, 1); // all start together once the pipe closes
                try {
                    UserRegistry reg(path);
                    reg.writeString("Software\\FirstUse", "p" + std::to_string(p), "here");
                } catch (const std::exception& e) {
                    const std::string line = std::string(e.what()) + "\n";
                    (void)!write(errors[1], line.data(), line.size());
                    _exit(1);
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        // The parent closes the ends it does not use. Closing go[1] releases the children, and
        // errors reaches end-of-file once every child has exited.
        close(go[0]);
        close(errors[1]);
        close(go[1]);
        std::string err;
        char buf[512];
        for (ssize_t n; (n = read(errors[0], buf, sizeof buf)) > 0;)
            err.append(buf, static_cast<std::size_t>(n));
        close(errors[0]);
        for (pid_t pid : children)
            waitpid(pid, nullptr, 0);
        if (firstError.empty())
            firstError = err;
        UserRegistry reg(path);
        // Counts missing values over all rounds instead of failing per round, so the report gives
        // a total and the first error text.
        lost += kProcesses - static_cast<int>(reg.values("Software\\FirstUse").size());
    }
    EXPECT_EQ(lost, 0) << "of " << rounds * kProcesses << " writes; first error: " << firstError;
}

} // namespace
