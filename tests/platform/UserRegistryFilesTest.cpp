// A store path that is not a usable store must give an error that names the
// file, and must never be written over.

#include "UserRegistry.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orveld;
namespace fs = std::filesystem;

namespace {

// Runs `check` in a child process so that a hang becomes a failure instead of
// a stuck test. `check` returns "" on success, else the failure.
std::string runInChild(const std::function<std::string()>& check, int seconds = 60) {
    // The pipe carries the child's result text back to the parent. The parent reads until
    // end-of-file, which comes once the child has exited and its write end is closed.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    // The forked child runs the check and turns any std::exception into failure text. It writes
    // that text and leaves with _exit, so no atexit handlers or static destructors run in the
    // copied process.
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        try {
            result = check();
        } catch (const std::exception& e) {
            result = std::string("unexpected exception: ") + e.what();
        }
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    // The parent must close its own copy of the write end. Otherwise read would never see
    // end-of-file after the child exits.
    close(fds[1]);
    std::string result;
    pollfd p{fds[0], POLLIN, 0};
    char buf[512];
    for (;;) {
        // Each poll waits up to `seconds` for more output; the default of 60 becomes 60000 ms. A
        // timeout, or a poll error, kills the child and reports a hang instead of blocking the
        // test run.
        if (poll(&p, 1, seconds * 1000) <= 0) {
            kill(pid, SIGKILL);
            result = "timed out (hangs)";
            break;
        }
        // A read of 0 means the child closed the pipe. An empty collected result is then the
        // success value.
        const auto n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        result.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Reaps the child whether it finished or was killed, so no zombie is left behind.
    waitpid(pid, nullptr, 0);
    return result;
}

// Runs `check` as an unprivileged user when the test runs as root (root ignores
// file permissions). `check` returns an empty string on success, else the failure.
std::string runUnprivileged(const std::function<std::string()>& check) {
    // A non-root process is already bound by file permissions, so the check runs in place without
    // a fork.
    if (geteuid() != 0)
        return check();
    return runInChild([&]() -> std::string {
        // The group is dropped before the user, because after setuid the process may no longer
        // change its group. Doing this in a child keeps the test process root for the tests that
        // follow.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return "cannot drop privileges";
        return check();
    });
}

// Lets the unprivileged user reach the test folder.
void openUpTestDir() {
    // Sets the test folder to rwx for the owner and r-x for group and others, so the dropped user
    // can enter it and list it.
    fs::permissions(testsupport::testDir(), fs::perms::owner_all | fs::perms::group_exec |
                                                fs::perms::others_exec | fs::perms::group_read |
                                                fs::perms::others_read);
}

// Returns the message of a RegistryError thrown by `f`, or "" when `f` completes. Other exceptions
// propagate; inside runInChild they become "unexpected exception" text.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RegistryError& e) {
        return e.what();
    }
    return {};
}

// Writes 400 values with i % 20 choosing keys K0..K19, giving 20 values per key. Each value is 200
// bytes of one letter, so the file ends up well over 16 KiB. Returns the file's raw bytes.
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
    // Needs a file large enough that halving it or cutting 1000 bytes leaves a damaged database
    // rather than almost nothing.
    ASSERT_GT(good.size(), 16384u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case replaces the store with these bytes. The store must refuse them with an error
    // naming the path and must leave the bytes as they were. The short case is 13 bytes of text.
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
        // Opening, reading all 20 keys and writing share one lambda, so the error is caught
        // whichever step detects the damage. If no step throws, the error is empty and the path
        // check fails.
        const std::string error = errorOf([&] {
            UserRegistry reg(path);
            for (int i = 0; i < 20; ++i)
                reg.values("Software\\Big\\K" + std::to_string(i));
            reg.writeString("Software\\Big\\K0", "new", "x");
        });
        EXPECT_NE(error.find(path), std::string::npos) << error;
        // A byte-for-byte comparison proves the refused file was not repaired, truncated or
        // extended.
        EXPECT_EQ(testsupport::readFile(path), c.bytes);
        // Each case starts from a fresh file.
        fs::remove(path);
    }
}

