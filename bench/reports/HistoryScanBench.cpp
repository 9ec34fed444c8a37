// The scan of a large site's report folder: 1,000 history files of 365 entries
// each, written as the cleanup product writes them.

#include "History.h"
#include "HistoryFile.h"
#include "ProfileFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace orveld::reports;

namespace {

constexpr int Files = 1000;
constexpr int EntriesPerFile = 365;

std::string historyFile(std::mt19937& rng) {
    std::uniform_real_distribution<double> megabytes(0.001, 4000.0);
    std::string text = "[History]\r\n";
    for (int i = 0; i < EntriesPerFile; ++i) {
        char amount[64];
        std::snprintf(amount, sizeof amount, "%.15g", megabytes(rng));
        for (char* c = amount; *c; ++c)
            if (*c == '.')
                *c = '#';
        text += entryKey(i, "MB") + "=" + amount + "\r\n";
        text += entryKey(i, "DT") + "=" + std::to_string(45600 + i) + "\r\n";
    }
    return text + "Count=" + std::to_string(EntriesPerFile) + "\r\n";
}

struct Site {
    std::string folder;
    std::int64_t textBytes = 0;

    Site() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qivlog-bench-site";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::mt19937 rng(42);
        for (int f = 0; f < Files; ++f) {
            const std::string text = historyFile(rng);
            std::ofstream(folder + "/pc-WS" + std::to_string(f) + ".qiv", std::ios::binary) << text;
            textBytes += static_cast<std::int64_t>(text.size());
        }
    }
    ~Site() { std::filesystem::remove_all(folder); }
};

Site& site() {
    static Site s;
    return s;
}

void BM_ScanLargeSite(benchmark::State& state) {
    Site& s = site();
    ReportFolder = s.folder;
    THistory history;
    for (auto _ : state) {
        history.ReloadHistory();
        benchmark::DoNotOptimize(history.Series1.TotalFreed());
    }
    if (history.FileCount != Files || history.Series1.Points().size() != EntriesPerFile)
        state.SkipWithError("the scan did not read the whole site");
    state.SetBytesProcessed(state.iterations() * s.textBytes);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(Files) * EntriesPerFile,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanLargeSite)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file's text to entries, without the file system.
void BM_ParseOneFile(benchmark::State& state) {
    std::mt19937 rng(7);
    const std::string text = historyFile(rng);
    for (auto _ : state) {
        const ProfileFile profile{std::string(text)};
        benchmark::DoNotOptimize(readHistory(profile).entries.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseOneFile);

} // namespace

namespace {

// One file listing many distinct days: as a single machine's long history would,
// oldest first, or newest first as another writer might list it.
constexpr int ManyDays = 100000;

struct LongHistory {
    std::string folder;

    explicit LongHistory(bool newestFirst) {
        const char* tmp = std::getenv("TMPDIR");
        folder =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/qivlog-bench-days-" + (newestFirst ? "desc" : "asc");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string text = "[History]\n";
        for (int i = 0; i < ManyDays; ++i) {
            const int day = newestFirst ? 10000 + ManyDays - 1 - i : 10000 + i;
            text += entryKey(i, "MB") + "=1#5\n" + entryKey(i, "DT") + "=" + std::to_string(day) + "\n";
        }
        text += "Count=" + std::to_string(ManyDays) + "\n";
        std::ofstream(folder + "/pc-LONG.qiv", std::ios::binary) << text;
    }
    ~LongHistory() { std::filesystem::remove_all(folder); }
};

void BM_LoadManyDays(benchmark::State& state) {
    static LongHistory ascending(false), descending(true);
    ReportFolder = state.range(0) ? descending.folder : ascending.folder;
    THistory history;
    for (auto _ : state) {
        history.ReloadHistory();
        benchmark::DoNotOptimize(history.Series1.Points().data());
    }
    if (history.Series1.Points().size() != ManyDays)
        state.SkipWithError("the load did not read every day");
    state.SetLabel(state.range(0) ? "newest first" : "oldest first");
}
BENCHMARK(BM_LoadManyDays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace
