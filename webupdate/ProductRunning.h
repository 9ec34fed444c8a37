#pragma once

// Whether a catalog product runs now, from what its entry says: "PID" names a
// live process of this user, or the named mutex of "Mutex" is held.
//
// A named mutex here is a file in the user's runtime folder,
// $XDG_RUNTIME_DIR/orveld/mutex/NAME (bytes of NAME outside [A-Za-z0-9_-] and a
// leading '.' written as %XX, so a name never leaves that folder), which the
// running application holds with flock(2). Asking never creates the file; a
// lock that dies with its process cannot be left behind.
//
// Plain C++ on POSIX; no call throws.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orveld {

struct TAppData;

// The file that stands for the mutex `name` ("" without a runtime folder or a name).
std::string NamedMutexPath(std::string_view name);

// Some process holds the mutex `name`.
bool IsNamedMutexHeld(std::string_view name);

// Holds the mutex `name` while the object lives (for applications and tests);
// nullptr when it cannot be made or another process holds it.
class NamedMutex {
public:
    static std::unique_ptr<NamedMutex> TryHold(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    explicit NamedMutex(int fd) : m_fd(fd) {}
    int m_fd;
};

// `pid` is a process that lives and belongs to this user.
bool IsLiveProcessOfThisUser(std::int32_t pid);

// The product runs: its PID is a live process of this user, or its Mutex is held.
bool IsProductRunning(const TAppData& record);

} // namespace orveld