TEST(UserRegistryFiles, ADirectoryOrADatabaseOfAnotherProgramIsRefused) {
    const std::string dir = testsupport::testDir() + "/adir";
    fs::create_directories(dir);
    // A folder given as the store path must be refused, and the error must name it.
    EXPECT_NE(errorOf([&] { UserRegistry reg(dir); }).find(dir), std::string::npos);

    const std::string other = testsupport::testDir() + "/other.db";
    {
        // Opening an absent path creates a valid store, and the scope closes it again.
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
    // Read-only for everyone, including the owner.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    openUpTestDir();
    const std::string before = testsupport::readFile(path);

    // As the unprivileged user, or in place when not root, the write must fail with an error
    // naming the file. The outcome comes back as text because it may run in another process.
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
    // Checked after the child is gone: the refused write left the file unchanged.
    EXPECT_EQ(testsupport::readFile(path), before);
}

TEST(UserRegistryFiles, UnwritableFolderGivesAnErrorNamingTheFile) {
    const std::string dir = testsupport::testDir() + "/locked";
    fs::create_directories(dir);
    // The folder is r-x for all: it can be entered and listed, but no file can be created in it.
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
    // The failed open must not leave a store file behind.
    EXPECT_FALSE(fs::exists(path));
}

// Sorts the names, so comparisons do not depend on directory_iterator's unspecified order.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UserRegistryFiles, PathsThatAreNoRegularFileAreRefusedBeforeOpening) {
    const std::string dir = testsupport::testDir() + "/paths";
    fs::create_directories(dir + "/folder");
    // Opening a FIFO for reading blocks until a writer appears, so this path must be refused
    // before any open. runInChild turns such a hang into a failure.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    // Links to a device, to a folder and to an absent file. The dangling link must not lead to
    // creating missing.db through it.
    fs::create_symlink("/dev/null", dir + "/to-null");
    fs::create_symlink(dir + "/folder", dir + "/to-folder");
    fs::create_symlink(dir + "/missing.db", dir + "/dangling");
    // Side files named after the store path would appear next to /dev/null if the link were opened
    // as a store. Their absence can only be checked if they did not exist already.
    const bool nullJournalBefore = fs::exists("/dev/null-journal") || fs::exists("/dev/null-wal");
    const auto before = listing(dir);

    struct Case {
        const char* path;
        const char* says;
    };
    // "/new/" ends in a slash and does not exist yet. It must be reported as a folder and not be
    // created.
    const Case cases[] = {
        {"/folder", "folder"},  {"/new/", "folder"},      {"/pipe", "named pipe"},
        {"/to-null", "device"}, {"/to-folder", "folder"}, {"/dangling", "missing file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = dir + c.path;
        const std::string failure = runInChild([&]() -> std::string {
            const std::string error = errorOf([&] {
                UserRegistry reg(path);
                reg.writeString("K", "v", "1");
            });
            if (error.find(path) == std::string::npos || error.find(c.says) == std::string::npos)
                return "expected an error naming the file and saying '" + std::string(c.says) + "', got: '" +
                       error + "'";
            return {};
        });
        EXPECT_EQ(failure, "");
        // After every case the folder lists exactly the same names: no store, side file or new
        // folder was made.
        EXPECT_EQ(listing(dir), before) << "nothing is created";
        // Neither "/folder" nor "/to-folder" may write anything into the real folder.
        EXPECT_TRUE(fs::is_empty(dir + "/folder"));
    }
    if (!nullJournalBefore) {
        EXPECT_FALSE(fs::exists("/dev/null-journal"));
        EXPECT_FALSE(fs::exists("/dev/null-wal"));
    }

    // A link to a store is followed.
    makeStoreWithData(dir + "/folder/real.db");
    // A link to a real store is accepted, so the refusals above depend on what a link points to,
    // not on its being a link.
    fs::create_symlink(dir + "/folder/real.db", dir + "/to-store");
    UserRegistry linked(dir + "/to-store");
    // K3 holds 20 values, because makeStoreWithData spreads 400 values over 20 keys.
    EXPECT_EQ(linked.values("Software\\Big\\K3").size(), 20u);
}

// A private mount namespace with a small tmpfs at `dir`, so a test can make a
// file system read-only or full. Returns "" or why it is not possible here.
std::string mountScratchFileSystem(const std::string& dir, const char* size) {
    // unshare changes only this process's mount namespace, which is why callers run this inside
    // runInChild.
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace of our own may still allow the mount.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        // A new user namespace maps the current uid and gid to root inside it. setgroups must be
        // set to "deny" before an unprivileged process may write gid_map.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("cannot make a mount namespace: ") + std::strerror(errno);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Marks every mount private, recursively, so the tmpfs and the later read-only remount do not
    // propagate out of this namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    const std::string options = std::string("size=") + size;
    // For example, size "4m" gives the option "size=4m". The limit is small so the full-disk step
    // fills it quickly.
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return {};
}

// A child result starting with this prefix means skip, not fail. The parent tests the prefix with
// rfind(kSkip, 0).
constexpr const char* kSkip = "SKIP: ";

// Reads every value the store holds, as the console lists it.
std::string allValues(UserRegistry& reg) {
    std::string out;
    for (int i = 0; i < 20; ++i)
        for (const auto& v : reg.values("Software\\Big\\K" + std::to_string(i)))
            out += v.name + "=" + v.data + ";";
    return out;
}

TEST(UserRegistryFiles, ReadOnlyFileSystemAndFullDiskCanBeRead) {
    const std::string dir = testsupport::testDir() + "/mnt";
    fs::create_directories(dir);
    const std::string failure = runInChild([&]() -> std::string {
        if (auto why = mountScratchFileSystem(dir, "4m"); !why.empty())
            return kSkip + why;
        const std::string path = dir + "/registry.db";
        makeStoreWithData(path);
        std::string expected;
        {
            UserRegistry reg(path);
            expected = allValues(reg);
        }
        // The later reads start from the main file alone. Leftover -wal or -shm files would make
        // the full-disk and read-only checks depend on them.
        if (fs::exists(path + "-wal") || fs::exists(path + "-shm"))
            return "the side files were expected to be gone after the last connection";

        // Full disk: fill it to the last block.
        {
            const int fd = ::open((dir + "/fill").c_str(), O_CREAT | O_WRONLY, 0600);
            const std::string chunk(4096, 'x');
            // Writes 4096-byte chunks until write returns 0 or -1, i.e. the tmpfs has no space
            // left.
            while (::write(fd, chunk.data(), chunk.size()) > 0) {
            }
            ::close(fd);
        }
        {
            UserRegistry reg(path);
            if (allValues(reg) != expected)
                return "full disk: the values read differ";
            // Reading must still work on the full disk. The write must fail with an error naming
            // the file and saying the disk is full.
            const std::string error = errorOf([&] { reg.writeString("Software\\Big\\K1", "v1", "changed"); });
            if (error.find(path) == std::string::npos || error.find("disk is full") == std::string::npos)
                return "full disk: expected an error saying the disk is full, got: '" + error + "'";
        }
        // Frees the space. A new connection must then write normally, and a separate connection
        // must see the new value.
        fs::remove(dir + "/fill");
        {
            UserRegistry reg(path);
            reg.writeString("Software\\Big\\K1", "after", "space again");
        }
        if (UserRegistry(path).readString("Software\\Big\\K1", "after") != "space again")
            return "the write after the disk had space again is missing";
        // Rebuilt because K1 now also holds the "after" value.
        expected = allValues(*std::make_unique<UserRegistry>(path));

        // Read-only file system.
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return kSkip + std::string("cannot remount read-only: ") + std::strerror(errno);
        UserRegistry reg(path);
        // The store must notice the read-only file system and open read-only instead of failing.
        if (!reg.isReadOnly())
            return "read-only file system: the store was not opened read-only";
        if (allValues(reg) != expected)
            return "read-only file system: the values read differ";
        const std::string error = errorOf([&] { reg.writeString("Software\\Big\\K1", "v1", "changed"); });
        if (error.find(path) == std::string::npos || error.find("read-only file system") == std::string::npos)
            return "read-only file system: expected an error saying why, got: '" + error + "'";
        return {};
    });
    // A skip prefix from the child means this environment cannot mount; it is not a failure.
    if (failure.rfind(kSkip, 0) == 0)
        GTEST_SKIP() << failure;
    EXPECT_EQ(failure, "");
}

TEST(UserRegistryFiles, ReadingAReadOnlyStoreLeavesNothingThatBlocksLaterWrites) {
    const std::string path = testsupport::testDir() + "/mine/registry.db";
    fs::create_directories(testsupport::testDir() + "/mine");
    makeStoreWithData(path);
    // No -shm exists at the start, so anything that blocks the later write must come from the
    // read-only open.
    ASSERT_FALSE(fs::exists(path + "-shm"));
    openUpTestDir();
    if (geteuid() == 0) {
        // The store and its folder belong to the unprivileged user that reads it.
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((testsupport::testDir() + "/mine").c_str(), 65534, 65534), 0);
    }
    const std::string failure = runUnprivileged([&]() -> std::string {
        // Owner-read only, so the store must open read-only and still return K2's 20 values.
        fs::permissions(path, fs::perms::owner_read);
        std::size_t read = 0;
        {
            UserRegistry reg(path);
            read = reg.values("Software\\Big\\K2").size();
            if (!reg.isReadOnly())
                return "a read-only file was opened for writing";
        }
        if (read != 20)
            return "the read-only store gave " + std::to_string(read) + " values, not 20";
        // With write permission restored, a new connection's write must succeed. It would fail if
        // the read-only open had left something behind that prevents writing.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        const std::string error = errorOf([&] {
            UserRegistry reg(path);
            reg.writeString("Software\\Big\\K2", "later", "written");
        });
        if (!error.empty())
            return "writing after the file became writable again failed: " + error;
        return {};
    });
    EXPECT_EQ(failure, "");
    // Checked from the test process: the write made by the unprivileged user reached the file.
    EXPECT_EQ(UserRegistry(path).readString("Software\\Big\\K2", "later"), "written");
}

