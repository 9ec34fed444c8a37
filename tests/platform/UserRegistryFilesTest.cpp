// A store path that is not a usable store must give an error that names the
// file, and must never be written over.

#include "UserRegistry.h"

#include "TestSupport.h"

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace orveld;
namespace fs = std::filesystem;

namespace {

// Runs `check` as an unprivileged user when the test runs as root (root ignores
// file permissions). `check` returns an empty string on success, else the failure.
std::string runUnprivileged(const std::function<std::string()>& check) {
    if (geteuid() != 0)
        return check();
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        if (setgid(65534) != 0 || setuid(65534) != 0)
            result = "cannot drop privileges";
        else
            result = check();
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        result.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

// Lets the unprivileged user reach the test folder.
void openUpTestDir() {
    fs::permissions(testsupport::testDir(), fs::perms::owner_all | fs::perms::group_exec |
                                                fs::perms::others_exec | fs::perms::group_read |
                                                fs::perms::others_read);
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RegistryError& e) {
        return e.what();
    }
    return {};
}

std::string makeStoreWithData(const std::string& path) {
    {
        UserRegistry reg(path);
        for (int i = 0; i < 400; ++i)
            reg.writeString("Software\\Big\\K" + std::to_string(i % 20), "v" + std::to_string(i),
                            std::string(200, static_cast<char>('a' + i % 26)));
    } // the last connection folds the WAL back into the file
    return testsupport::readFile(path);
}

TEST(UserRegistryFiles, FilesThatAreNoStoreAreRefusedAndLeftAlone) {
    const std::string dir = testsupport::testDir();
    const std::string good = makeStoreWithData(dir + "/good.db");
    ASSERT_GT(good.size(), 16384u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a text file", "My notes\nline two\n" + std::string(5000, 'x')},
        {"a short file", "SQLite format"},
        {"a database truncated to half", good.substr(0, good.size() / 2)},
        {"a database truncated inside a page", good.substr(0, good.size() - 1000)},
        {"a database cut to its first page", good.substr(0, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/case.db";
        testsupport::writeFile(path, c.bytes);
        const std::string error = errorOf([&] {
            UserRegistry reg(path);
            for (int i = 0; i < 20; ++i)
                reg.values("Software\\Big\\K" + std::to_string(i));
            reg.writeString("Software\\Big\\K0", "new", "x");
        });
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(testsupport::readFile(path), c.bytes);
        fs::remove(path);
    }
}

TEST(UserRegistryFiles, ADirectoryOrADatabaseOfAnotherProgramIsRefused) {
    const std::string dir = testsupport::testDir() + "/adir";
    fs::create_directories(dir);
    EXPECT_NE(errorOf([&] { UserRegistry reg(dir); }).find(dir), std::string::npos);

    const std::string other = testsupport::testDir() + "/other.db";
    {
        UserRegistry reg(other); // make a valid SQLite file, then make it someone else's
    }
    const std::string before = testsupport::readFile(other);
    // Rename our table so the file looks like another program's database.
    ASSERT_EQ(
        testsupport::runProcess({"/usr/bin/sqlite3", other, "ALTER TABLE keys RENAME TO notes"}).exitCode, 0);
    const std::string changed = testsupport::readFile(other);
    const std::string error = errorOf([&] { UserRegistry reg(other); });
    EXPECT_NE(error.find(other), std::string::npos) << error;
    EXPECT_EQ(testsupport::readFile(other), changed);
    EXPECT_NE(before, changed);
}

TEST(UserRegistryFiles, ReadOnlyFileCanBeReadButNotWritten) {
    const std::string path = testsupport::testDir() + "/ro.db";
    makeStoreWithData(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    openUpTestDir();
    const std::string before = testsupport::readFile(path);

    const std::string failure = runUnprivileged([&]() -> std::string {
        const std::string error = errorOf([&] {
            UserRegistry reg(path);
            reg.writeString("Software\\Big\\K1", "v1", "changed");
        });
        if (error.empty())
            return "writing a read-only store did not fail";
        if (error.find(path) == std::string::npos)
            return "error does not name the file: " + error;
        return {};
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(testsupport::readFile(path), before);
}

TEST(UserRegistryFiles, UnwritableFolderGivesAnErrorNamingTheFile) {
    const std::string dir = testsupport::testDir() + "/locked";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    openUpTestDir();
    const std::string path = dir + "/registry.db";
    const std::string failure = runUnprivileged([&]() -> std::string {
        const std::string error = errorOf([&] { UserRegistry reg(path); });
        if (error.find(path) == std::string::npos)
            return "expected an error naming the file, got: '" + error + "'";
        return {};
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
