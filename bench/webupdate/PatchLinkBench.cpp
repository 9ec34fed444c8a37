// A whole `quorvtool upgrade` that travels as a patch over a slow link, against
// `curl` fetching the whole new file over the same link, in one run. Not a test:
// it prints figures.
//
//   bench_patch_link OLDFILE NEWFILE [--rate BYTES_PER_S] [--rounds N] [--keep]
//
// OLDFILE is the installed program, NEWFILE its next release. The bench
// publishes NEWFILE as a signed portable update of a product, made with the real
// tools (`quorvtool index write --only-portable --patch-from OLDFILE:1.0.0.0
// --sign-key ...`), serves it with `orveld-testserver --rate` (10 MB/s by
// default), and registers the product (`quorvtool register`) in a private store
// with OLDFILE as its program. Per round it times, each as a whole process from
// start to exit:
//   - `quorvtool upgrade GUID` with the patch usable (index, patch, apply, check,
//     replacement of the program and its new version recorded);
//   - `curl -o` of NEWFILE from the same server;
//   - for reference, `quorvtool upgrade GUID` when the installed program is not
//     the patch's base (one byte differs), so that it downloads the whole file.
// The installed program must then hash to NEWFILE's SHA-256. Whether the patch
// was used is read from the server's log (the patch fetched, the whole file
// not) and from quorvtool's own log; a run that fell back is reported as such
// and does not count. The best round of each counts. Bytes are what the server
// sent, heads included.
//
// The pair for the figures in the notes: mariadbd of Debian 12's
// mariadb-server-core 10.11.18 and 10.11.19, fetched once into build/bench-cache
// (never committed):
//   apt-get download mariadb-server-core=1:10.11.18-0+deb12u1   (and 1:10.11.19-0+deb12u1)
//   dpkg-deb -x mariadb-server-core_1%3a10.11.18-0+deb12u1_amd64.deb x18   (and 19 into x19)
//   bench_patch_link x18/usr/sbin/mariadbd x19/usr/sbin/mariadbd

#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* Guid = "{B0000000-0000-4000-8000-00000000000B}";
constexpr const char* Title = "Bench";
constexpr const char* OldVersion = "1.0.0.0";
constexpr const char* NewVersion = "1.0.1.0";
constexpr const char* Published = "bench-app"; // the portable file's name on the site
constexpr double Goal = 0.3;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fileHash(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return "(missing)";
    return orveld::Sha256Hex(orveld::Sha256OfFile(path));
}

pid_t g_server = 0; // the server we started, stopped on the way out

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_patch_link: %s\n", what.c_str());
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
    }
    std::exit(1);
}

// Starts `args` with stdout and stderr into those files ("" keeps ours).
pid_t start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const auto redirect = [](const std::string& path, int to) {
            if (path.empty())
                return;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, to) < 0)
                _exit(126);
        };
        redirect(out, 1);
        redirect(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    return pid;
}

struct Ran {
    int exitCode = -1;
    double seconds = 0;
    std::string out, err;
};

