#include "History.h"
#include "HistoryFile.h"

#include "TestSupport.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <linux/capability.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace orveld::reports;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

constexpr double MB = 1048576.0;

struct Progress {
    std::string file;
    int fileIndex, lastFileIndex, entryIndex, lastEntryIndex;
    bool operator==(const Progress&) const = default;
};

// Every scan runs with one thread and with more threads than files or cores, and
// must give the same result.
class HistoryScan : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        folder = testDir() + "/reports";
        std::filesystem::create_directories(folder);
        ReportFolder = folder;
        history.ScanThreads = GetParam();
        history.Series1.Today = [] { return 45000.0; };
        history.OnLoadProgress = [this](THistory& sender, const std::string& file, int fi, int lfi, int ei,
                                        int lei) {
            EXPECT_EQ(&sender, &history);
            progress.push_back({file.substr(folder.size() + 1), fi, lfi, ei, lei});
        };
        history.OnLoadDone = [this] { ++done; };
    }
    void TearDown() override { ReportFolder.clear(); }

    void file(const std::string& name, const std::string& text) { writeFile(folder + "/" + name, text); }
    double bar(double day) const {
        for (const auto& p : history.Series1.Points())
            if (p.X == day)
                return p.Y;
        return -1;
    }

    std::string folder;
    THistory history;
    std::vector<Progress> progress;
    int done = 0;
};

TEST_P(HistoryScan, TwoComputersMergeIntoOneBarPerDay) {
    file("pc-A.qiv", "[History]\n000MB=1#5\n000DT=40179\n001MB=2\n001DT=40180\nCount=2\n");
    file("pc-B.QIV", "[history]\nCOUNT=0x2\n000mb=10#25\n000dt=40180\n001MB=4E-1\n001DT=40181\n");
    history.ReloadHistory();
    EXPECT_EQ(history.Series1.Points().size(), 3u);
    EXPECT_DOUBLE_EQ(bar(40179), 1.5);
    EXPECT_DOUBLE_EQ(bar(40180), 12.25);
    EXPECT_DOUBLE_EQ(bar(40181), 0.4);
    EXPECT_DOUBLE_EQ(static_cast<double>(history.Series1.TotalFreed()), (1.5 + 2 + 10.25 + 0.4) * MB);
    EXPECT_EQ(history.FileCount, 2);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(history.LoadFailures().empty());
}

TEST_P(HistoryScan, ProgressSkipsDirectoriesAndCountsFilesWithoutHistory) {
    std::filesystem::create_directories(folder + "/dir.qiv");
    writeFile(folder + "/dir.qiv/inner.qiv", "[History]\nCount=1\n000MB=5\n000DT=40000\n");
    file("a.qiv", "[Settings]\nx=1\n"); // no History: not counted
    file("b.qiv", "[History]\nCount=3\n000MB=1\n000DT=40179\n001MB=1\n001DT=40179\n"); // entry 2 missing
    file("c.qiv", "[History]\nx=1\n");                                                 // counted, no entries
    file("d.txt", "[History]\nCount=1\n000MB=1\n000DT=40100\n"); // not a history file name
    history.ReloadHistory();

    // Two files hold history (b, c), so LastFileIndex is 1; a.qiv still moves
    // FileIndex on, so the position passes the maximum.
    const std::vector<Progress> expected = {
        {"b.qiv", 1, 1, 0, 2},
        {"b.qiv", 1, 1, 1, 2},
        {"b.qiv", 1, 1, 2, 2},
    };
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(history.FileCount, 2);
    EXPECT_EQ(history.FileIndex, 3);
    EXPECT_EQ(history.LastFileIndex, 1);
    EXPECT_DOUBLE_EQ(bar(40179), 2);
    EXPECT_EQ(history.Series1.Points().size(), 1u);
}

