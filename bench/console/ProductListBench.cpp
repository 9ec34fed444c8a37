// Listing the catalog into the main window: reading every entry and filling its
// row. Must grow linearly with the number of products.

#include "ManagerDlg.h"
#include "MyWebUpdate.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_console";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A store of its own with `count` entries as applications register them.
std::string makeCatalog(int count) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orveld-bench-console-" + std::to_string(getpid()) + "-" + std::to_string(count));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = (dir / "registry.db").string();
    orveld::UserRegistry reg(path);
    orveld::UserRegistry::WriteTransaction tx(reg);
    for (int i = 0; i < count; ++i) {
        char guid[64];
        std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", i * 2654435761u, i);
        const auto key = orveld::CatalogEntryKey(guid);
        reg.writeString(key, "", "/opt/product" + std::to_string(i) + "/bin/product");
        reg.writeString(key, "Title", "Product " + std::to_string(i));
        reg.writeString(key, "Version", "1.2." + std::to_string(i % 10) + ".46");
        reg.writeString(key, "UpdateURL", "https://downloads.example.test/product/");
        reg.writeString(key, "RunParams", "/SP- /SILENT");
        reg.writeString(key, "WebIndex", i % 3 ? "product" : "");
        reg.writeString(key, "TempFile", "");
        reg.writeString(key, "Mutex", "");
        reg.writeLaterDate(key, "LastCheck", i % 4 ? 45292.25 + i : 0);
        reg.writeDword(key, "PID", i % 2 ? 1000 + i : 0);
    }
    tx.commit();
    return path;
}

// The console lists its own entry too, which it registers only with an update site.
int ownRow() {
    return orveld::OwnUpdatesRoot().empty() ? 0 : 1;
}

// Steady state: every refill deletes (and writes back) the previous rows and
// lists the catalog again.
void BM_RefillProductList(benchmark::State& state) {
    application();
    const auto path = makeCatalog(static_cast<int>(state.range(0)));
    setenv("ORVELD_REGISTRY", path.c_str(), 1);
    TMainForm form({QStringLiteral("/offline")});
    form.RefillProductList();
    for (auto _ : state) {
        form.RefillProductList();
        benchmark::DoNotOptimize(form.RowCount());
    }
    if (form.RowCount() != state.range(0) + ownRow())
        state.SkipWithError("wrong row count");
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_RefillProductList)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

// The first listing into an empty window (the rows of the previous round are
// removed outside the measurement).
void BM_FirstListing(benchmark::State& state) {
    application();
    const auto path = makeCatalog(static_cast<int>(state.range(0)));
    setenv("ORVELD_REGISTRY", path.c_str(), 1);
    TMainForm form({QStringLiteral("/offline")});
    for (auto _ : state) {
        state.PauseTiming();
        form.findChild<QTreeWidget*>(QStringLiteral("ListView1"))->clear();
        state.ResumeTiming();
        form.RefillProductList();
    }
    if (form.RowCount() != state.range(0) + ownRow())
        state.SkipWithError("wrong row count");
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_FirstListing)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