// Runs a program to its end: its whole lifetime, from before the fork to the reap.
Ran run(const std::vector<std::string>& args, const std::string& folder) {
    const std::string out = folder + "/last.out", err = folder + "/last.err";
    Ran r;
    const double begin = now();
    const pid_t pid = start(args, out, err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.seconds = now() - begin;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// A helper command that must succeed; its stdout.
std::string must(const std::vector<std::string>& args, const std::string& folder) {
    const Ran r = run(args, folder);
    if (r.exitCode != 0) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        fail(line + "failed (" + std::to_string(r.exitCode) + "): " + r.err);
    }
    return r.out;
}

// What the server answered, from its log: one entry per connection.
struct Answer {
    std::string target;
    int status = 0;
    long long bytes = 0;
};

// Reads the server's log from `offset` until every request in it has its
// connection closed (the server logs the close when it has handed every byte
// to the system); moves `offset` past what it read.
std::vector<Answer> answersSince(const std::string& log, std::size_t& offset) {
    const double deadline = now() + 10;
    for (;;) {
        const std::string text = readFile(log);
        std::map<long, Answer> answers;
        std::map<long, bool> closed;
        std::size_t end = offset;
        for (std::size_t at = offset; at < text.size();) {
            const std::size_t nl = text.find('\n', at);
            if (nl == std::string::npos)
                break;
            const std::string line = text.substr(at, nl - at);
            at = end = nl + 1;
            long id = 0;
            int status = 0;
            long long bytes = 0;
            char method[16] = {}, target[1024] = {};
            if (std::sscanf(line.c_str(), "#%ld done %d %lld", &id, &status, &bytes) == 3) {
                answers[id].status = status;
                answers[id].bytes = bytes;
                closed[id] = true;
            } else if (std::sscanf(line.c_str(), "#%ld %15s %1023s", &id, method, target) == 3) {
                answers[id].target = target;
                closed.try_emplace(id, false);
            }
        }
        const bool whole = std::all_of(closed.begin(), closed.end(), [](const auto& c) { return c.second; });
        if (whole || now() > deadline) {
            if (!whole)
                std::fprintf(stderr, "bench_patch_link: the server did not close every connection\n");
            offset = end;
            std::vector<Answer> out;
            for (const auto& [id, a] : answers)
                out.push_back(a);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long long bytesFor(const std::vector<Answer>& answers, const std::string& target = {}) {
    long long sum = 0;
    for (const auto& a : answers)
        if (target.empty() || a.target == target)
            sum += a.bytes;
    return sum;
}

bool fetched(const std::vector<Answer>& answers, const std::string& target) {
    return std::any_of(answers.begin(), answers.end(),
                       [&](const Answer& a) { return a.target == target && a.status == 200; });
}

std::string describe(const std::vector<Answer>& answers) {
    std::string text;
    for (const auto& a : answers)
        text += (text.empty() ? "" : ", ") + a.target + " " + std::to_string(a.status) + " " +
                std::to_string(a.bytes);
    return text;
}

// Puts `source` in place as the program, in one rename, as an install would.
void install(const std::string& source, const std::string& program, bool damage) {
    const std::string next = program + ".next";
    fs::copy_file(source, next, fs::copy_options::overwrite_existing);
    if (damage) {
        std::fstream f(next, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(-1, std::ios::end);
        const char last = static_cast<char>(f.get());
        f.seekp(-1, std::ios::end);
        f.put(static_cast<char>(last ^ 0x5a));
    }
    fs::permissions(next, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::rename(next, program);
}

struct Result {
    double seconds = 1e9;
    long long bytes = 0;
    int valid = 0; // rounds that counted
};

void keepBest(Result& best, double seconds, long long bytes) {
    ++best.valid;
    if (seconds < best.seconds) {
        best.seconds = seconds;
        best.bytes = bytes;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    long long rate = 10000000;
    int rounds = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2 || rate <= 0 || rounds <= 0) {
        std::fprintf(stderr,
                     "usage: bench_patch_link OLDFILE NEWFILE [--rate BYTES_PER_S] [--rounds N] [--keep]\n");
        return 2;
    }
    const std::string oldFile = fs::absolute(files[0]).string(), newFile = fs::absolute(files[1]).string();
    const std::string quorvtool = QUORVTOOL_PATH, server = TESTSERVER_PATH;
    for (const auto& path : {oldFile, newFile, quorvtool, server})
        if (!fs::is_regular_file(path))
            fail(path + " not found");
    if (std::system("curl --version > /dev/null 2>&1") != 0)
        fail("curl is needed");
    const std::string curl = "/usr/bin/curl";

    // A private world: store, caches and home of our own.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orveld-bench-link-XXXXXX";
    if (!mkdtemp(dir.data()))
        fail("mkdtemp failed");
    for (const char* sub : {"config", "data", "cache", "tmp", "home", "runtime", "site", "apps"})
        fs::create_directories(dir + "/" + sub);
    fs::permissions(dir + "/runtime", fs::perms::owner_all);
    setenv("ORVELD_REGISTRY", (dir + "/config/registry.db").c_str(), 1);
    for (const auto& [name, sub] :
         std::vector<std::pair<const char*, const char*>>{{"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_DATA_HOME", "data"},
                                                          {"XDG_CACHE_HOME", "cache"},
                                                          {"XDG_RUNTIME_DIR", "runtime"},
                                                          {"TMPDIR", "tmp"},
                                                          {"HOME", "home"}})
        setenv(name, (dir + "/" + sub).c_str(), 1);
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);

    // The release, made and signed with the real tools.
    const std::string site = dir + "/site", key = dir + "/maker.key";
    const std::string publicKey = [&] {
        std::string k = must({quorvtool, "keygen", "-o", key}, dir);
        k.erase(k.find_last_not_of("\r\n") + 1);
        return k;
    }();
    fs::copy_file(newFile, site + "/" + Published);
    const double makeStart = now();
    const Ran written =
        run({quorvtool, "index", "write", "--setup", site + "/" + Published, "--version", NewVersion,
             "--only-portable", "--portable-name", Published, "--name", Title, "--sign-key", key, "--product",
             Guid, "--patch-from", oldFile + ":" + OldVersion},
            dir);
    const double made = now() - makeStart;
    if (written.exitCode != 0)
        fail("index write failed: " + written.err);
    const std::string patchName = std::string(Published) + ".from-" + OldVersion + ".zst";
    if (!fs::is_regular_file(site + "/" + patchName))
        fail("index write listed no patch: " + written.err);
    const auto fullSize = static_cast<long long>(fs::file_size(newFile));
    const auto patchSize = static_cast<long long>(fs::file_size(site + "/" + patchName));
    const std::string newHash = fileHash(newFile);

    // The link.
    const std::string log = dir + "/server.log";
    int fromServer[2];
    if (pipe(fromServer) != 0)
        fail("pipe failed");
    const pid_t serverPid = fork();
    if (serverPid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (serverPid == 0) {
        dup2(fromServer[1], 1);
        close(fromServer[0]);
        close(fromServer[1]);
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (logFd < 0 || dup2(logFd, 2) < 0)
            _exit(126);
        const std::string rateText = std::to_string(rate);
        execl(server.c_str(), server.c_str(), site.c_str(), "0", "--rate", rateText.c_str(), "--log",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    g_server = serverPid;
    close(fromServer[1]);
    char portText[16] = {};
    if (read(fromServer[0], portText, sizeof portText - 1) <= 0)
        fail("the server did not start");
    const std::string root = "http://127.0.0.1:" + std::string(portText, std::strcspn(portText, "\n")) + "/";
    std::size_t logOffset = 0;

    // The product, as its setup would register it, with the old release as its program.
    const std::string program = dir + "/apps/bench-app";
    install(oldFile, program, false);
    must({quorvtool, "register", Guid, "--program", program, "--title", Title, "--version", OldVersion,
          "--update-url", root, "--index", Title, "--public-key", publicKey},
         dir);

    std::printf("pair: %s -> %s\n", oldFile.c_str(), newFile.c_str());
    std::printf("  new file %lld bytes; patch %lld bytes (%.2f %%), made by index write in %.1f s\n",
                fullSize, patchSize, 100.0 * patchSize / fullSize, made);
    std::printf("link: orveld-testserver --rate %lld (%.1f MB/s), %d round(s)\n\n", rate, rate / 1e6, rounds);
    std::printf("%-6s %-34s %9s %12s  %s\n", "round", "run", "seconds", "bytes", "notes");
    std::fflush(stdout);

    const std::string upgradeLine = std::string(Title) + "\t" + OldVersion + "\t" + NewVersion + "\n";
    const std::string fullTarget = std::string("/") + Published, patchTarget = "/" + patchName;
    Result patched, whole, reference;
    std::string roundRatios; // each round's upgrade over its own curl, when both counted
    int fellBack = 0, failed = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The upgrade with its patch usable.
        install(oldFile, program, false);
        must({quorvtool, "register", Guid, "--version", OldVersion}, dir);
        answersSince(log, logOffset);
        Ran r = run({quorvtool, "--verbose", "upgrade", Guid}, dir);
        std::vector<Answer> answers = answersSince(log, logOffset);
        bool verified = r.exitCode == 0 && r.out == upgradeLine && fileHash(program) == newHash;
        const bool usedPatch = fetched(answers, patchTarget) && !fetched(answers, fullTarget) &&
                               r.err.find("from the patch") != std::string::npos &&
                               r.err.find("was not used") == std::string::npos;
        std::string note = !verified ? "FAILED (exit " + std::to_string(r.exitCode) + ", result " +
                                           (fileHash(program) == newHash ? "matches" : "differs") + ")"
                           : usedPatch ? "patch used, result matches"
                                       : "FELL BACK to the whole file: not counted";
        std::printf("%-6d %-34s %9.3f %12lld  %s [%s]\n", round, "quorvtool upgrade (patch)", r.seconds,
                    bytesFor(answers), note.c_str(), describe(answers).c_str());
        if (!verified) {
            ++failed;
            std::fprintf(stderr, "%s", r.err.c_str());
        } else if (!usedPatch) {
            ++fellBack;
            std::fprintf(stderr, "%s", r.err.c_str());
        } else {
            keepBest(patched, r.seconds, bytesFor(answers));
        }
        const double patchSeconds = verified && usedPatch ? r.seconds : 0;

        // curl, the whole file over the same link.
        const std::string target = dir + "/curl.out";
        r = run({curl, "-s", "-S", "-o", target, root + Published}, dir);
        answers = answersSince(log, logOffset);
        verified = r.exitCode == 0 && fileHash(target) == newHash;
        std::printf("%-6d %-34s %9.3f %12lld  %s (%.2f MB/s)\n", round, "curl -o (whole file)", r.seconds,
                    bytesFor(answers), verified ? "result matches" : "FAILED", fullSize / r.seconds / 1e6);
        if (verified)
            keepBest(whole, r.seconds, bytesFor(answers));
        else
            ++failed;
        if (verified && patchSeconds > 0) {
            char ratio[16];
            std::snprintf(ratio, sizeof ratio, " %.3f", patchSeconds / r.seconds);
            roundRatios += ratio;
        }
        fs::remove(target);

        // For reference: the same upgrade when the patch cannot be used.
        install(oldFile, program, true);
        must({quorvtool, "register", Guid, "--version", OldVersion}, dir);
        r = run({quorvtool, "--verbose", "upgrade", Guid}, dir);
        answers = answersSince(log, logOffset);
        verified = r.exitCode == 0 && r.out == upgradeLine && fileHash(program) == newHash;
        const bool tookWhole = fetched(answers, fullTarget) && !fetched(answers, patchTarget);
        std::printf("%-6d %-34s %9.3f %12lld  %s\n", round, "quorvtool upgrade (no usable base)", r.seconds,
                    bytesFor(answers),
                    !verified   ? "FAILED"
                    : tookWhole ? "whole file, result matches"
                                : "UNEXPECTED: not the whole file");
        if (verified && tookWhole)
            keepBest(reference, r.seconds, bytesFor(answers));
        else
            ++failed;
        std::fflush(stdout);
    }

    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    g_server = 0;

    std::printf(
        "\nbest of %d: quorvtool upgrade with the patch %.3f s (%lld bytes fetched, %d round(s) counted)\n",
        rounds, patched.valid ? patched.seconds : 0.0, patched.bytes, patched.valid);
    std::printf("            curl -o of the whole file      %.3f s (%lld bytes fetched)\n", whole.seconds,
                whole.bytes);
    std::printf("            quorvtool upgrade, whole file  %.3f s (%lld bytes fetched; reference)\n",
                reference.seconds, reference.bytes);
    const bool measured = patched.valid > 0 && whole.valid > 0;
    const double ratio = measured ? patched.seconds / whole.seconds : 0;
    if (measured)
        std::printf("ratio upgrade/curl %.3f (goal at most %.1f): %s; whole-file upgrade/curl %.3f\n", ratio,
                    Goal, ratio <= Goal ? "holds" : "DOES NOT hold", reference.seconds / whole.seconds);
    else
        std::printf("ratio: not measured (no upgrade that used its patch)\n");
    if (!roundRatios.empty())
        std::printf("each round's upgrade/curl:%s\n", roundRatios.c_str());
    if (fellBack)
        std::printf("%d upgrade(s) fell back to the whole file and were not counted\n", fellBack);
    std::printf("the machine: %s", readFile("/proc/loadavg").c_str());

    if (keep || failed || fellBack)
        std::printf("files kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return measured && !failed && !fellBack && ratio <= Goal ? 0 : 1;
}
