// The console's check-all pass and `quorvtool check` over 50 products (and the
// console's own entry) served from 127.0.0.1, next to curl fetching the same
// index files six at a time (`curl --parallel --parallel-max 6`) and one curl
// process per file in sequence; each once without and once with 100 ms of
// server latency. Both passes fetch the indexes ahead, six at a time, so they
// should stay within 1.3 times `curl --parallel`. A table side by side ends the run.

#include "GlobalCatalog.h"
#include "ManagerDlg.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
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
        indexUrls << server->baseUrl() + QStringLiteral("console/Quorvanes.xml");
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

// Mean milliseconds of a whole pass, by what ran and the server's latency.
std::map<std::pair<std::string, int>, double>& figures() {
    static std::map<std::pair<std::string, int>, double> f;
    return f;
}

void record(benchmark::State& state, const std::string& what, double totalMs, int products) {
    const double pass = totalMs / static_cast<double>(state.iterations());
    state.counters["ms_per_product"] = pass / products;
    figures()[{what, static_cast<int>(state.range(0))}] = pass;
}

void waitFor(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// "Check all Products" in a window already open (the refill and every check).
void BM_CheckAllPass(benchmark::State& state) {
    application();
    Site& s = site();
    s.server->setDelay(static_cast<int>(state.range(0)));
    TMainForm form({QStringLiteral("/showall")});
    waitFor([&] {
        return !form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive() && !form.IsWorking();
    });               // the start-up pass
    double total = 0; // ms
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        form.findChild<QAction*>(QStringLiteral("RefreshUpdatesAction"))->trigger();
        waitFor([&] { return !form.IsWorking(); });
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    int failed = 0;
    for (int r = 0; r < form.RowCount(); ++r)
        failed += form.Row(r)->ImageIndex() != ciUpdate && form.Row(r)->ImageIndex() != ciUpToDate;
    if (form.RowCount() != Products + 1 || failed)
        state.SkipWithError("the pass did not check every product");
    record(state, "console pass", total, Products + 1);
}
BENCHMARK(BM_CheckAllPass)->Arg(0)->Arg(100)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// `quorvtool check` over the same catalog (the console's entry included), as a
// script would run it.
void BM_QuorvtoolCheck(benchmark::State& state) {
    application();
    Site& s = site();
    s.server->setDelay(static_cast<int>(state.range(0)));
    double total = 0; // ms
    int exitCode = -1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(QStringLiteral(QUORVTOOL), {QStringLiteral("check")});
        waitFor([&] { return tool.state() == QProcess::NotRunning; });
        exitCode = tool.exitCode();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    if (exitCode != 0)
        state.SkipWithError("quorvtool check failed");
    record(state, "quorvtool check", total, Products + 1);
}
BENCHMARK(BM_QuorvtoolCheck)->Arg(0)->Arg(100)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// curl fetching the same index files: one process per file in sequence, as a
// script would, and one process for all, six transfers at a time.
void runCurl(const QStringList& args) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null")} + args);
    waitFor([&] { return curl.state() == QProcess::NotRunning; });
}

void BM_CurlEachIndex(benchmark::State& state) {
    application();
    Site& s = site();
    s.server->setDelay(static_cast<int>(state.range(0)));
    double total = 0; // ms
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const auto& url : s.indexUrls)
            runCurl({url});
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        total += t.nsecsElapsed() / 1e6;
    }
    record(state, "curl, one per file", total, Products + 1);
}
BENCHMARK(BM_CurlEachIndex)->Arg(0)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CurlParallel(benchmark::State& state) {
    application();
    Site& s = site();
    s.server->setDelay(static_cast<int>(state.range(0)));
    // Without --parallel-immediate curl waits for its first connection before it
    // opens the others, and against this HTTP/1.1 server fetches one at a time.
    QStringList args{QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
                     QStringLiteral("--parallel-max"), QStringLiteral("6")};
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
    record(state, "curl --parallel-max 6", total, Products + 1);
}
BENCHMARK(BM_CurlParallel)->Arg(0)->Arg(100)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void printTable() {
    const char* const rows[] = {"console pass", "quorvtool check", "curl --parallel-max 6",
                                "curl, one per file"};
    std::printf("\n%d index files, ms per pass      latency 0 ms   latency 100 ms\n", Products + 1);
    for (const char* row : rows) {
        std::printf("%-28s", row);
        for (int delay : {0, 100}) {
            const auto it = figures().find({row, delay});
            const auto curl = figures().find({"curl --parallel-max 6", delay});
            if (it == figures().end())
                std::printf("   %14s", "-");
            else if (curl != figures().end() && curl->second > 0)
                std::printf("   %6.0f (%4.2fx)", it->second, it->second / curl->second);
            else
                std::printf("   %14.0f", it->second);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
