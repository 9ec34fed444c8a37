/*
 * Checks the file helpers an update run relies on. It covers how names become extensions, index
 * names and temporary prefixes, and how numbered download files are created without following or
 * overwriting what is already there. It also covers where downloads are kept and how that folder
 * stays private, and how an installed copy and a removable drive are told apart. The rest covers
 * which files count as programs and what the replacement shell script does when run. Each test
 * builds its fixtures under testsupport::testDir() and calls the helpers directly.
 */
#include "UpdateFiles.h"

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orveld;

namespace {

TEST(UpdateFiles, NameRules) {
    struct Ext {
        const char* name;
        const char* extension;
    };
    // The extension starts at the last dot after the last slash or backslash, so "dir.d\\file" and
    // "C:\\x.y\\z" have none. A drive colon does not end the name, so "c:file.txt" gives ".txt",
    // and a trailing dot gives "." alone.
    const Ext extensions[] = {
        {"setup.exe", ".exe"}, {"MyApp-2.1.msi", ".msi"}, {"noext", ""},
        {"v1.2/setup", ""},    {"dir.d\\file", ""},       {"c:file.txt", ".txt"},
        {"a.tar.gz", ".gz"},   {"pkg/app.run", ".run"},   {"", ""},
        {"trailing.", "."},    {"C:\\x.y\\z", ""},
    };
    for (const auto& e : extensions)
        EXPECT_EQ(FileExtension(e.name), e.extension) << e.name;

    // IndexFileName uses its first argument unless that is empty, then the second. Blanks and
    // underscores become '-' and ".xml" is appended, so "" with "Qiv Reports" gives
    // "Qiv-Reports.xml".
    EXPECT_EQ(IndexFileName("My Tool_2", "ignored"), "My-Tool-2.xml");
    EXPECT_EQ(IndexFileName("", "Qiv Reports"), "Qiv-Reports.xml");

    // TempFilePrefix keeps the first five characters with '/' turned into '_', and gives "_webu"
    // for an empty name. So "_quorv$" loses "v$" and "../../etc" becomes ".._..".
    EXPECT_EQ(TempFilePrefix(""), "_webu");
    EXPECT_EQ(TempFilePrefix("Setup"), "Setup");
    EXPECT_EQ(TempFilePrefix("_quorv$"), "_quor");
    EXPECT_EQ(TempFilePrefix("../../etc"), ".._..");
    EXPECT_EQ(TempFilePrefix("a/b"), "a_b");
}

// Numbering starts at 42 and skips every name already taken, whatever it is: a file (042), a link
// to another file (043), a link to nothing (044) and a folder (045). So the first free name is
// 046, and neither planted file is written.
TEST(UpdateFiles, NumberedFilesAreCreatedExclusively) {
    const std::string folder = testsupport::testDir() + "/dl";
    std::filesystem::create_directories(folder);
    const std::string victim = testsupport::testDir() + "/victim";
    testsupport::writeFile(victim, "keep");
    testsupport::writeFile(folder + "/pre042.exe", "planted");
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/pre043.exe").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/x", (folder + "/pre044.exe").c_str()), 0);
    std::filesystem::create_directories(folder + "/pre045.exe");

    NumberedFile f = CreateNumberedFile(folder, "pre", ".exe", 42);
    EXPECT_EQ(f.path, folder + "/pre046.exe");
    EXPECT_EQ(f.counter, 46);
    ASSERT_GE(f.fd, 0);
    EXPECT_EQ(write(f.fd, "new", 3), 3);
    // The descriptor is close-on-exec, so a program started later does not inherit it, and only
    // the owner may read or write the file.
    EXPECT_NE(fcntl(f.fd, F_GETFD) & FD_CLOEXEC, 0);
    close(f.fd);
    struct stat st {};
    ASSERT_EQ(stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::readFile(victim), "keep");
    EXPECT_EQ(testsupport::readFile(folder + "/pre042.exe"), "planted");

    // The counter stops at 999.
    testsupport::writeFile(folder + "/pre999.exe", "");
    // Starting at 999 with pre999.exe present leaves no number to try, so the call throws instead
    // of going back to lower numbers.
    EXPECT_THROW(CreateNumberedFile(folder, "pre", ".exe", 999), TempFileError);
    try {
        CreateNumberedFile(folder + "/missing", "pre", ".exe", 1);
        FAIL();
    } catch (const TempFileError& e) {
        // The message names the folder with a trailing slash added.
        EXPECT_EQ(std::string(e.what()), "Could not create a temporary file in " + folder + "/missing/");
    }
    // Fifty draws sample the random starting counter, and each one must lie in 1..500.
    for (int i = 0; i < 50; ++i) {
        const int start = RandomCounterStart();
        EXPECT_GE(start, 1);
        EXPECT_LE(start, 500);
    }
}

