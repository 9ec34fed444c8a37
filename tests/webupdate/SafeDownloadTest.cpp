/*
 * Tests the per-user download folders: the check that every folder on a path is closed to other
 * users, the creation of a fresh private run folder for each run, the fallback to $TMPDIR or an
 * UnsafeFolderError, and the clean-up of week-old run folders that follows no link and stays on
 * one file system. It also covers the DownloadFile and ProductLock types. The expected paths
 * assume the downloads folder lies under testsupport::testDir()/cache and $TMPDIR under
 * testDir()/tmp. The file helpers use lstat and AT_SYMLINK_NOFOLLOW, so they see links rather than
 * what links point at.
 */
#include "SafeDownload.h"

#include "TestSupport.h"
#include "UpdateFiles.h"

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orveld;

namespace {

// create_directories makes every missing parent, but only the last folder gets the explicit mode,
// which then does not depend on the umask. The path is returned so that the call can initialise a
// const.
std::string makeFolder(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

// lstat does not follow links, so a dangling link or a link to a removed target still counts as
// present.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void ageDays(const std::string& path, int days) {
    // days * 24 * 3600 seconds back from now: 8 days gives 691200 seconds. Both access and
    // modification times get that value.
    const timespec then{time(nullptr) - days * 24 * 3600, 0};
    const timespec times[2] = {then, then};
    // AT_SYMLINK_NOFOLLOW ages a link itself and leaves its target's times alone.
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// This process gets mounts of its own (as root, or as root of a user namespace).
bool privateMounts() {
    // The ids are read before unshare, because inside a new user namespace they only map once
    // uid_map and gid_map are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // A plain mount namespace needs root; otherwise a user namespace is tried together with it,
    // which an ordinary user may create where the kernel allows it.
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // A write that is short or fails counts as failure, so a partly written map makes the
        // whole attempt false.
        const auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY);
            const bool ok =
                fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                close(fd);
            return ok;
        };
        // The same ids inside, so that ownership checks see this user.
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    // Marking / recursively private keeps the mounts made afterwards from spreading back to the
    // parent's namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Every folder on the way must be closed to other users; the first open one is named.
TEST(SafeDownload, FolderExposureNamesTheFirstOpenFolderAndItsMode) {
    const std::string t = testsupport::testDir();
    makeFolder(t + "/private/a", 0700);
    makeFolder(t + "/open", 0777);
    makeFolder(t + "/open/inner", 0700);
    makeFolder(t + "/group", 0770);
    makeFolder(t + "/sticky", 01777);
    makeFolder(t + "/sticky/mine", 0700);
    ASSERT_EQ(symlink((t + "/private").c_str(), (t + "/link").c_str()), 0);
    testsupport::writeFile(t + "/file", "");
    struct Case {
        std::string folder;
        std::string exposure;
    };
    // The trailing slash is accepted. A sticky, world-writable parent is no exposure when the
    // folder itself is ours and private. For a path below an open folder, the open ancestor is
    // named. Group write counts as writable by others.
    const Case cases[] = {
        {t + "/private/a/", ""},
        {t + "/sticky/mine", ""}, // as in /tmp: others cannot rename what is ours
        {"/tmp", ""},
        {t + "/open", "The folder " + t + "/open is writable by other users (mode 0777)"},
        {t + "/open/inner/", "The folder " + t + "/open is writable by other users (mode 0777)"},
        {t + "/group", "The folder " + t + "/group is writable by other users (mode 0770)"},
        {t + "/link", "The folder " + t + "/link is a symbolic link"},
        {t + "/file", t + "/file is not a folder"},
        {"relative/path", "The folder relative/path is not an absolute path"},
    };
    // Streaming the folder makes a failing case name its input.
    for (const auto& c : cases)
        EXPECT_EQ(FolderExposure(c.folder), c.exposure) << c.folder;

    // Handing a folder to another uid needs chown, which only root can do, so this case runs only
    // as root.
    if (geteuid() == 0) {
        makeFolder(t + "/theirs", 0755);
        ASSERT_EQ(chown((t + "/theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(FolderExposure(t + "/theirs"),
                  "The folder " + t + "/theirs belongs to another user (uid 65534)");
    }
}

TEST(SafeDownload, EachRunGetsAFreshPrivateFolderInTheDownloadsFolder) {
    // Two calls must give two different folders: a run never shares its folder with an earlier
    // run.
    const RunFolder a = MakeRunFolder();
    const RunFolder b = MakeRunFolder();
    const std::string downloads = testsupport::testDir() + "/cache/orveld/downloads/";
    EXPECT_EQ(a.fallbackReason, "");
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(a.path.rfind(downloads, 0), 0u) << a.path;
    EXPECT_NE(a.path, b.path);
    struct stat st {};
    ASSERT_EQ(stat(a.path.c_str(), &st), 0);
    // Only the permission bits are compared: owner read, write and search, and nothing for group
    // or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A run folder that nothing changed for a week goes with the next run; a newer
// one, another name and a link (whatever it points at) stay.
TEST(SafeDownload, RunFoldersOfAWeekAgoAreRemoved) {
    const std::string downloads = DownloadFolder();
    const auto age = [](const std::string& path, int days) {
        const timespec then{time(nullptr) - days * 24 * 3600, 0};
        const timespec times[2] = {then, then};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    // The link's target holds a file that must survive, which shows that the clean-up does not
    // follow a link into another folder.
    const std::string outside = makeFolder(testsupport::testDir() + "/outside", 0700);
    testsupport::writeFile(outside + "/precious", "x");
    // 8 days is past the week and 6 days is not. kept-old is 30 days old but lacks the run-
    // prefix, and the link is 30 days old too.
    makeFolder(downloads + "run-old111", 0700);
    testsupport::writeFile(downloads + "run-old111/setup.sh", "#!/bin/sh\n");
    makeFolder(downloads + "run-new222", 0700);
    makeFolder(downloads + "kept-old", 0700);
    ASSERT_EQ(symlink(outside.c_str(), (downloads + "run-link33").c_str()), 0);
    age(downloads + "run-old111", 8);
    age(downloads + "run-new222", 6);
    age(downloads + "kept-old", 30);
    age(downloads + "run-link33", 30);

    // The clean-up happens inside MakeRunFolder; the new folder itself is not used here.
    MakeRunFolder();
    EXPECT_FALSE(exists(downloads + "run-old111"));
    EXPECT_TRUE(exists(downloads + "run-new222"));
    EXPECT_TRUE(exists(downloads + "kept-old"));
    EXPECT_TRUE(exists(downloads + "run-link33"));
    EXPECT_EQ(testsupport::readFile(outside + "/precious"), "x");
}

// An unusable downloads folder is never replaced by the executable's folder: a
// fresh folder in $TMPDIR, with the reason for the log; nothing when that is open too.
TEST(SafeDownload, AnUnusableDownloadsFolderFallsBackToTmpdirOrRefuses) {
    const std::string t = testsupport::testDir();
    const std::string tmp = t + "/tmp/";
    // A world-writable folder above the cache makes the whole downloads path unusable. The reason
    // names that folder, t/shared, and not the downloads folder itself.
    makeFolder(t + "/shared", 0777);
    setenv("XDG_CACHE_HOME", (t + "/shared/cache").c_str(), 1);
    RunFolder run = MakeRunFolder();
    // The fallback folder sits directly in $TMPDIR with the orveld-run- prefix.
    EXPECT_EQ(run.path.rfind(tmp + "orveld-run-", 0), 0u) << run.path;
    EXPECT_EQ(run.fallbackReason, "The downloads folder " + t +
                                      "/shared/cache/orveld/downloads cannot be used: the folder " + t +
                                      "/shared is writable by other users (mode 0777)");

    // With the cache path a plain file, the reason embeds the same wording FolderExposure uses,
    // starting with the path instead of "the folder".
    testsupport::writeFile(t + "/plain", "");
    setenv("XDG_CACHE_HOME", (t + "/plain").c_str(), 1);
    run = MakeRunFolder();
    EXPECT_EQ(run.path.rfind(tmp + "orveld-run-", 0), 0u) << run.path;
    const std::string plain = "The downloads folder " + t + "/plain/orveld/downloads cannot be used: " + t +
                              "/plain is not a folder";
    EXPECT_EQ(run.fallbackReason, plain);

    // Here only the orveld component belongs to another uid. Afterwards XDG_CACHE_HOME goes back
    // to the plain file, so the last step starts from that reason.
    if (geteuid() == 0) {
        makeFolder(t + "/theirs/orveld/downloads", 0700);
        ASSERT_EQ(chown((t + "/theirs/orveld").c_str(), 65534, 65534), 0);
        setenv("XDG_CACHE_HOME", (t + "/theirs").c_str(), 1);
        EXPECT_EQ(MakeRunFolder().fallbackReason,
                  "The downloads folder " + t + "/theirs/orveld/downloads cannot be used: the folder " + t +
                      "/theirs/orveld belongs to another user (uid 65534)");
        setenv("XDG_CACHE_HOME", (t + "/plain").c_str(), 1);
    }

    // With $TMPDIR open too there is no fallback. The error joins the downloads folder's reason
    // and $TMPDIR's exposure.
    makeFolder(tmp, 0777);
    try {
        MakeRunFolder();
        // Reached only when MakeRunFolder returns instead of throwing.
        FAIL() << "no error";
    } catch (const UnsafeFolderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  plain + ". The folder " + t +
                      "/tmp is writable by other users (mode 0777): nothing is downloaded");
    }
}

// The fallback's run folders in $TMPDIR go after a week as those of the downloads
// folder do; folders of that name that other programs may use there stay.
TEST(SafeDownload, FallbackRunFoldersInTmpdirOfAWeekAgoAreRemoved) {
    const std::string t = testsupport::testDir();
    const std::string tmp = t + "/tmp/";
    // The open shared folder forces the fallback, so the clean-up must run in $TMPDIR.
    makeFolder(t + "/shared", 0777);
    setenv("XDG_CACHE_HOME", (t + "/shared/cache").c_str(), 1);
    makeFolder(tmp + "orveld-run-old111", 0700);
    testsupport::writeFile(tmp + "orveld-run-old111/setup.sh", "#!/bin/sh\n");
    // Without the orveld- prefix the folder is kept even at 30 days, because other programs may
    // use plain run- names in $TMPDIR.
    makeFolder(tmp + "run-other1", 0700);
    ageDays(tmp + "orveld-run-old111", 8);
    ageDays(tmp + "run-other1", 30);
    const RunFolder run = MakeRunFolder();
    EXPECT_FALSE(run.fallbackReason.empty());
    EXPECT_FALSE(exists(tmp + "orveld-run-old111"));
    EXPECT_TRUE(exists(tmp + "run-other1"));
    EXPECT_TRUE(exists(run.path));
}

// An old run folder that is a mount point, or holds one, keeps what the other file
// system holds: the clean-up never leaves the downloads folder's file system.
TEST(SafeDownload, TheCleanUpDoesNotCrossIntoAnotherFileSystem) {
    // run-mount1 will itself be a mount point, run-inner2 holds one at deep, and run-plain3 is an
    // ordinary nested tree.
    const std::string downloads = DownloadFolder();
    for (const char* name : {"run-mount1", "run-inner2/deep", "run-plain3/a/b"})
        makeFolder(downloads + name, 0700);
    testsupport::writeFile(downloads + "run-plain3/a/b/file", "x");
    testsupport::writeFile(downloads + "run-inner2/beside", "x");
    // In a mount namespace of its own, so nothing outlives the child.
    const pid_t child = fork();
    // The child cannot report through gtest, so it answers through its exit status: 77 for skip,
    // otherwise a bit mask.
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!privateMounts())
            _exit(77);
        for (const char* name : {"run-mount1", "run-inner2/deep"}) {
            const std::string at = downloads + name;
            // mode=0700 gives the tmpfs root the same private mode as the other run folders.
            if (mount("none", at.c_str(), "tmpfs", 0, "mode=0700") != 0)
                _exit(77);
            testsupport::writeFile(at + "/precious", "keep");
        }
        // Ageing comes after the writes, because creating precious updates the times of the
        // mount's root folder.
        for (const char* name : {"run-mount1", "run-inner2", "run-plain3"})
            ageDays(downloads + name, 8);
        MakeRunFolder();
        // The bits add up, so one status can carry several failures: a deleted mount file and a
        // kept plain folder give 1 | 4 = 5.
        int failed = 0;
        failed |= exists(downloads + "run-mount1/precious") ? 0 : 1;
        failed |= exists(downloads + "run-inner2/deep/precious") ? 0 : 2;
        failed |= exists(downloads + "run-plain3") ? 4 : 0;
        failed |= exists(downloads + "run-inner2/beside") ? 8 : 0; // this file system's part goes
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the mount's file deleted, 2: the inner mount's file deleted, "
                                         "4: the plain old folder kept, 8: the folder beside the mount kept";
}

TEST(SafeDownload, ADownloadIsDeletedWithItsRunFolderUnlessKept) {
    std::string path, folder;
    {
        const RunFolder run = MakeRunFolder();
        folder = run.path;
        // The name is prefix, number in three digits, then extension: 7 gives _quor007.sh.
        // run.path ends with a slash.
        DownloadFile file(run.path, "_quor", ".sh", 7, true);
        path = file.Path();
        EXPECT_EQ(path, folder + "_quor007.sh");
        file.Write("#!/bin/sh\n");
        file.Finish();
        EXPECT_TRUE(exists(path));
    }
    // file is destroyed before run, and after both neither the download nor its run folder is
    // left.
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(folder));

    {
        DownloadFile file(MakeRunFolder().path, "_quor", ".sh", 7, true);
        path = file.Path();
        file.Write("#!/bin/sh\n");
        file.Finish();
        // Keep after Finish leaves the written file in place once the DownloadFile is gone.
        file.Keep();
    }
    EXPECT_EQ(testsupport::readFile(path), "#!/bin/sh\n");
}

// With a length from the index the download stops at the first byte too many
// and must reach it exactly.
TEST(SafeDownload, TheIndexSizeBoundsTheDownloadWhileItIsWritten) {
    const RunFolder run = MakeRunFolder();
    std::string path;
    {
        DownloadFile file(run.path, "_quor", ".bin", 1, true);
        path = file.Path();
        // Write checks the running total against the bound: 8 + 3 = 11 > 10 throws before any of
        // "abc" reaches the file.
        file.ExpectSize(10);
        file.Write("12345678");
        try {
            file.Write("abc");
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "The download is 11 bytes, its index says 10.");
        }
        EXPECT_EQ(testsupport::readFile(path), "12345678") << "nothing beyond the bound is written";
    }
    // Leaving the scope without Finish deletes the partial file.
    EXPECT_FALSE(exists(path));

    DownloadFile shortFile(MakeRunFolder().path, "_quor", ".bin", 1, true);
    shortFile.ExpectSize(10);
    shortFile.Write("1234");
    try {
        // Finish checks for the exact length, so 4 of 10 bytes fails there even though no Write
        // went over.
        shortFile.Finish();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The download is 4 bytes, its index says 10.");
    }
}

TEST(SafeDownload, AFullDiskIsAClearError) {
    // Every write to /dev/full fails with ENOSPC.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    try {
        // The path only names the file in the message; nothing is opened under it.
        DownloadFile::WriteAll(full, "data", "/x/_quor001.bin");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not write /x/_quor001.bin: No space left on device");
    }
    close(full);
}

