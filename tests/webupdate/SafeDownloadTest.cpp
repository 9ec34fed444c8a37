#include "SafeDownload.h"

#include "TestSupport.h"
#include "UpdateFiles.h"

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orveld;

namespace {

std::string makeFolder(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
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
    for (const auto& c : cases)
        EXPECT_EQ(FolderExposure(c.folder), c.exposure) << c.folder;

    if (geteuid() == 0) {
        makeFolder(t + "/theirs", 0755);
        ASSERT_EQ(chown((t + "/theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(FolderExposure(t + "/theirs"), "The folder " + t + "/theirs belongs to another user");
    }
}

TEST(SafeDownload, EachRunGetsAFreshPrivateFolderInTheDownloadsFolder) {
    const RunFolder a = MakeRunFolder();
    const RunFolder b = MakeRunFolder();
    const std::string downloads = testsupport::testDir() + "/cache/orveld/downloads/";
    EXPECT_EQ(a.fallbackReason, "");
    EXPECT_EQ(a.path.rfind(downloads, 0), 0u) << a.path;
    EXPECT_NE(a.path, b.path);
    struct stat st {};
    ASSERT_EQ(stat(a.path.c_str(), &st), 0);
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
    const std::string outside = makeFolder(testsupport::testDir() + "/outside", 0700);
    testsupport::writeFile(outside + "/precious", "x");
    makeFolder(downloads + "run-old111", 0700);
    testsupport::writeFile(downloads + "run-old111/setup.sh", "#!/bin/sh\n");
    makeFolder(downloads + "run-new222", 0700);
    makeFolder(downloads + "kept-old", 0700);
    ASSERT_EQ(symlink(outside.c_str(), (downloads + "run-link33").c_str()), 0);
    age(downloads + "run-old111", 8);
    age(downloads + "run-new222", 6);
    age(downloads + "kept-old", 30);
    age(downloads + "run-link33", 30);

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
    makeFolder(t + "/shared", 0777);
    setenv("XDG_CACHE_HOME", (t + "/shared/cache").c_str(), 1);
    RunFolder run = MakeRunFolder();
    EXPECT_EQ(run.path.rfind(tmp, 0), 0u) << run.path;
    EXPECT_EQ(run.fallbackReason, "The folder " + t + "/shared is writable by other users (mode 0777)");

    testsupport::writeFile(t + "/plain", "");
    setenv("XDG_CACHE_HOME", (t + "/plain").c_str(), 1);
    run = MakeRunFolder();
    EXPECT_EQ(run.path.rfind(tmp, 0), 0u) << run.path;
    EXPECT_EQ(run.fallbackReason, "The downloads folder cannot be used");

    makeFolder(tmp, 0777);
    try {
        MakeRunFolder();
        FAIL() << "no error";
    } catch (const UnsafeFolderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The downloads folder cannot be used. The folder " + t +
                      "/tmp is writable by other users (mode 0777): nothing is downloaded");
    }
}

TEST(SafeDownload, ADownloadIsDeletedWithItsRunFolderUnlessKept) {
    std::string path, folder;
    {
        const RunFolder run = MakeRunFolder();
        folder = run.path;
        DownloadFile file(run.path, "_quor", ".sh", 7, true);
        path = file.Path();
        EXPECT_EQ(path, folder + "_quor007.sh");
        file.Write("#!/bin/sh\n");
        file.Finish();
        EXPECT_TRUE(exists(path));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(folder));

    {
        DownloadFile file(MakeRunFolder().path, "_quor", ".sh", 7, true);
        path = file.Path();
        file.Write("#!/bin/sh\n");
        file.Finish();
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
    EXPECT_FALSE(exists(path));

    DownloadFile shortFile(MakeRunFolder().path, "_quor", ".bin", 1, true);
    shortFile.ExpectSize(10);
    shortFile.Write("1234");
    try {
        shortFile.Finish();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The download is 4 bytes, its index says 10.");
    }
}

TEST(SafeDownload, AFullDiskIsAClearError) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    try {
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
        ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0);
        EXPECT_THROW(file.CheckIdentity(), std::runtime_error);
    }
    EXPECT_EQ(testsupport::readFile(path), "#!/bin/sh\necho planted\n");
}

TEST(SafeDownload, AProductLockIsHeldOnceAtATime) {
    const std::string guid = "{10000000-0000-4000-8000-000000000001}";
    auto first = ProductLock::TryLock(guid);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ProductLock::TryLock(guid));
    EXPECT_TRUE(ProductLock::TryLock("{20000000-0000-4000-8000-000000000002}")) << "other products are free";
    first.reset();
    EXPECT_TRUE(ProductLock::TryLock(guid));
    EXPECT_EQ(AlreadyBeingUpdatedText("Alpha"), "Alpha is already being updated");
}

} // namespace
