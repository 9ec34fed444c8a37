// Download throughput and memory of the update engine, against curl, from the
// same loopback server in the same run. Not a test: it prints figures.
//
//   bench_download [--sizes MiB,...] [--rounds N] [SERVER_PROGRAM]
//
// For each size it publishes an index with a "setup" of that many bytes, starts
// orveld-testserver on the folder, and then, per round: runs a whole engine update
// run (very silent; the restart is refused so nothing is started, and the download is deleted) in a child
// process that reports its time and processor time (user + system, every thread) from the run's start to
// its whole, verified download, where the setup would start, and its peak memory; and `curl -o` for the
// same URL (the whole curl process). The best round of each counts. Without curl only the engine's
// figures are shown.

#include "EngineTestHost.h"
#include "IndexFile.h"
#include "UpdateFiles.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time (user + system), seconds: of this process's every thread, or of
// the children waited for so far.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory of this process, KiB.
long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The child: one engine run that downloads the setup of `root`'s index.
int clientMain(int argc, char** argv, const std::string& root) {
    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Bench"));
    orveld::TSimpleWebUpdateForm engine;
    enginetest::TestHost host(&engine);
    host.updatesRoot = root;
    host.indexName = "Bench";
    host.tempFile = "Bench";
    host.checkMode = orveld::cmVerySilent;
    // The run asks to restart only after a whole download of the index's size; the
    // file is measured then, since a refused restart deletes it.
    std::uintmax_t bytes = 0;
    bool complete = false;
    double end = 0, endCpu = 0;
    host.onRestartNeeded = [&](bool& allow) {
        // The download is whole and verified here, as curl's is when it ends; the
        // deletion that the refusal brings is the benchmark's, not the engine's work.
        end = now();
        endCpu = cpuSeconds(RUSAGE_SELF);
        allow = false;
        const std::string folder = orveld::DownloadFolder();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename().string().rfind("Bench", 0) == 0) {
                bytes = std::max(bytes, it->file_size(ec));
                complete = true;
            }
    };
    std::string error;
    host.onErrorOccured = [&](const std::string& m) { error = m; };
    const double start = now(), startCpu = cpuSeconds(RUSAGE_SELF);
    engine.Run(true);
    const double seconds = (complete ? end : now()) - start;
    const double cpu = (complete ? endCpu : cpuSeconds(RUSAGE_SELF)) - startCpu;
    std::printf("%.6f %.6f %llu %ld %s\n", seconds, cpu, static_cast<unsigned long long>(bytes), peakRssKiB(),
                error.c_str());
    return complete ? 0 : 1;
}

std::string runCapture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

void writeBody(const std::string& path, std::uint64_t size) {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + i / 4093);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size; done += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - done)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--client") == 0)
        return clientMain(argc, argv, argv[2]);

    std::string server = TESTSERVER_PATH;
    std::vector<std::uint64_t> sizesMiB = {400, 1024};
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
            sizesMiB.clear();
            for (char* s = std::strtok(argv[++i], ","); s; s = std::strtok(nullptr, ","))
                sizesMiB.push_back(std::strtoull(s, nullptr, 10));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            server = argv[i];
        }
    }
    if (!fs::exists(server)) {
        std::fprintf(stderr, "server program %s not found\n", server.c_str());
        return 2;
    }
    const bool haveCurl = std::system("curl --version > /dev/null 2>&1") == 0;
    const std::string self = fs::canonical("/proc/self/exe").string();

    char dirTemplate[] = "/tmp/orveld-bench-download-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string site = dir + "/site";
    fs::create_directories(site);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(dir + "/runtime");
    fs::permissions(dir + "/runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);

    // The server, as its own process: neither client shares its thread.
    int fromServer[2];
    if (pipe(fromServer) != 0)
        return 1;
    const pid_t serverPid = fork();
    if (serverPid == 0) {
        dup2(fromServer[1], 1);
        close(fromServer[0]);
        execl(server.c_str(), server.c_str(), site.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fromServer[1]);
    char portText[16] = {};
    if (read(fromServer[0], portText, sizeof portText - 1) <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const std::string root = "http://127.0.0.1:" + std::string(portText, std::strcspn(portText, "\n")) + "/";

    std::printf("%-8s %12s %10s %8s %12s %10s %9s %16s\n", "size", "engine MB/s", "curl MB/s", "ratio",
                "engine cpu s", "curl cpu s", "cpu ratio", "engine peak RSS");
    for (const auto mib : sizesMiB) {
        const std::uint64_t size = mib << 20;
        writeBody(site + "/bench-setup.bin", size);
        orveld::IndexFileRecord index;
        index.Version = "9.0.0.0";
        index.SetupName = "bench-setup.bin";
        index.SetupSize = static_cast<std::int64_t>(size);
        std::ofstream(site + "/Bench.xml") << orveld::BuildIndexFile(index);

        double bestEngine = 1e9, bestCurl = 1e9, engineCpu = 1e9, curlCpu = 1e9;
        long peak = 0;
        for (int r = 0; r < rounds; ++r) {
            const std::string out = runCapture("'" + self + "' --client " + root);
            double seconds = 0, cpu = 0;
            unsigned long long bytes = 0;
            long rss = 0;
            if (std::sscanf(out.c_str(), "%lf %lf %llu %ld", &seconds, &cpu, &bytes, &rss) != 4 ||
                bytes != size) {
                std::fprintf(stderr, "engine run failed: %s\n", out.c_str());
                return 1;
            }
            bestEngine = std::min(bestEngine, seconds);
            engineCpu = std::min(engineCpu, cpu);
            peak = std::max(peak, rss);
            if (haveCurl) {
                const std::string target = dir + "/curl.bin";
                const double start = now(), cpuStart = cpuSeconds(RUSAGE_CHILDREN);
                const int rc =
                    std::system(("curl -s -o '" + target + "' " + root + "bench-setup.bin").c_str());
                const double elapsed = now() - start;
                curlCpu = std::min(curlCpu, cpuSeconds(RUSAGE_CHILDREN) - cpuStart);
                if (rc != 0 || fs::file_size(target) != size) {
                    std::fprintf(stderr, "curl failed\n");
                    return 1;
                }
                fs::remove(target);
                bestCurl = std::min(bestCurl, elapsed);
            }
        }
        const double mb = static_cast<double>(size) / 1e6;
        if (haveCurl)
            std::printf("%5llu MiB %12.0f %10.0f %8.2f %12.3f %10.3f %9.2f %12ld KiB\n",
                        static_cast<unsigned long long>(mib), mb / bestEngine, mb / bestCurl,
                        bestCurl / bestEngine, engineCpu, curlCpu, engineCpu / curlCpu, peak);
        else
            std::printf("%5llu MiB %12.0f %10s %8s %12.3f %10s %9s %12ld KiB\n",
                        static_cast<unsigned long long>(mib), mb / bestEngine, "-", "-", engineCpu, "-", "-",
                        peak);
        std::fflush(stdout);
    }
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
