#include "SafeDownload.h"

#include "CoreLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string withoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? withoutSlash(tmp) : std::string("/tmp");
}

// A setup that ran from its run folder is long done after a week; its download
// would otherwise stay in the user's cache for good.
constexpr time_t OldRunFolderSeconds = 7 * 24 * 3600;
// Deeper than any run folder: what lies below is left.
constexpr int MostLevels = 16;

// Run folders in the downloads folder, and in $TMPDIR where the name must not be
// one that other programs use there too.
constexpr const char* RunFolderPrefix = "run-";
constexpr const char* TempRunFolderPrefix = "orveld-run-";

// Removes `name` in the open folder `parent` with everything in it, without
// following a link and without leaving the file system `device`: a mount point
// inside stays with its contents (and so do the folders above it). True when it went.
bool removeTree(int parent, const char* name, dev_t device, int level) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    DIR* dir = ::fstat(fd, &st) == 0 && st.st_dev == device && level < MostLevels ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    bool all = true;
    for (const auto& child : names) {
        struct stat cs {};
        if (::fstatat(fd, child.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0)
            all = false;
        else if (S_ISDIR(cs.st_mode))
            all = removeTree(fd, child.c_str(), device, level + 1) && all;
        else
            all = ::unlinkat(fd, child.c_str(), 0) == 0 && all;
    }
    ::closedir(dir);
    return all && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes this user's run folders (names starting with `prefix`) in `folder`
// (checked private or sticky) that nothing changed for a week. Links are removed
// as links, never followed; nothing on another file system is touched.
void removeOldRunFolders(const std::string& folder, const std::string& prefix) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat self {};
    DIR* dir = ::fstat(fd, &self) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        ::close(fd);
        return;
    }
    const time_t now = time(nullptr);
    const uid_t me = geteuid();
    std::vector<std::string> old;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == me && st.st_dev == self.st_dev && now - st.st_mtime > OldRunFolderSeconds)
            old.push_back(name);
    }
    for (const auto& name : old)
        removeTree(fd, name.c_str(), self.st_dev, 0);
    ::closedir(dir);
}

// A fresh private folder in `base`; "" when it cannot be made.
std::string makeFreshFolder(const std::string& base, const std::string& prefix) {
    std::string templ = withoutSlash(base) + "/" + prefix + "XXXXXX";
    if (!mkdtemp(templ.data()))
        return {};
    return templ + "/";
}

// "The folder ..." as the second half of a sentence.
std::string lowerFirst(std::string text) {
    if (text.rfind("The ", 0) == 0)
        text[0] = 't';
    return text;
}

// Why the downloads folder `intended` (see DownloadFolderPath) could not be made
// or used: the first folder on its way that exists tells.
std::string downloadsUnusable(const std::string& intended) {
    if (intended.empty())
        return "There is no downloads folder: neither XDG_CACHE_HOME nor HOME is set";
    std::string path = withoutSlash(intended);
    struct stat st {};
    while (path.size() > 1 && ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        path = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    std::string why = FolderExposure(path);
    if (why.empty())
        why = path == withoutSlash(intended) ? "it cannot be used" : "it cannot be made in " + path;
    return "The downloads folder " + withoutSlash(intended) + " cannot be used: " + lowerFirst(why);
}

} // namespace

std::string FolderExposure(const std::string& folder) {
    std::string path = withoutSlash(folder);
    if (path.empty() || path.front() != '/')
        return "The folder " + folder + " is not an absolute path";
    const uid_t me = geteuid();
    for (;;) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return "The folder " + path + " cannot be read: " + std::strerror(errno);
        if (S_ISLNK(st.st_mode))
            return "The folder " + path + " is a symbolic link";
        if (!S_ISDIR(st.st_mode))
            return path + " is not a folder";
        if (st.st_uid != me && st.st_uid != 0)
            return "The folder " + path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        // In a sticky folder others may add names but not rename or remove ours.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return "The folder " + path + " is writable by other users (mode " + octalMode(st.st_mode) + ")";
        if (path == "/")
            return {};
        const auto slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

RunFolder MakeRunFolder() {
    RunFolder run;
    const std::string downloads = DownloadFolder();
    if (downloads.empty())
        run.fallbackReason = downloadsUnusable(DownloadFolderPath());
    else if (const std::string exposure = FolderExposure(downloads); !exposure.empty())
        run.fallbackReason =
            "The downloads folder " + withoutSlash(downloads) + " cannot be used: " + lowerFirst(exposure);
    if (run.fallbackReason.empty()) {
        removeOldRunFolders(downloads, RunFolderPrefix);
        run.path = makeFreshFolder(downloads, RunFolderPrefix);
        if (!run.path.empty())
            return run;
        run.fallbackReason = "No folder can be made in " + downloads + ": " + std::strerror(errno);
    }
    const std::string tmp = tempFolder();
    if (const std::string exposure = FolderExposure(tmp); !exposure.empty())
        throw UnsafeFolderError(run.fallbackReason + ". " + exposure + ": nothing is downloaded");
    removeOldRunFolders(tmp, TempRunFolderPrefix);
    run.path = makeFreshFolder(tmp, TempRunFolderPrefix);
    if (run.path.empty())
        throw UnsafeFolderError("Could not create a temporary folder in " + tmp + ": " +
                                std::strerror(errno));
    return run;
}

std::string DownloadSizeMismatchText(std::uint64_t received, std::uint64_t announced) {
    return "The download is " + std::to_string(received) + " bytes, its index says " +
           std::to_string(announced) + ".";
}

DownloadFile::DownloadFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                           int start, bool runFolder) {
    try {
        m_file = CreateNumberedFile(folder, prefix, extension, start);
    } catch (...) {
        if (runFolder)
            ::rmdir(folder.c_str());
        throw;
    }
    if (runFolder)
        m_runFolder = folder;
}