// A file put in the download's place is neither started nor deleted.
TEST(SafeDownload, AFileRenamedOverTheDownloadIsNoticedAndLeftAlone) {
    const RunFolder run = MakeRunFolder();
    const std::string planted = run.path + "planted";
    std::string path;
    {
        DownloadFile file(run.path, "_quor", ".sh", 1, false);
        path = file.Path();
        file.Write("#!/bin/sh\necho setup\n");
        file.Finish();
        EXPECT_NO_THROW(file.CheckIdentity());
        testsupport::writeFile(planted, "#!/bin/sh\necho planted\n");
        // rename swaps in a different file under the same name. The next CheckIdentity throws, and
        // the destructor leaves that file alone.
        ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0);
        EXPECT_THROW(file.CheckIdentity(), std::runtime_error);
    }
    EXPECT_EQ(testsupport::readFile(path), "#!/bin/sh\necho planted\n");
}

TEST(SafeDownload, AProductLockIsHeldOnceAtATime) {
    const std::string guid = "{10000000-0000-4000-8000-000000000001}";
    // The result tests true while a lock is held. reset releases it, after which the same product
    // can be locked again.
    auto first = ProductLock::TryLock(guid);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ProductLock::TryLock(guid));
    EXPECT_TRUE(ProductLock::TryLock("{20000000-0000-4000-8000-000000000002}")) << "other products are free";
    first.reset();
    EXPECT_TRUE(ProductLock::TryLock(guid));
    EXPECT_EQ(AlreadyBeingUpdatedText("Alpha"), "Alpha is already being updated");
}

// Without a usable downloads folder the lock goes to $TMPDIR, but nothing is
// made there when others could change it.
TEST(SafeDownload, NoLockFolderIsMadeInAnOpenTmpdir) {
    const std::string t = testsupport::testDir();
    testsupport::writeFile(t + "/plain", "");
    // A plain file as the cache folder makes the downloads folder unusable, so the lock goes to
    // $TMPDIR.
    setenv("XDG_CACHE_HOME", (t + "/plain").c_str(), 1);
    const std::string tmp = makeFolder(t + "/tmp", 0777);
    EXPECT_THROW(ProductLock::TryLock("{10000000-0000-4000-8000-000000000001}"), UnsafeFolderError);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // Sticky and world-writable, as /tmp usually is, is accepted, and a per-user lock folder named
    // with the euid is made.
    chmod(tmp.c_str(), 01777);
    EXPECT_TRUE(ProductLock::TryLock("{10000000-0000-4000-8000-000000000001}"));
    EXPECT_TRUE(exists(tmp + "/orveld-locks-" + std::to_string(geteuid())));
}

} // namespace
