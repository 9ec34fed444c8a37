/*
 * Tells whether a catalog product runs by two tests: a live process of this user behind its PID,
 * or a held named mutex, which is an flock(2) lock on a file under the user's runtime folder.
 * NamedMutexPath maps a name to that file. IsNamedMutexHeld probes the file without ever creating
 * it. NamedMutex::TryHold creates the file and keeps the lock for as long as the object lives.
 */
#include "ProductRunning.h"

#include "CoreLog.h"
#include "GlobalCatalog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

constexpr std::string_view LogCategory = "orveld.running";

bool plainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// A mutex name as one file name: "." and ".." and slashes cannot come through.
std::string fileNameOf(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Every byte outside the plain set, '%' included, becomes %XX, so two different names
        // never share a file; a leading '.' is escaped too, so "." gives "%2E" and ".." gives
        // "%2E.".
        if (plainByte(c) && !(i == 0 && c == '.')) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

std::string NamedMutexPath(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || name.empty())
        return {};
    return std::string(runtime) + "/orveld/mutex/" + fileNameOf(name);
}

bool IsNamedMutexHeld(std::string_view name) {
    const std::string path = NamedMutexPath(name);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            CoreLogWarning(LogCategory, "Cannot open " + path + ": " + std::strerror(errno));
        return false; // nobody made it, so nobody holds it
    }
    bool held = false;
    // flock locks belong to the open file, so this probe conflicts even with a NamedMutex held in
    // this same process; any error other than EWOULDBLOCK counts as not held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    ::close(fd); // lets go of our own lock, if we got it
    return held;
}

std::unique_ptr<NamedMutex> NamedMutex::TryHold(std::string_view name) {
    const std::string path = NamedMutexPath(name);
    if (path.empty())
        return nullptr;
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // The lock ends with the close in the destructor or with the process; the file itself stays in
    // place.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() {
    ::close(m_fd);
}

bool IsLiveProcessOfThisUser(std::int32_t pid) {
    if (pid <= 0)
        return false;
    // /proc/PID belongs to the process's user, and is gone once it was reaped.
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    return ::stat(proc.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool IsProductRunning(const TAppData& record) {
    return IsLiveProcessOfThisUser(record.PID) || IsNamedMutexHeld(record.Mutex);
}

} // namespace orveld
