/*
 * Keeps per-product files between update runs, in a folder that ProductCacheFolder returns only
 * when it is a real directory owned by the effective user with no group or other permission bits.
 * The setup copy and partial.info are written to a mkostemp temporary in that folder and renamed
 * into place, so readers see either the old file or the complete new one. The kept setup base is
 * named "setup-<version>" and replaces every other "setup-" file. A cut-off download is kept as a
 * hard link "partial" beside a key=value file "partial.info", and readers open these with
 * O_NOFOLLOW.
 */
#include "ProductCache.h"

#include "CoreLog.h"
#include "FileVersionInfo.h"
#include "SafeDownload.h"
#include "UpdateFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

constexpr const char* LogCategory = "orveld.download";
constexpr std::string_view BasePrefix = "setup-";
constexpr const char* PartialName = "partial";
constexpr const char* PartialInfoName = "partial.info";

void warn(const std::string& text) {
    CoreLogWarning(LogCategory, text);
}

// Upper-cases ASCII letters and turns '/' and NUL into '_', so "ab/c" and "AB/C" both give
// "product-AB_C" and the name never contains a path separator.
std::string folderName(std::string_view guid) {
    std::string name = "product-";
    for (const char c : guid)
        name += c == '/' || c == '\0' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return name;
}

// A version becomes part of a file name: only what versions are made of.
bool nameSafe(std::string_view version) {
    if (version.empty() || version.front() == '.')
        return false;
    for (const char c : version)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
              c == '-' || c == '_'))
            return false;
    return true;
}

// Lists every directory entry whose name starts with "setup-"; the ".setup-XXXXXX" temporaries
// start with '.' and are never listed. An unreadable folder gives an empty list.
std::vector<std::string> keptBases(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(BasePrefix))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

std::string ProductCacheFolder(std::string_view guid, bool create) {
    if (guid.empty())
        return {};
    const std::string downloads = DownloadFolder();
    // A non-empty FolderExposure result for the downloads folder means nothing is kept at all.
    if (downloads.empty() || !FolderExposure(downloads).empty())
        return {};
    const std::string folder = downloads + folderName(guid);
    // An existing folder is accepted here and then held to the same checks as a new one.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        warn("Cannot create " + folder + ": " + std::strerror(errno));
        return {};
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link standing in for the folder fails S_ISDIR
    // below and is refused.
    if (::lstat(folder.c_str(), &st) != 0)
        return {};
    // Requires a directory owned by the effective user with none of the group or other permission
    // bits set (mode & 077 == 0).
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        warn("The folder " + folder + " is not private to this user; nothing is kept there");
        return {};
    }
    return folder + '/';
}

