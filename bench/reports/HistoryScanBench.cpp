// The scan of a large site's report folder: 1,000 or 10,000 history files of 365
// entries each, written as the cleanup product writes them, on one thread and on
// every core.

#include "History.h"
#include "HistoryFile.h"
#include "HistorySite.h"
#include "ProfileFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Seconds per scan on one thread, by site size: what the scan on every core is
// measured against in the same run.
std::map<int, double> oneThreadSeconds;

// Arguments: files, threads (0: one per core). Each run of the many-thread scan is
// checked against the one-thread result of the same site. CPU is the whole
// process's, so CPU over Time is the number of cores kept busy; "speedup" is the
// one-thread time over this one.
void BM_ScanLargeSite(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    benchsite::Site& s = site(files);
    ReportFolder = s.folder;
    THistory history;
    history.ScanThreads = 1;
    history.ReloadHistory();
    const std::string oneThread = mergedBits(history);
    history.ScanThreads = static_cast<unsigned>(state.range(1));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        history.ReloadHistory();
        benchmark::DoNotOptimize(history.Series1.TotalFreed());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if (state.range(1) == 1)
        oneThreadSeconds[files] = seconds;
    else if (oneThreadSeconds.contains(files))
        state.counters["speedup"] = oneThreadSeconds[files] / seconds;
    if (history.FileCount != files || history.Series1.Points().size() != EntriesPerFile)
        state.SkipWithError("the scan did not read the whole site");
    else if (mergedBits(history) != oneThread)
        state.SkipWithError("the result differs from the one-thread scan");
    state.SetBytesProcessed(state.iterations() * s.textBytes);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(files) * EntriesPerFile,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(state.range(1) == 1 ? "one thread" : "every core");
}
// One thread before every core, for each size.
BENCHMARK(BM_ScanLargeSite)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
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
