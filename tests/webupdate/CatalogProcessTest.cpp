// Several real processes and copies of one application against one catalog file.

#include "FileVersionInfo.h"
#include "GlobalCatalog.h"

#include "TestSupport.h"

#include <filesystem>
#include <future>

using orveld::CatalogEntryKey;
using orveld::UserRegistry;
using testsupport::runProcess;

namespace {

const std::string Guid = "{5D0C2B9E-0F7A-4C3B-9E51-7A2D4C8B1F00}";

// A copy of the probe program in its own folder: another installation of the
// same application.
std::string copyOfProbe(const std::string& folder) {
    const auto dir = testsupport::testDir() + "/" + folder;
    std::filesystem::create_directories(dir);
    const auto exe = dir + "/probe";
    std::filesystem::copy_file(CATALOG_PROBE_PATH, exe);
    return exe;
}

std::string run(const std::vector<std::string>& argv) {
    const auto r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(CatalogProcesses, CopyThatRegisteredLastOwnsTheEntry) {
    const auto a = copyOfProbe("A");
    const auto b = copyOfProbe("B");
    const auto key = CatalogEntryKey(Guid);

    const auto firstRun = run({a, "start", Guid, "100"});
    EXPECT_EQ(firstRun.substr(0, firstRun.find('\n')), "loaded 100");
    EXPECT_NE(firstRun.find("pid "), std::string::npos);
    EXPECT_EQ(firstRun.find("pid 0\n"), std::string::npos) << "the running marker is non-zero while it runs";
    {
        UserRegistry reg;
        EXPECT_EQ(reg.readString(key, ""), a);
        EXPECT_EQ(reg.readDword(key, "PID"), 0u) << "an ended application leaves PID 0";
        const auto version = orveld::GetVersionInfoString(a, "FileVersion");
        EXPECT_FALSE(version.empty());
        EXPECT_EQ(reg.readString(key, "Version"), version) << "the executable's own file version";
    }
    EXPECT_EQ(run({a, "owns", Guid}), "yes\n");

    // The second copy neither loads the first one's LastCheck nor moves it back.
    EXPECT_EQ(run({b, "start", Guid, "50"}).substr(0, 10), "loaded 50\n");
    {
        UserRegistry reg;
        EXPECT_EQ(reg.readString(key, ""), b);
        EXPECT_EQ(reg.readDate(key, "LastCheck"), 100);
    }
    EXPECT_EQ(run({a, "owns", Guid}), "no\n");
    EXPECT_EQ(run({b, "owns", Guid}), "yes\n");

    // Once the entry is its own again, a copy loads the later stored date.
    EXPECT_EQ(run({a, "start", Guid, "10"}).substr(0, 10), "loaded 10\n");
    EXPECT_EQ(run({a, "start", Guid, "10"}).substr(0, 11), "loaded 100\n");
    EXPECT_EQ(UserRegistry().readString(key, ""), a);
}

TEST(CatalogProcesses, ConcurrentRegistrationsKeepTheLaterLastCheck) {
    const auto a = copyOfProbe("A");
    const auto b = copyOfProbe("B");
    // A writes many early dates and is likely the last writer; B writes fewer,
    // later ones. Last-writer-wins would end on A's last date.
    auto first = std::async(std::launch::async, [&] {
        return runProcess({a, "register", Guid, "1000", "300"});
    });
    auto second = std::async(std::launch::async, [&] {
        return runProcess({b, "register", Guid, "5000", "60"});
    });
    const auto ra = first.get();
    const auto rb = second.get();
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;

    UserRegistry reg;
    const auto key = CatalogEntryKey(Guid);
    EXPECT_EQ(reg.readDate(key, "LastCheck"), 5059);
    const auto owner = reg.readString(key, "");
    EXPECT_TRUE(owner == a || owner == b) << owner;
    EXPECT_EQ(reg.values(key).size(), 10u);
}

} // namespace
