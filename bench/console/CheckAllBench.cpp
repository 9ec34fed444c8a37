// A check-all pass of the console over 50 products served from 127.0.0.1,
// next to plain curl fetching the same 50 index files: the console's time per
// product should stay within 1.2 times curl's.

#include "GlobalCatalog.h"
#include "ManagerDlg.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int Products = 50;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_check_all";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* a = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quorvanes"));
        return a;
    }();
    return *app;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// 50 products, each with its own folder and index on the server; a fresh store.
struct Site {
    std::filesystem::path dir;
    std::unique_ptr<testsupport::TestHttpServer> server;
    QStringList indexUrls;

    Site() {
        dir = std::filesystem::temp_directory_path() / ("orveld-bench-checkall-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        server =
            std::make_unique<testsupport::TestHttpServer>(QString::fromStdString((dir / "www").string()));
        std::filesystem::create_directories(dir / "www");
        server->listen();
        const std::string base = server->baseUrl().toStdString();
        setenv("ORVELD_REGISTRY", (dir / "registry.db").c_str(), 1);
        setenv("ORVELD_UPDATES_ROOT", (base + "console/").c_str(), 1);
        writeFile(dir / "www/console/Quorvanes.xml",
                  "<Quorvanes><update version=\"1.0\"><setup file=\"s.sh\" version=\"0.0.0.1\" "
                  "/></update></Quorvanes>");
        orveld::UserRegistry reg;
        for (int i = 0; i < Products; ++i) {
            char guid[64];
            std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", 0x10000000 + i, i);
            const std::string name = "product" + std::to_string(i);
            const std::string key = orveld::CatalogEntryKey(guid);
            reg.writeString(key, "Title", "Product " + std::to_string(i));
            reg.writeString(key, "Version", "1.2.0." + std::to_string(i));
            reg.writeString(key, "UpdateURL", base + name + "/");
            reg.writeString(key, "WebIndex", name);
            // A typical index: a setup, a portable entry and a paragraph of notes.
            writeFile(
                dir / "www" / name / (name + ".xml"),
                "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\" created=\"45292.5\">\r\n"
                "    <setup file=\"" +
                    name + "-setup.exe\" version=\"1.3.0." + std::to_string(i) +
                    "\" size=\"1843200\" />\r\n    <portable file=\"" + name +
                    ".exe\" version=\"1.3.0.0\" size=\"912384\" />\r\n    <notes format=\"html\">\r\n"
                    "      <b>New:</b> faster start-up.<br>Fixed the <a "
                    "href=\"https://example.org/b/17\">crash "
                    "on exit</a> and three smaller faults.\r\n    </notes>\r\n  "
                    "</update>\r\n</Quorvanes>\r\n");
            indexUrls << server->baseUrl() + QString::fromStdString(name + "/" + name + ".xml");
        }
    }
    ~Site() { std::filesystem::remove_all(dir); }
};

Site& site() {
    static Site s;
    return s;
}

void perProduct(benchmark::State& state, double totalMs, int products) {
    state.counters["ms_per_product"] = totalMs / (static_cast<double>(state.iterations()) * products);
}

void waitFor(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// "Check all Products" in a window already open (the refill and every check).
void BM_CheckAllPass(benchmark::State& state) {
    application();
    Site& s = site();
    TMainForm form({QStringLiteral("/showall")});
    waitFor([&] { return !form.Timer1->isActive() && !form.IsWorking(); }); // the start-up pass
    double total = 0;                                                       // ms
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        form.RefreshUpdatesAction->trigger();
        waitFor([&] { return !form.IsWorking(); });
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    int failed = 0;
    for (int r = 0; r < form.RowCount(); ++r)
        failed += form.Row(r)->ImageIndex() != TMainForm::siUpdate &&
                  form.Row(r)->ImageIndex() != TMainForm::siUpToDate;
    if (form.RowCount() != Products + 1 || failed)
        state.SkipWithError("the pass did not check every product");
    perProduct(state, total, Products + 1);
    (void)s;
}
BENCHMARK(BM_CheckAllPass)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// curl fetching the same index files one after another: one process each, as a
// script would, and one process for all (connection set-up only).
void runCurl(const QStringList& args) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null")} + args);
    waitFor([&] { return curl.state() == QProcess::NotRunning; });
}

void BM_CurlEachIndex(benchmark::State& state) {
    application();
    Site& s = site();
    double total = 0; // ms
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const auto& url : s.indexUrls)
            runCurl({url});
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    perProduct(state, total, Products);
}
BENCHMARK(BM_CurlEachIndex)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CurlAllIndexesInOneProcess(benchmark::State& state) {
    application();
    Site& s = site();
    QStringList args;
    for (const auto& url : s.indexUrls)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << url;
    double total = 0; // ms
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        runCurl(args);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    perProduct(state, total, Products);
}
BENCHMARK(BM_CurlAllIndexesInOneProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