// Without a progress listener the files are read once, not counted first: the
// counts, the failures and the bars must be those of the counting scan.
TEST_P(HistoryScan, WithoutAListenerTheCountsAreThoseOfTheCountingScan) {
    std::filesystem::create_directories(folder + "/dir.qiv");
    file("a.qiv", "[Settings]\nx=1\n");                                   // no history: not counted
    file("b.qiv", "[History]\nCount=1\n000MB=1\n000DT=40179\n");          // counted and merged
    file("c.qiv", "[History]\n; note\nx=1\n");                            // counted, no entries
    file("d.qiv", "[History]\nCount=1\n000MB=1x\n000DT=40179\n");         // counted, left out
    file("e.qiv", "[History]\n[History]\nCount=1\n000MB=4\n000DT=1\n");   // the first section is empty
    std::filesystem::create_symlink(folder + "/gone", folder + "/f.qiv"); // cannot be read
    file("g.qiv", "[Other]\n[history]\nCOUNT=1\n000mb=2\n000dt=40180\n");

    const auto result = [this] {
        history.ReloadHistory();
        std::vector<std::string> failures;
        for (const auto& f : history.LoadFailures())
            failures.push_back(f.FileName.substr(folder.size() + 1) + ": " + f.Message);
        std::vector<std::pair<double, double>> bars;
        for (const auto& p : history.Series1.Points())
            bars.emplace_back(p.X, p.Y);
        return std::tuple(history.FileCount, history.FileIndex, history.LastFileIndex, failures, bars);
    };
    const auto counting = result();
    EXPECT_EQ(std::get<2>(counting), 3); // b, c, d, g hold history
    history.OnLoadProgress = nullptr;
    EXPECT_EQ(result(), counting);
    EXPECT_EQ(done, 2);
}

// Far past the walk of missing entries, progress still names each entry's own number.
TEST_P(HistoryScan, ProgressOfFarEntriesNamesTheirNumbers) {
    file("far.qiv", "[History]\nCount=70002\n000MB=1\n000DT=40000\n70000MB=2\n70000DT=40001\n");
    history.ReloadHistory();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (Progress{"far.qiv", 0, 0, 70000, 70001}));
    EXPECT_DOUBLE_EQ(bar(40001), 2);
}

TEST_P(HistoryScan, BadValueSkipsOnlyThatFile) {
    file("pc-A.qiv", "[History]\nCount=1\n000MB=3\n000DT=40179\n");
    file("pc-B.qiv", "[History]\nCount=2\n000MB=100\n000DT=40179\n001MB=1x5\n001DT=40180\n");
    file("pc-C.qiv", "[History]\nCount=1\n000MB=4\n000DT=40181\n");
    history.ReloadHistory();

    ASSERT_EQ(history.LoadFailures().size(), 1u);
    EXPECT_EQ(history.LoadFailures()[0].FileName, folder + "/pc-B.qiv");
    EXPECT_EQ(history.LoadFailures()[0].Message, "'1x5' is not a valid floating point value");
    // Nothing of pc-B, everything of the others; the total matches the bars.
    EXPECT_DOUBLE_EQ(bar(40179), 3);
    EXPECT_DOUBLE_EQ(bar(40181), 4);
    EXPECT_EQ(history.Series1.Points().size(), 2u);
    EXPECT_DOUBLE_EQ(static_cast<double>(history.Series1.TotalFreed()), 7 * MB);
    EXPECT_EQ(history.FileCount, 2);
    EXPECT_EQ(done, 1);
}

