// Qivlog's export of a large site against `cat` of the same files, in one run.
// Not a test: it prints figures.
//
//   bench_qivlog_export [--files N,...] [--rounds N] [QIVLOG_PROGRAM]
//
// For each size it writes a report folder of N history files of 365 days, reads
// it once so that both programs find it in the page cache, and then, per round,
// runs `qivlog --export FILE.csv FOLDER` and `cat` of every file (to /dev/null).
// The best round of each counts; qivlog's processor time over its wall time tells
// how many cores it kept busy.

#include "HistorySite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Timing {
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds of the child
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs the program with its output on /dev/null; wall is -1 when it failed.
Timing run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        t.wall = -1;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    std::string qivlog = QIVLOG_PATH;
    std::vector<int> sizes = {1000, 10000};
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            sizes.clear();
            for (char* s = std::strtok(argv[++i], ","); s; s = std::strtok(nullptr, ","))
                sizes.push_back(std::atoi(s));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            qivlog = argv[i];
        }
    }
    const char* cat = "/bin/cat";
    char dirTemplate[] = "/tmp/orveld-bench-export-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("ORVELD_REGISTRY", (dir + "/registry.db").c_str(), 1);
    fs::create_directories(dir + "/runtime");
    fs::permissions(dir + "/runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);

    std::printf("%-7s %8s %10s %10s %8s %12s %10s\n", "files", "MB", "qivlog s", "cat s", "ratio",
                "qivlog cpu s", "cores used");
    for (const int files : sizes) {
        const benchsite::Site site("site-" + std::to_string(files), files, 365);
        std::vector<std::string> catArgs = {cat};
        for (const auto& e : fs::directory_iterator(site.folder))
            catArgs.push_back(e.path().string());
        std::sort(catArgs.begin() + 1, catArgs.end());
        const std::vector<std::string> exportArgs = {qivlog, "--export", dir + "/report.csv", site.folder};
        run(catArgs); // into the page cache

        Timing bestExport{1e9, 0}, bestCat{1e9, 0};
        for (int r = 0; r < rounds; ++r) {
            const Timing e = run(exportArgs);
            const Timing c = run(catArgs);
            if (e.wall < 0 || c.wall < 0) {
                std::fprintf(stderr, "%s failed\n", e.wall < 0 ? "qivlog --export" : "cat");
                return 1;
            }
            if (e.wall < bestExport.wall)
                bestExport = e;
            if (c.wall < bestCat.wall)
                bestCat = c;
        }
        std::printf("%-7d %8.0f %10.3f %10.3f %8.2f %12.3f %10.2f\n", files,
                    static_cast<double>(site.textBytes) / 1e6, bestExport.wall, bestCat.wall,
                    bestExport.wall / bestCat.wall, bestExport.cpu, bestExport.cpu / bestExport.wall);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
