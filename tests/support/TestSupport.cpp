/*
 * A Google Test listener gives each test a fresh temporary folder. At test start it creates the
 * folder and its subfolders and points the registry, XDG, TMPDIR and HOME variables into it; at
 * test end it removes the folder. testDir() and registryPath() read the current folder, so they
 * hold a test's paths only while a test runs under installTestEnvironment(). runProcess forks and
 * execs a program with a pipe for each standard stream. StoreWriteLock keeps an sqlite3 shell with
 * an open write transaction alive until destruction, and damageStoreTable overwrites one page of a
 * store file.
 */
#include "TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The current test's folder. It is set at each test start and keeps its value after the folder is
// removed.
std::string g_dir;

class PerTestEnvironment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* base = std::getenv("ORVELD_TEST_TMP");
        // A non-empty ORVELD_TEST_TMP replaces /tmp as the parent folder, and mkdtemp turns the
        // trailing XXXXXX into a unique name.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/orveld-test-XXXXXX";
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        g_dir = templ;
        for (const char* sub : {"config", "data", "cache", "tmp", "home", "runtime"})
            std::filesystem::create_directories(g_dir + "/" + sub);
        // Only the owner may use the runtime folder.
        std::filesystem::permissions(g_dir + "/runtime", std::filesystem::perms::owner_all);
        setenv("ORVELD_REGISTRY", registryPath().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (g_dir + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (g_dir + "/runtime").c_str(), 1);
        // shared-data and shared-config are named here but not created by the loop above.
        setenv("XDG_DATA_DIRS", (g_dir + "/shared-data").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (g_dir + "/shared-config").c_str(), 1);
        setenv("TMPDIR", (g_dir + "/tmp").c_str(), 1);
        setenv("HOME", (g_dir + "/home").c_str(), 1);
        // Requests to the tests' own servers on 127.0.0.1 never go through the
        // machine's proxy; proxy tests set what they need themselves.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // If ORVELD_KEEP_TEST_FILES is set to any value, the folder stays for inspection. Removal
        // errors are ignored.
        if (!std::getenv("ORVELD_KEEP_TEST_FILES")) {
            std::error_code ec;
            std::filesystem::remove_all(g_dir, ec);
        }
    }
};

} // namespace

const std::string& testDir() {
    return g_dir;
}

std::string registryPath() {
    return g_dir + "/config/registry.db";
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Missing parent folders are created first, and an existing file is truncated.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string versionWriterScript(const std::string& quorvtool, const std::string& entryKey,
                                const std::string& version) {
    // The tool path and the key are single-quoted for the shell, while the version is inserted
    // unquoted after REG_SZ. The sleep makes the script take a moment before it registers the
    // version.
    return "#!/bin/sh\nsleep 1\nexec '" + quorvtool + "' reg set '" + entryKey + "' Version REG_SZ " +
           version + "\n";
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe))
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child the pipe ends become descriptors 0, 1 and 2, and all six originals are closed.
    // This way the child sees end of input once the parent closes its write end.
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path. If exec fails, the child exits
        // with 127.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes the child's ends, so each read returns 0 once every holder of that output
    // has closed it.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // All input is written before any output is read, and a failed write stops the feeding early.
    if (!input.empty()) {
        std::size_t done = 0;
        while (done < input.size()) {
            const auto n = write(inPipe[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    // Closing the write end gives the child end of input.
    close(inPipe[1]);

    ProcessResult result;
    // Both outputs are polled together, so a full stderr pipe cannot stall the child while stdout
    // is being read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        // Interrupted by a signal, poll is simply called again; any other poll error ends reading.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events also lead to a read. Its result of 0 or less closes that
            // stream and counts it down.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, and a failed exec shows as 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void damageStoreTable(const std::string& storePath, const std::string& table) {
    // The shell prints the table's root page number and then the page size, both read below as
    // numbers.
    const auto r =
        runProcess({"/usr/bin/sqlite3", storePath,
                    "SELECT rootpage FROM sqlite_master WHERE name='" + table + "'; PRAGMA page_size;"});
    std::istringstream numbers(r.out);
    long root = 0, pageSize = 0;
    // Pages are numbered from 1, and page 1 holds the schema, so a root below 2 is refused.
    if (r.exitCode != 0 || !(numbers >> root >> pageSize) || root < 2)
        throw std::runtime_error("cannot find table " + table + " in " + storePath + ": " + r.err);
    std::fstream file(storePath, std::ios::binary | std::ios::in | std::ios::out);
    // Page N starts at byte (N - 1) × page size. For example, root 3 with 4096-byte pages is
    // overwritten from byte 8192.
    file.seekp((root - 1) * pageSize);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    if (!file)
        throw std::runtime_error("cannot damage " + storePath);
}

// Starts an interactive sqlite3 shell on the store. Its stdin stays open in m_input, and that open
// stdin is what keeps the transaction alive.
StoreWriteLock::StoreWriteLock(const std::string& storePath) {
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) || pipe(outPipe))
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            close(fd);
        execl("/usr/bin/sqlite3", "sqlite3", storePath.c_str(), nullptr);
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    m_input = inPipe[1];
    // A write in the open transaction makes it a writer for certain.
    const std::string script = "BEGIN IMMEDIATE;\n"
                               "INSERT INTO keys(parent, name) VALUES(-7, 'held by another process');\n"
                               ".print locked\n";
    // BEGIN IMMEDIATE asks for the write lock at once, and .print reports when the statements
    // before it have run.
    if (write(m_input, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
        throw std::runtime_error("cannot talk to sqlite3");
    std::string out;
    char buf[256];
    // Blocks until the marker arrives. If the output ends or fails first, it throws with what was
    // printed so far.
    while (out.find("locked\n") == std::string::npos) {
        const auto n = read(outPipe[0], buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("sqlite3 did not take the write lock: " + out);
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(outPipe[0]);
}

StoreWriteLock::~StoreWriteLock() {
    // End of input: the shell rolls back and ends.
    close(m_input);
    // Waits for the shell to exit, so the lock is gone when the destructor returns.
    waitpid(m_pid, nullptr, 0);
}

void installTestEnvironment() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
}

} // namespace testsupport