TEST_P(HistoryScan, PipeNamedLikeAHistoryFileDoesNotStopTheScan) {
    file("pc-A.qiv", "[History]\nCount=1\n000MB=3\n000DT=40179\n");
    const std::string pipe = folder + "/pc-pipe.qiv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto scan = std::async(std::launch::async, [this] { history.ReloadHistory(); });
    const bool finished = scan.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // A scan stuck opening the pipe is let go by a writer, so the test ends either way.
    while (scan.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
    scan.get();
    EXPECT_TRUE(finished) << "the scan waited for a writer of the pipe";
    EXPECT_EQ(history.FileCount, 1);
    EXPECT_EQ(history.FileIndex, 2);
    EXPECT_DOUBLE_EQ(bar(40179), 3);
}

TEST_P(HistoryScan, ReloadStartsOverAndMissingFolderIsEmpty) {
    file("pc-A.qiv", "[History]\nCount=1\n000MB=3\n000DT=40179\n");
    history.ReloadHistory();
    history.ReloadHistory();
    EXPECT_DOUBLE_EQ(bar(40179), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(history.Series1.TotalFreed()), 3 * MB);

    ReportFolder = folder + "/missing";
    history.ReloadHistory();
    EXPECT_TRUE(history.Series1.Points().empty());
    EXPECT_EQ(history.FileCount, 0);
    EXPECT_EQ(history.Series1.TotalFreed(), 0);
    EXPECT_TRUE(history.LoadFailures().empty()); // a missing folder is no fault
    EXPECT_EQ(done, 3);
}

// Takes away this thread's power to read past file modes (root's, or any), so that
// mode 000 refuses reading as it does for a user; given back at the end.
class WithoutAccessOverride {
public:
    WithoutAccessOverride() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutAccessOverride() {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool active() const { return m_active; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

TEST_P(HistoryScan, UnreadableFilesAndFoldersAreNamed) {
    file("pc-A.qiv", "[History]\nCount=1\n000MB=3\n000DT=40179\n");
    file("pc-B.qiv", "[History]\nCount=1\n000MB=5\n000DT=40180\n");
    ::chmod((folder + "/pc-B.qiv").c_str(), 0);
    std::filesystem::create_symlink(folder + "/gone", folder + "/pc-C.qiv");
    std::filesystem::create_symlink("pc-D.qiv", folder + "/pc-D.qiv");
    {
        WithoutAccessOverride noOverride;
        ASSERT_TRUE(noOverride.active());
        history.ReloadHistory();
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pc-B.qiv", "Permission denied"},
        {"pc-C.qiv", "No such file or directory"},
        {"pc-D.qiv", "Too many levels of symbolic links"},
    };
    std::vector<std::pair<std::string, std::string>> failures;
    for (const auto& f : history.LoadFailures())
        failures.emplace_back(f.FileName.substr(folder.size() + 1), f.Message);
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(history.FileCount, 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(history.Series1.TotalFreed()), 3 * MB);

    ::chmod(folder.c_str(), 0);
    {
        WithoutAccessOverride noOverride;
        history.ReloadHistory();
    }
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(history.LoadFailures().size(), 1u);
    EXPECT_EQ(history.LoadFailures()[0].FileName, folder);
    EXPECT_EQ(history.LoadFailures()[0].Message, "Permission denied");
    EXPECT_EQ(history.FileCount, 0);
}

// A site of many computers, with days that overlap from file to file, amounts of
// full precision, files listed newest first, files without history and files with
// a bad value: read on many threads, the merge is bit for bit the one-thread merge.
TEST_P(HistoryScan, ManyFilesMergeBitForBitAsOnOneThread) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> amount(-5.0, 4000.0);
    std::uniform_int_distribution<int> day(45000, 45400), count(0, 40), kind(0, 19);
    for (int f = 0; f < 300; ++f) {
        const int k = kind(rng);
        std::string text = k == 0 ? "[Settings]\nx=1\n" : "[History]\n";
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            char mb[64];
            std::snprintf(mb, sizeof mb, "%.15g", amount(rng));
            std::string value(mb);
            if (const auto dot = value.find('.'); dot != std::string::npos)
                value[dot] = '#';
            if (k == 1 && i == n / 2)
                value = "12x5"; // the whole file is left out
            text += entryKey(i, "MB") + "=" + value + "\n" + entryKey(i, "DT") + "=" +
                    std::to_string(day(rng)) + "\n";
        }
        file("pc-" + std::to_string(1000 + f) + ".qiv", text + "Count=" + std::to_string(n) + "\n");
    }

    struct Result {
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> points; // bits of X and Y
        std::string total;                                                         // bytes of TotalFreed
        std::vector<Progress> progress;
        std::vector<std::pair<std::string, std::string>> failures;
        int fileCount, fileIndex, lastFileIndex;
        bool operator==(const Result&) const = default;
    };
    auto scan = [&](unsigned threads) {
        history.ScanThreads = threads;
        progress.clear();
        history.ReloadHistory();
        Result r{};
        for (const auto& p : history.Series1.Points())
            r.points.emplace_back(std::bit_cast<std::uint64_t>(p.X), std::bit_cast<std::uint64_t>(p.Y),
                                  p.Label);
        const long double total = history.Series1.TotalFreed();
        r.total.assign(reinterpret_cast<const char*>(&total), 10); // the x87 value bytes, no padding
        r.progress = progress;
        for (const auto& f : history.LoadFailures())
            r.failures.emplace_back(f.FileName, f.Message);
        r.fileCount = history.FileCount;
        r.fileIndex = history.FileIndex;
        r.lastFileIndex = history.LastFileIndex;
        return r;
    };
    const Result one = scan(1);
    ASSERT_GT(one.points.size(), 300u);
    ASSERT_FALSE(one.failures.empty());
    EXPECT_TRUE(scan(GetParam()) == one);
    EXPECT_TRUE(scan(0) == one); // one per core
    EXPECT_TRUE(scan(7) == one);
}

INSTANTIATE_TEST_SUITE_P(Threads, HistoryScan, ::testing::Values(1u, 4u),
                         [](const auto& param) { return std::to_string(param.param) + "Threads"; });

} // namespace
