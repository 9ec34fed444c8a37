/*
 * Provides the platform side of an update run: finding and creating the private per-user download
 * folder, name helpers for extensions, index names and temporary prefixes, exclusive creation of
 * numbered temporary files, the installed-copy and removable-drive tests, and the text of the
 * portable replacement script. Folder checks use lstat and compare the owner with the effective
 * user id, so links and other users' folders are rejected. The random generator of
 * RandomCounterStart is the only state kept across calls.
 */
#include "UpdateFiles.h"

#include "AsciiText.h"
#include "GlobalCatalog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orveld {

namespace {

// An empty folder stays empty, so CreateNumberedFile then builds a bare relative name.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Creates one folder level with mode 0700; true when it exists afterwards as a
// folder of this user (a link or someone else's folder does not count). One that
// others could write to is made private again.
bool makePrivateFolder(const std::string& path) {
    // EEXIST is accepted so that an existing folder is checked the same way as a new one. lstat,
    // not stat, makes a link to a folder fail the S_ISDIR test.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Any group or other bit brings the folder back to 0700; mode 0755, for example, becomes 0700.
    // A chmod that fails makes the whole check fail.
    return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Only the first line is read. A missing or unreadable file gives "", which IsOnRemovableDrive
// treats as no answer.
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string ExecutableFolder() {
    const std::string exe = OwnExecutablePath();
    const auto slash = exe.rfind('/');
    // The trailing slash is kept: /opt/app/bin/tool gives /opt/app/bin/, and a path with no slash
    // gives "".
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string DownloadFolderPath() {
    // XDG_CACHE_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/orveld/downloads/";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/orveld/downloads/";
    return {};
}

std::string DownloadFolder() {
    const std::string downloads = DownloadFolderPath();
    if (downloads.empty())
        return {};
    // Cutting "/downloads/" gives the orveld folder, for example /home/u/.cache/orveld/downloads/
    // gives /home/u/.cache/orveld. The folders above it are created with default modes and their
    // errors are ignored. Only the last two levels are made private, and the downloads level is
    // passed without its trailing slash, because lstat on a path ending in "/" would follow a
    // link.
    const std::string orveld = downloads.substr(0, downloads.size() - std::string_view("/downloads/").size());
    std::error_code ec;
    std::filesystem::create_directories(orveld.substr(0, orveld.rfind('/')), ec);
    if (makePrivateFolder(orveld) && makePrivateFolder(downloads.substr(0, downloads.size() - 1)))
        return downloads;
    return {};
}

std::string WithoutExtension(std::string_view name) {
    // Cutting works because FileExtension always returns a suffix of the name itself.
    return std::string(name.substr(0, name.size() - FileExtension(name).size()));
}

std::string FileExtension(std::string_view name) {
    const auto sep = name.find_last_of("/\\:");
    const auto dot = name.rfind('.');
    // A dot before the last separator belongs to a folder name. A name ending in "." gives ".".
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return {};
    return std::string(name.substr(dot));
}

std::string IndexBaseName(std::string_view indexName, std::string_view title) {
    std::string name(indexName.empty() ? title : indexName);
    for (char& c : name)
        if (c == ' ' || c == '_')
            c = '-';
    return name;
}

std::string IndexFileName(std::string_view indexName, std::string_view title) {
    return IndexBaseName(indexName, title) + ".xml";
}

std::string TempFilePrefix(std::string_view tempFile) {
    const std::string_view name = tempFile.empty() ? std::string_view("_webupd$") : tempFile;
    // At most five bytes are kept: "MyApplication" gives "MyApp", and a shorter name stays whole.
    std::string prefix(name.substr(0, 5));
    for (char& c : prefix)
        if (c == '/' || c == '\0')
            c = '_';
    return prefix;
}

NumberedFile CreateNumberedFile(const std::string& folder, const std::string& prefix,
                                const std::string& extension, int start, mode_t mode) {
    // A name that is already taken, even by a link, fails with EEXIST; ELOOP and EISDIR are
    // skipped in the same way, and any other error ends the search. Starting at 998, only 998 and
    // 999 are tried before the throw.
    for (int counter = start; counter < 1000; ++counter) {
        char digits[16];
        // %03d pads small counters with zeros: 7 becomes "007".
        std::snprintf(digits, sizeof digits, "%03d", counter);
        NumberedFile file;
        file.counter = counter;
        file.path = withSlash(folder) + prefix + digits + extension;
        file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file.fd >= 0)
            return file;
        if (errno != EEXIST && errno != ELOOP && errno != EISDIR)
            break;
    }
    throw TempFileError("Could not create a temporary file in " + withSlash(folder));
}

int RandomCounterStart() {
    // The static generator is seeded on the first call only, from the clock XORed with
    // random_device.
    static std::mt19937 generator(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device{}()));
    return std::uniform_int_distribution<int>(1, 500)(generator);
}

bool IsOnRemovableDrive(const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists, so a link that leads
    // into /media still counts. On error the path is used as given.
    std::string real = std::filesystem::weakly_canonical(path, ec).string();
    if (ec)
        real = path;
    // With the trailing slash, "/media" itself also matches "/media/".
    real = withSlash(real);
    if (startsWith(real, "/media/") || startsWith(real, "/run/media/"))
        return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    // /sys/dev/block/MAJOR:MINOR is the partition or the disk; a partition's
    // "removable" lives with its disk, one level up.
    const std::string dev =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (const char* candidate : {"/removable", "/../removable"}) {
        const std::string flag = readSmallFile(dev + candidate);
        // The first flag file that yields any text decides, and only "1" means removable.
        if (!flag.empty())
            return flag == "1";
    }
    return false;
}

bool IsInstalledCopy(const std::string& exeFolder) {
    // A folder the user cannot write counts as installed at once. Otherwise the entries are
    // scanned until one starts with "unins" in any ASCII case, for example "UNINSTALL.sh".
    bool installed = access(exeFolder.c_str(), W_OK) != 0;
    if (DIR* dir = opendir(exeFolder.c_str())) {
        while (!installed) {
            const dirent* entry = readdir(dir);
            if (!entry)
                break;
            installed = lowerAscii(std::string_view(entry->d_name).substr(0, 5)) == "unins";
        }
        closedir(dir);
    }
    // The removable test runs last and overrides both reasons.
    return installed && !IsOnRemovableDrive(exeFolder);
}

bool IsProgramFile(int fd) {
    char head[4] = {};
    // pread reads at offset 0 without moving the descriptor's file position. A file of two or
    // three bytes can still match "#!".
    const auto n = pread(fd, head, sizeof head, 0);
    if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

std::string PortableScriptText() {
    // The paths arrive as $1 to $3, so none of them is spliced into the text. The wait polls every
    // 0.1 s up to 300 times. A process whose /proc state is zombie, dead or empty counts as ended,
    // and where /proc is not readable, kill -0 decides.
    return R"(#!/bin/sh
# WebUpdate script -- this file is safe to delete!
# Replaces a portable program by its new version: $1 the new file, $2 the program
# (same folder), $3 the process id of the running program.
new=$1
exe=$2
pid=$3

running() {
    if [ -r "/proc/$1/stat" ]; then
        state=$(sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
        case $state in
        Z* | X* | '') return 1 ;;
        esac
        return 0
    fi
    kill -0 "$1" 2>/dev/null
}

tries=0
while running "$pid"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
        break
    fi
    sleep 0.1
done
chmod u+x -- "$new" || exit 1
mv -f -- "$new" "$exe" || exit 1
# A program that is still running keeps its old file; it is not started twice.
if running "$pid"; then
    exit 0
fi
exec "$exe"
)";
}

} // namespace orveld
