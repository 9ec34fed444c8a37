// Reading a catalog-sized store: 1,000 entries of ten values each, listed and
// read the way the console lists the catalog.

#include "UserRegistry.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using orveld::UserRegistry;

namespace {

// Entry keys are this path, a backslash and the GUID; makeStore writes under it and BM_ReadCatalog
// lists it.
constexpr const char* kApps = "Software\\ORVELD\\Quorvane\\Apps";

// Removes any store left at the path so each run starts empty, then writes every entry in one
// transaction committed at the end.
std::string makeStore(int entries) {
    const std::string path = "/tmp/orveld-bench-registry-" + std::to_string(getpid()) + ".db";
    std::filesystem::remove(path);
    UserRegistry reg(path);
    UserRegistry::WriteTransaction tx(reg);
    for (int i = 0; i < entries; ++i) {
        char guid[64];
        // Both fields come from i, so each key is distinct: i = 1 gives
        // {00000001-0000-4000-8000-000000000007}.
        std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", i, i * 7);
        const std::string key = std::string(kApps) + "\\" + guid;
        reg.writeString(key, "", "/opt/app" + std::to_string(i) + "/app");
        reg.writeString(key, "Title", "Application " + std::to_string(i));
        reg.writeString(key, "Version", "1.2.3." + std::to_string(i));
        reg.writeString(key, "UpdateURL", "http://updates.example.com/app" + std::to_string(i) + "/");
        reg.writeString(key, "RunParams", "/SP- /SILENT");
        reg.writeString(key, "WebIndex", "app" + std::to_string(i));
        reg.writeString(key, "TempFile", "");
        reg.writeString(key, "Mutex", "AppMutex" + std::to_string(i));
        reg.writeBinary(key, "LastCheck", std::string(8, '\x01'));
        reg.writeDword(key, "PID", static_cast<std::uint32_t>(i));
    }
    tx.commit();
    return path;
}

void BM_ReadCatalog(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::string path = makeStore(entries);
    for (auto _ : state) {
        // Opening the store inside the loop times the open as well as the listing.
        UserRegistry reg(path);
        std::size_t bytes = 0;
        // Summing the value sizes makes every value's data count, so the reads cannot be dropped.
        for (const auto& guid : reg.subkeys(kApps))
            for (const auto& v : reg.values(std::string(kApps) + "\\" + guid))
                bytes += v.data.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * entries);
    std::filesystem::remove(path);
    // Also removes the files left beside the store under the -wal and -shm suffixes.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
}
BENCHMARK(BM_ReadCatalog)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
