// Patches and resumed downloads, measured. Not a test: it prints figures.
//
//   bench_delta pair OLDFILE NEWFILE    a real pair of releases: the patch's size
//                                       against the new file, the time to make and
//                                       to apply it
//   bench_delta memory [MiB]            applying a patch to a setup of that size
//                                       (400): peak memory of a process that does
//                                       only that
//   bench_delta resume [MiB] [PERCENT]  a download of that size (400) cut at
//                                       PERCENT (60) and run again: what the second
//                                       run fetched, and whether it was verified
//
// Files go into $TMPDIR. The pair for the figures in the notes is mariadbd of
// Debian 12's mariadb-server-core 10.11.18 and 10.11.19, fetched once with
// `apt-get download` into build/bench-cache (never committed).

#include "DeltaPatch.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "ProductCache.h"
#include "ServedProduct.h"
#include "Sha256.h"
#include "TestHttpServer.h"
#include "UpdateRun.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orveld;

namespace {

// Steady-clock seconds; only differences between two calls mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a "Name: value kB" line of this process's status, with the colon included in `field`.
// strtol skips the spaces and stops at " kB", so "VmHWM:   51234 kB" gives 51234. A missing field
// gives -1.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

std::uint64_t fileSize(const std::string& path) {
    // The throwing overload: a missing path ends in std::filesystem::filesystem_error.
    return static_cast<std::uint64_t>(fs::file_size(path));
}

std::string workFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp rewrites the six X's in place, which the writable data() of std::string allows; each
    // call makes a new folder.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-delta-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return folder;
}

// Applies in a process of its own, so that its peak memory is the apply's alone.
int applyMain(const std::string& base, const std::string& patch, const std::string& out, std::uint64_t size) {
    const int b = ::open(base.c_str(), O_RDONLY), p = ::open(patch.c_str(), O_RDONLY),
              o = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Only ApplyPatch is timed, not the opening of the files.
    const double start = now();
    const PatchResult r = ApplyPatch(b, p, o, size);
    const double seconds = now() - start;
    // Five space-separated fields whose order applyInChild's fscanf must match. VmHWM is the peak
    // resident size; RssAnon is the anonymous resident size at this moment.
    std::printf("%.3f %llu %ld %ld %s\n", seconds, static_cast<unsigned long long>(r.DecoderPeakBytes),
                statusKiB("VmHWM:"), statusKiB("RssAnon:"), Sha256Hex(r.Digest).c_str());
    return 0;
}

// The fields keep their defaults unless the child's line is read in full.
struct Applied {
    double seconds = 0;
    unsigned long long decoderPeak = 0;
    long peakKiB = 0, anonKiB = 0;
    std::string digest;
};

Applied applyInChild(const char* self, const std::string& base, const std::string& patch, const std::string& out,
                     std::uint64_t size) {
    // Re-runs this program (argv[0]) in apply mode, with each path in single quotes for the shell.
    const std::string command = std::string(self) + " apply '" + base + "' '" + patch + "' '" + out + "' " +
                                std::to_string(size);
    Applied a;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // 79 characters plus the terminator leave room for a 64-character SHA-256 hex digest.
        char digest[80] = {};
        if (std::fscanf(pipe, "%lf %llu %ld %ld %79s", &a.seconds, &a.decoderPeak, &a.peakKiB, &a.anonKiB,
                        digest) == 5)
            a.digest = digest;
        ::pclose(pipe);
    }
    return a;
}