bool KeepSetupBase(std::string_view guid, int fd, std::string_view version) {
    if (!nameSafe(version))
        return false;
    const std::string folder = ProductCacheFolder(guid, true);
    if (folder.empty())
        return false;
    // The temporary lives in the destination folder, so the final rename stays within one file
    // system.
    std::string temp = folder + ".setup-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        warn("Cannot keep the setup in " + folder + ": " + std::strerror(errno));
        return false;
    }
    bool copied = true;
    loff_t from = 0;
    for (;;) {
        // Copies in chunks of up to 1 GiB; the kernel advances `from` and the output's file
        // position, and a return of 0 means the input is exhausted.
        const auto n = ::copy_file_range(fd, &from, out, nullptr, 1 << 30, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The fallback resumes wherever copy_file_range stopped, since `from` already counts the
        // bytes it copied; a read or write error marks the copy as failed.
        if (n < 0) {
            // Another file system, or one without the call: copy through a buffer.
            std::vector<char> buffer(1 << 20);
            for (;;) {
                const auto got = ::pread(fd, buffer.data(), buffer.size(), from);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    copied = got == 0;
                    break;
                }
                from += got;
                try {
                    DownloadFile::WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                                           temp);
                } catch (const std::exception&) {
                    copied = false;
                    break;
                }
            }
            break;
        }
        if (n == 0)
            break;
    }
    // The data is flushed before the rename, so the named base never refers to a partly written
    // file.
    copied = copied && ::fsync(out) == 0;
    ::close(out);
    const std::string name = std::string(BasePrefix) + std::string(version);
    if (!copied || ::rename(temp.c_str(), (folder + name).c_str()) != 0) {
        warn("Cannot keep the setup in " + folder + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    // Other kept setups are removed only after the new one is in place, so the new base replaces
    // any older ones; failures to unlink are ignored.
    for (const std::string& other : keptBases(folder))
        if (other != name)
            ::unlink((folder + other).c_str());
    return true;
}

int OpenSetupBase(std::string_view guid, std::string_view installedVersion) {
    const std::string folder = ProductCacheFolder(guid, false);
    if (folder.empty() || installedVersion.empty())
        return -1;
    for (const std::string& name : keptBases(folder)) {
        // Only a base whose version compares equal to the installed one is opened; O_NOFOLLOW and
        // the regular-file check below refuse links and other file types.
        if (CompareVersions(name.substr(BasePrefix.size()), std::string(installedVersion)) != 0)
            continue;
        const int fd = ::open((folder + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    return -1;
}

std::optional<KeptPartial> ReadKeptPartial(std::string_view guid) {
    const std::string folder = ProductCacheFolder(guid, false);
    if (folder.empty())
        return std::nullopt;
    const int fd = ::open((folder + PartialInfoName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Reads at most 4096 bytes in a single call; anything beyond that is not parsed.
    char buffer[4096];
    const auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    KeptPartial info;
    bool sized = false;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    // Each line is split at its first '=', so a value may itself contain '='. Lines without '='
    // and unknown keys are ignored, and the last occurrence of a key wins.
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "file")
            info.File = value;
        else if (key == "sha256")
            info.Sha256 = value;
        else if (key == "validator")
            info.Validator = value;
        else if (key == "size")
            sized = std::from_chars(value.data(), value.data() + value.size(), info.Size).ec == std::errc();
    }
    // All four fields must be present; a size that does not parse, or is not positive, drops the
    // whole record.
    if (info.File.empty() || info.Sha256.empty() || info.Validator.empty() || !sized || info.Size <= 0)
        return std::nullopt;
    return info;
}

int OpenKeptPartial(std::string_view guid) {
    const std::string folder = ProductCacheFolder(guid, false);
    if (folder.empty())
        return -1;
    const int fd = ::open((folder + PartialName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool KeepPartial(std::string_view guid, const std::string& path, const KeptPartial& info) {
    // Dropping first keeps an old "partial" from being paired with the new info, and frees the
    // name for the link below.
    DropPartial(guid);
    const std::string folder = ProductCacheFolder(guid, true);
    if (folder.empty())
        return false;
    // The entry and validator first: a partial without them is never resumed.
    std::string temp = folder + ".partial-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return false;
    const std::string text = "file=" + info.File + "\nsha256=" + info.Sha256 + "\nsize=" +
                             std::to_string(info.Size) + "\nvalidator=" + info.Validator + "\n";
    bool written = true;
    try {
        DownloadFile::WriteAll(out, text, temp);
    } catch (const std::exception&) {
        written = false;
    }
    ::close(out);
    if (!written || ::rename(temp.c_str(), (folder + PartialInfoName).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The hard link shares the file being written, so it grows with the download and outlives the
    // process; link fails across file systems. On failure the info is removed, so no info is left
    // without its partial.
    if (::link(path.c_str(), (folder + PartialName).c_str()) != 0) {
        warn("A cut-off download of " + info.File + " cannot be kept in " + folder + ": " + std::strerror(errno));
        ::unlink((folder + PartialInfoName).c_str());
        return false;
    }
    return true;
}

// Both unlinks ignore errors, so nothing having been kept is not an error.
void DropPartial(std::string_view guid) {
    const std::string folder = ProductCacheFolder(guid, false);
    if (folder.empty())
        return;
    ::unlink((folder + PartialName).c_str());
    ::unlink((folder + PartialInfoName).c_str());
}

void RemoveProductCache(std::string_view guid) {
    const std::string folder = ProductCacheFolder(guid, false);
    if (folder.empty())
        return;
    std::error_code error;
    // The error_code overload reports failure instead of throwing, so a failed removal is only
    // logged.
    std::filesystem::remove_all(folder, error);
    if (error)
        warn("Cannot remove " + folder + ": " + error.message());
}

} // namespace orveld