DownloadFile::~DownloadFile() {
    struct stat mine {
    }, named{};
    const bool known = ::fstat(m_file.fd, &mine) == 0;
    ::close(m_file.fd);
    if (m_keep)
        return;
    // Only the file written here is removed, never one put in its place.
    if (known && ::lstat(m_file.path.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
        named.st_ino == mine.st_ino)
        ::unlink(m_file.path.c_str());
    if (!m_runFolder.empty())
        ::rmdir(m_runFolder.c_str());
}

void DownloadFile::Write(std::string_view data) {
    if (m_expected && m_written + data.size() > m_expected)
        throw std::runtime_error(DownloadSizeMismatchText(m_written + data.size(), m_expected));
    m_written += data.size();
    WriteAll(m_file.fd, data, m_file.path);
}

void DownloadFile::WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("Could not write " + path + ": " +
                                     std::strerror(n == 0 ? ENOSPC : errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void DownloadFile::Restart() {
    if (::ftruncate(m_file.fd, 0) != 0 || ::lseek(m_file.fd, 0, SEEK_SET) != 0)
        throw std::runtime_error("Could not empty " + m_file.path + ": " + std::strerror(errno));
    m_written = 0;
}

void DownloadFile::Finish() {
    if (m_expected && m_written != m_expected)
        throw std::runtime_error(DownloadSizeMismatchText(m_written, m_expected));
    // The same file opened anew, read-only, through the descriptor (never the name).
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0)
        throw std::runtime_error("Could not reopen " + m_file.path + ": " + std::strerror(errno));
    ::close(m_file.fd);
    m_file.fd = reader;
}

void DownloadFile::SetMode(unsigned mode) {
    if (::fchmod(m_file.fd, static_cast<mode_t>(mode)) != 0)
        throw std::runtime_error("Could not set the mode of " + m_file.path + ": " + std::strerror(errno));
}

void DownloadFile::CheckIdentity() const {
    struct stat opened {
    }, named{};
    if (::fstat(m_file.fd, &opened) != 0 || ::lstat(m_file.path.c_str(), &named) != 0 ||
        !S_ISREG(named.st_mode) || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        throw std::runtime_error("The downloaded file " + m_file.path +
                                 " was replaced before it could start; nothing was started");
}

std::unique_ptr<ProductLock> ProductLock::TryLock(const std::string& key) {
    std::string folder = DownloadFolder();
    if (folder.empty() || !FolderExposure(folder).empty()) {
        // Nothing is made in a $TMPDIR that others could change.
        if (const std::string exposure = FolderExposure(tempFolder()); !exposure.empty())
            throw UnsafeFolderError(exposure);
        folder = tempFolder() + "/orveld-locks-" + std::to_string(geteuid());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw UnsafeFolderError("Could not create " + folder + ": " + std::strerror(errno));
        if (const std::string exposure = FolderExposure(folder); !exposure.empty())
            throw UnsafeFolderError(exposure);
        folder += '/';
    }
    // GUIDs name one product however their letters are cased.
    std::string name = key;
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const std::string path = folder + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Could not open the lock " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ProductLock>(new ProductLock(fd));
}

ProductLock::~ProductLock() {
    ::close(m_fd);
}

void ProductLock::SetInherited(bool inherited) {
    // flock belongs to the open file: a process that inherits the descriptor
    // holds the lock with us, and after us until it and its children end.
    if (::fcntl(m_fd, F_SETFD, inherited ? 0 : FD_CLOEXEC) != 0)
        CoreLogWarning("orveld.download",
                       std::string("Cannot change the lock's inheritance: ") + std::strerror(errno));
}

std::string AlreadyBeingUpdatedText(std::string_view title) {
    return std::string(title) + " is already being updated";
}

} // namespace orveld