int pairMain(const char* self, const std::string& oldFile, const std::string& newFile) {
    const std::string folder = workFolder();
    const std::string patch = folder + "/pair.zst";
    double start = now();
    // The first option is the level that the report line prints as 19. The return value is
    // reported as the patch's size.
    const std::uint64_t size = MakePatch(oldFile, newFile, patch, {19, {}});
    const double made = now() - start;
    const std::uint64_t full = fileSize(newFile);
    // The apply runs in a child, so MakePatch's memory in this process does not inflate the
    // apply's peak.
    const Applied a = applyInChild(self, oldFile, patch, folder + "/pair.out", full);
    // Compares the digest the child reported for its output with a fresh hash of the new file.
    const bool same = a.digest == Sha256Hex(Sha256OfFile(newFile));
    std::printf("pair: %s -> %s\n", oldFile.c_str(), newFile.c_str());
    std::printf("  new file %llu bytes, patch %llu bytes: %.2f %% of the full file\n",
                static_cast<unsigned long long>(full), static_cast<unsigned long long>(size), 100.0 * size / full);
    std::printf("  made in %.1f s (level 19, long matching); applied in %.3f s, result %s\n", made, a.seconds,
                same ? "identical" : "DIFFERENT");
    fs::remove_all(folder);
    return same ? 0 : 1;
}

