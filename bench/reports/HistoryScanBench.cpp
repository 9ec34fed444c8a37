// The scan of a large site's report folder: 1,000 or 10,000 history files of 365
// entries each, written as the cleanup product writes them, on one thread and on
// every core.

#include "History.h"
#include "HistoryFile.h"
#include "HistorySite.h"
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

constexpr int EntriesPerFile = 365;

benchsite::Site& site(int files) {
    static benchsite::Site small("qivlog-bench-site-1000", 1000, EntriesPerFile);
    if (files == 1000)
        return small;
    static benchsite::Site large("qivlog-bench-site-10000", 10000, EntriesPerFile);
    return large;
}

// The merged result of a scan, to the bit: what more threads must not change.
std::string mergedBits(const THistory& history) {
    std::string bits;
    for (const auto& p : history.Series1.Points()) {
        bits.append(reinterpret_cast<const char*>(&p.X), sizeof p.X);
        bits.append(reinterpret_cast<const char*>(&p.Y), sizeof p.Y);
        bits += p.Label;
    }
    const long double total = history.Series1.TotalFreed();
    bits.append(reinterpret_cast<const char*>(&total), 10);
    bits += std::to_string(history.FileCount) + "/" + std::to_string(history.FileIndex);
    return bits;
}

// Arguments: files, threads (0: one per core). Each run of the many-thread scan is
// checked against the one-thread result of the same site.
void BM_ScanLargeSite(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    benchsite::Site& s = site(files);
    ReportFolder = s.folder;
    THistory history;
    history.ScanThreads = 1;
    history.ReloadHistory();
    const std::string oneThread = mergedBits(history);
    history.ScanThreads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        history.ReloadHistory();
        benchmark::DoNotOptimize(history.Series1.TotalFreed());
    }
    if (history.FileCount != files || history.Series1.Points().size() != EntriesPerFile)
        state.SkipWithError("the scan did not read the whole site");
    else if (mergedBits(history) != oneThread)
        state.SkipWithError("the result differs from the one-thread scan");
    state.SetBytesProcessed(state.iterations() * s.textBytes);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(files) * EntriesPerFile,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(state.range(1) == 1 ? "one thread" : "every core");
}
BENCHMARK(BM_ScanLargeSite)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One file's text to entries, without the file system.
void BM_ParseOneFile(benchmark::State& state) {
    std::mt19937 rng(7);
    const std::string text = benchsite::historyFile(rng, EntriesPerFile);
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