// The folder is "orveld/downloads" under the cache root this test sees, and it is created with
// mode 0700.
TEST(UpdateFiles, DownloadFolderIsPrivateToTheUser) {
    const std::string cache = testsupport::testDir() + "/cache";
    EXPECT_EQ(DownloadFolder(), cache + "/orveld/downloads/");
    struct stat st {};
    ASSERT_EQ(stat((cache + "/orveld/downloads").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened up by someone (the user, a careless tool): private again.
    ASSERT_EQ(chmod((cache + "/orveld/downloads").c_str(), 0777), 0);
    // On the next call both levels go back to 0700, the folder from 0777 and its parent from 0775.
    ASSERT_EQ(chmod((cache + "/orveld").c_str(), 0775), 0);
    EXPECT_EQ(DownloadFolder(), cache + "/orveld/downloads/");
    for (const char* level : {"/orveld", "/orveld/downloads"}) {
        ASSERT_EQ(stat((cache + level).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
    }

    // A link planted in its place is not used; neither is a cache that cannot hold
    // folders. Never the executable's folder instead.
    std::filesystem::remove_all(cache + "/orveld/downloads");
    // A symbolic link where the downloads folder belongs makes the call return an empty path
    // instead of following the link.
    ASSERT_EQ(symlink(testsupport::testDir().c_str(), (cache + "/orveld/downloads").c_str()), 0);
    EXPECT_EQ(DownloadFolder(), "");
    testsupport::writeFile(testsupport::testDir() + "/file", "");
    // With XDG_CACHE_HOME naming a regular file, no folder can be made under it and the result is
    // empty.
    setenv("XDG_CACHE_HOME", (testsupport::testDir() + "/file").c_str(), 1);
    EXPECT_EQ(DownloadFolder(), "");
    // ExecutableFolder is only checked to be non-empty and to end with '/'.
    EXPECT_FALSE(ExecutableFolder().empty());
    EXPECT_EQ(ExecutableFolder().back(), '/');
}

TEST(UpdateFiles, InstalledCopy) {
    const std::string folder = testsupport::testDir() + "/app/";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder + "app", "");
    EXPECT_FALSE(IsInstalledCopy(folder)); // portable: writable, no uninstaller
    // An uninstaller is any file whose name starts with "unins" in any case, so "uninst" counts
    // and "xunins000.exe" does not.
    for (const char* name : {"unins000.exe", "Uninstall.sh", "UNINS.dat"}) {
        testsupport::writeFile(folder + name, "");
        EXPECT_TRUE(IsInstalledCopy(folder)) << name;
        std::filesystem::remove(folder + name);
    }
    testsupport::writeFile(folder + "uninst", ""); // "unins" plus more
    EXPECT_TRUE(IsInstalledCopy(folder));
    std::filesystem::remove(folder + "uninst");
    testsupport::writeFile(folder + "xunins000.exe", "");
    EXPECT_FALSE(IsInstalledCopy(folder));
    if (geteuid() != 0) { // root may write anywhere
        // A folder the user cannot write counts as installed even without an uninstaller.
        chmod(folder.c_str(), 0555);
        EXPECT_TRUE(IsInstalledCopy(folder)); // a system-wide install
        chmod(folder.c_str(), 0755);
    }
    // Removable drives are recognised by /media and /run/media as whole path parts, so
    // "/mediadata" does not match.
    EXPECT_TRUE(IsOnRemovableDrive("/media/usb/app"));
    EXPECT_TRUE(IsOnRemovableDrive("/run/media/user/stick/app/"));
    EXPECT_FALSE(IsOnRemovableDrive("/mediadata/app"));
    EXPECT_FALSE(IsOnRemovableDrive(folder));
}

// A file counts as a program only if its first bytes mark an ELF program or start with "#!". Other
// headers, a lone "#" and an empty file do not count, and the running test binary itself passes.
TEST(UpdateFiles, ProgramsForThisSystem) {
    const std::string dir = testsupport::testDir();
    struct Case {
        std::string bytes;
        bool program;
    };
    const Case cases[] = {{"\x7f"
                           "ELF\x02\x01",
                           true},
                          {"#!/bin/sh\n", true},
                          {"MZ\x90\x00", false},
                          {"#", false},
                          {"", false},
                          {"PK\x03\x04", false}};
    for (const auto& c : cases) {
        testsupport::writeFile(dir + "/f", c.bytes);
        const int fd = open((dir + "/f").c_str(), O_RDONLY);
        EXPECT_EQ(IsProgramFile(fd), c.program) << c.bytes;
        close(fd);
    }
    const int self = open("/proc/self/exe", O_RDONLY);
    EXPECT_TRUE(IsProgramFile(self));
    close(self);
}

TEST(UpdateFiles, TheReplacementScript) {
    const std::string script = PortableScriptText();
    // The script's first two lines are a fixed sh header and a note that the file may be deleted.
    EXPECT_EQ(script.substr(0, script.find('\n', script.find('\n') + 1)),
              "#!/bin/sh\n# WebUpdate script -- this file is safe to delete!");
    // The script moves the new file over a program that has ended and starts it;
    // shown here with a process that is already gone.
    const std::string dir = testsupport::testDir();
    testsupport::writeFile(dir + "/script.sh", script);
    testsupport::writeFile(dir + "/new", "#!/bin/sh\necho started > \"$0.ran\"\n");
    testsupport::writeFile(dir + "/app", "old");
    // The arguments are the new file, the program it replaces and a process ID, in that order.
    const auto r =
        testsupport::runProcess({"/bin/sh", dir + "/script.sh", dir + "/new", dir + "/app", "999999999"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // After the run the new file is gone and the program's path is executable. Running it wrote
    // "app.ran", because $0 is the program's own path.
    EXPECT_FALSE(std::filesystem::exists(dir + "/new"));
    EXPECT_EQ(testsupport::readFile(dir + "/app.ran"), "started\n");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/app").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);

    // Paths with blanks, quotes and shell characters stay paths.
    const std::string odd = dir + "/a b'\"$(x)";
    std::filesystem::create_directories(odd);
    testsupport::writeFile(odd + "/new file", "#!/bin/sh\necho odd > \"$0.ran\"\n");
    testsupport::writeFile(odd + "/my app", "old");
    const auto r2 = testsupport::runProcess(
        {"/bin/sh", dir + "/script.sh", odd + "/new file", odd + "/my app", "999999999"});
    EXPECT_EQ(r2.exitCode, 0) << r2.err;
    EXPECT_EQ(testsupport::readFile(odd + "/my app.ran"), "odd\n");
}

} // namespace