// A setup of `mib` MiB and the next release of it: most of it the same, a few
// changed stretches and some new code.
void writeReleasePair(const std::string& base, const std::string& next, std::uint64_t mib) {
    std::mt19937_64 gen(42);
    std::ofstream a(base, std::ios::binary), b(next, std::ios::binary);
    // 1<<17 words of 8 bytes each make 1,048,576 bytes.
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    for (std::uint64_t i = 0; i < mib; ++i) {
        for (auto& w : block)
            w = gen();
        a.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        // Every 16th MiB (i = 0, 16, 32, …) gets 512 words changed, 64 words apart, after the base
        // copy is written; 400 MiB yields 25 altered blocks. The next pass regenerates the block,
        // so changes don't carry over.
        if (i % 16 == 0)
            for (std::size_t k = 0; k < 512; ++k)
                block[k * 64] ^= gen();
        b.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

int memoryMain(const char* self, std::uint64_t mib) {
    const std::string folder = workFolder();
    const std::string base = folder + "/base", next = folder + "/next", patch = folder + "/patch.zst";
    writeReleasePair(base, next, mib);
    const double start = now();
    // Level 3 here, as the report line says.
    const std::uint64_t size = MakePatch(base, next, patch, {3, {}});
    const double made = now() - start;
    const Applied a = applyInChild(self, base, patch, folder + "/out", fileSize(next));
    const bool same = a.digest == Sha256Hex(Sha256OfFile(next));
    std::printf("memory: a %llu MiB setup from a %llu-byte patch (made in %.1f s at level 3)\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(size), made);
    std::printf("  applied in %.2f s, result %s\n", a.seconds, same ? "identical" : "DIFFERENT");
    // The decoder peak is in bytes (divided by 1048576); the status figures are in KiB (divided by
    // 1024).
    std::printf("  decoder's own memory at most %.2f MiB; process peak resident %.1f MiB (VmHWM, base and "
                "result mapped from the page cache included); anonymous memory at the end %.1f MiB\n",
                a.decoderPeak / 1048576.0, a.peakKiB / 1024.0, a.anonKiB / 1024.0);
    fs::remove_all(folder);
    return same ? 0 : 1;
}

int resumeMain(int argc, char** argv, std::uint64_t mib, int percent) {
    // The last argument 0 keeps a QT_QPA_PLATFORM the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // no window is shown
    // Made before the Qt-based server, client and run below.
    QApplication app(argc, argv);
    const std::string folder = workFolder();
    // The run's cache and downloads go where the bench's files are.
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    const std::string site = folder + "/site";
    fs::create_directories(site);
    {
        std::ofstream setup(site + "/Bench-Setup.bin", std::ios::binary);
        // The body is this 17-byte script followed by mib MiB of random words, so 400 MiB gives
        // 419,430,417 bytes.
        setup << "#!/bin/sh\nexit 0\n";
        std::mt19937_64 gen(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t i = 0; i < mib; ++i) {
            for (auto& w : block)
                w = gen();
            setup.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    // The writing stream's scope has closed, so the file is flushed before it is sized and hashed.
    const std::string setupPath = site + "/Bench-Setup.bin";
    const std::uint64_t size = fileSize(setupPath);
    IndexFileRecord r;
    r.Version = "2.0.0.0";
    r.SetupName = "Bench-Setup.bin";
    r.SetupSize = static_cast<std::int64_t>(size);
    // The index carries the size and SHA-256 that the run checks its download against.
    r.SetupSha256 = Sha256Hex(Sha256OfFile(setupPath));
    std::ofstream(site + "/Bench.xml", std::ios::binary) << BuildIndexFile(r);

    testsupport::TestHttpServer server(QString::fromStdString(site));
    server.listen();
    const UpdateRequest request =
        ServedProductRequest(server, "Bench", "{5E000000-0000-4000-8000-000000000005}", cmVerySilent);
    HttpClient http;
    SilentPrompt prompt;
    bool verified = false;
    UpdateRunEvents events;
    // The whole, verified download; nothing is started.
    events.RestartNeeded = [&](const std::string&, const std::string&, bool& allow) {
        verified = true;
        allow = false;
    };
    // The first run is cut at `percent` and its outcome is ignored; clearing the fault lets the
    // second run finish.
    server.setFault(QStringLiteral("/Bench-Setup.bin"), testsupport::HttpFault::CutAt, percent);
    UpdateRun(http, prompt, events).Execute(request);
    server.clearFaults();
    // Only the second, resumed run is timed.
    const double start = now();
    UpdateRun(http, prompt, events).Execute(request);
    const double seconds = now() - start;
    const auto requests = server.requestsFor(QStringLiteral("/Bench-Setup.bin"));
    std::uint64_t from = 0;
    // Unless exactly two requests arrived, `from` stays 0 and the whole file counts as fetched.
    if (requests.size() == 2) {
        const QByteArray range = requests[1].header("Range");
        // "bytes=251658240-" loses its prefix and trailing dash, leaving 251658240; anything else
        // gives 0.
        from = range.startsWith("bytes=") ? range.mid(6, range.size() - 7).toULongLong() : 0;
    }
    const std::uint64_t fetched = size - from;
    // The bytes after the cut: 419,430,417 at 60 % gives 419,430,417 − 251,658,250 = 167,772,167.
    const std::uint64_t rest = size - size * static_cast<std::uint64_t>(percent) / 100;
    std::printf("resume: a %llu-byte download cut at %d %%, then run again\n", static_cast<unsigned long long>(size),
                percent);
    std::printf("  second run asked from byte %llu and fetched %llu bytes (%.2f %% of the file; the rest is "
                "%llu bytes, +1 MiB allowed: %s) in %.2f s; the result %s\n",
                static_cast<unsigned long long>(from), static_cast<unsigned long long>(fetched),
                100.0 * fetched / size, static_cast<unsigned long long>(rest),
                fetched <= rest + 1048576 ? "within" : "OVER", seconds,
                verified ? "matched its sha256 and size" : "was NOT verified");
    fs::remove_all(folder);
    // Success needs both the verified download and a fetch within the allowance.
    return verified && fetched <= rest + 1048576 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // With no argument the mode is empty and falls through to the usage line.
    const std::string mode = argc > 1 ? argv[1] : "";
    // The child entry that applyInChild starts; it needs exactly four arguments after the mode.
    if (mode == "apply" && argc == 6)
        return applyMain(argv[2], argv[3], argv[4], std::strtoull(argv[5], nullptr, 10));
    if (mode == "pair" && argc == 4)
        return pairMain(argv[0], argv[2], argv[3]);
    if (mode == "memory")
        return memoryMain(argv[0], argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 400);
    if (mode == "resume")
        return resumeMain(argc, argv, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 400,
                          argc > 3 ? std::atoi(argv[3]) : 60);
    std::fprintf(stderr, "usage: bench_delta pair OLDFILE NEWFILE | memory [MiB] | resume [MiB] [PERCENT]\n");
    // Status 2 marks a usage error, apart from the 1 of a failed measurement.
    return 2;
}