// Another program copies the store, changes the copy and moves it into the
// store's place while this one keeps the store open.
TEST(UserRegistryFiles, AStoreMovedIntoThePlaceOfAnOpenOneIsReopenedWhole) {
    const std::string path = testsupport::testDir() + "/moved.db";
    UserRegistry open(path);
    open.writeString("Software\\App", "Kept", "ours");
    EXPECT_FALSE(open.isReplaced());
    // Checkpointing moves all changes into the main file, because copy_file copies only that file
    // and not a WAL beside it.
    ASSERT_TRUE(open.checkpoint());
    fs::copy_file(path, path + ".new");
    {
        UserRegistry copy(path + ".new");
        EXPECT_EQ(copy.readString("Software\\App", "Kept"), "ours") << "the copy holds every change";
        copy.writeString("Software\\App", "Version", "2.0");
    }
    // The rename replaces the directory entry, while `open` still refers to the old file.
    // isReplaced must detect the swap before reopen.
    fs::rename(path + ".new", path);
    ASSERT_TRUE(open.isReplaced());
    open.reopen();
    EXPECT_FALSE(open.isReplaced());
    EXPECT_EQ(open.readString("Software\\App", "Version"), "2.0");
    // A write after reopen must land in the new file, as the fresh connection below confirms.
    open.writeString("Software\\App", "After", "yes");

    UserRegistry fresh(path);
    EXPECT_EQ(fresh.readString("Software\\App", "Version"), "2.0");
    EXPECT_EQ(fresh.readString("Software\\App", "Kept"), "ours");
    EXPECT_EQ(fresh.readString("Software\\App", "After"), "yes");
}

} // namespace
