/*
 * Small POSIX file helpers: the last part of a path, a test of the file system type under a path,
 * and an atomic replace that writes a hidden sibling file, flushes it, renames it over the target
 * and then flushes the folder.
 */
#include "FileSystem.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace orveld {

std::string FileNameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    // No slash gives the whole path; a trailing slash gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool isOnNetworkFileSystem(const std::string& path) {
    struct statfs st {};
    // A path that cannot be examined counts as local.
    if (::statfs(path.c_str(), &st) != 0)
        return false;
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x564CUL:     // NCP
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
    case 0x65735546UL: // FUSE (sshfs and friends)
        return true;
    default:
        return false;
    }
}

namespace {

[[noreturn]] void failReplace(const std::string& path, int err) {
    throw std::runtime_error("Cannot write file \"" + path + "\". " + std::strerror(err) + '.');
}

bool writeAll(int fd, std::string_view bytes) {
    // Loops because write may take fewer bytes than asked; an interrupted call is retried.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

void replaceFileContents(const std::string& path, std::string_view bytes) {
    std::string target = path;
    // Through a symbolic link, the file it names is replaced; a missing file (ENOENT) is created
    // under the given path.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    } else if (errno != ENOENT) {
        failReplace(path, errno);
    }
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    // A hidden name beside the target; a name already taken moves the counter on.
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    int fd = -1;
    // For example, /d/f.txt under process 42 first tries /d/.f.txt.42-0.new; O_EXCL refuses a name
    // already taken, and the loop gives up once the counter passes 1000.
    for (unsigned n = 0; fd < 0; ++n) {
        temp = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".new";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || n > 1000))
            failReplace(path, errno);
    }
    int err = 0;
    // The errno of the first failing step is kept, and close runs regardless.
    if (!writeAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // The rename happens only after a clean write, so a failure leaves the old file in place and
    // the temporary file is removed.
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        failReplace(path, err);
    }
    // The rename itself lasts only once the folder is flushed.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped, since the replacement has already happened.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace orveld
