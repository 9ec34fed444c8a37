/*
 * Finds the D-Bus bus addresses from the environment and tests whether a unix-socket bus answers a
 * client's greeting within a time-out. busSocket turns the first address of a list into a
 * sockaddr_un, and BusAnswers connects to it without blocking, sends the authentication greeting
 * and polls for any reply. Every case it cannot test counts as an answer, so only a bus that
 * accepts or queues the connection and then stays silent gives false.
 */
#include "BusProbe.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvtool {

namespace {

// The socket address for the address forms we can read ("unix:path=",
// "unix:abstract=", "unix:runtime=yes", the first of a list); false for others.
bool busSocket(std::string address, sockaddr_un& addr, socklen_t& length) {
    // Only the first address of a semicolon-separated list is tried; "unix:" must open it, so tcp
    // and other transports return false.
    address = address.substr(0, address.find(';'));
    if (address.rfind("unix:", 0) != 0)
        return false;
    std::string path;
    bool abstract = false;
    std::string rest = address.substr(5);
    while (!rest.empty()) {
        const std::string pair = rest.substr(0, rest.find(','));
        // The key=value pairs after "unix:" are taken one at a time by comma; a later pair sets
        // the path over an earlier one, and a key without '=' gets an empty value.
        rest = pair.size() < rest.size() ? rest.substr(pair.size() + 1) : std::string();
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        // Values escape bytes as %XX.
        std::string plain;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // "%XX" becomes the byte with hex value XX; a '%' without two characters after it is
            // kept as it stands.
            if (value[i] == '%' && i + 2 < value.size()) {
                plain += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                plain += value[i];
            }
        }
        if (key == "path") {
            path = plain;
        } else if (key == "abstract") {
            path = plain;
            abstract = true;
        } else if (key == "runtime" && plain == "yes") {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (!runtime || !*runtime)
                return false;
            path = std::string(runtime) + "/bus";
        }
    }
    // The path must leave room in sun_path for its terminating NUL, or for the leading NUL of an
    // abstract name.
    if (path.empty() || path.size() + 1 > sizeof addr.sun_path)
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0; // an abstract name starts with a NUL
    std::memcpy(addr.sun_path + at, path.data(), path.size());
    // A file path counts its terminating NUL and an abstract name does not; for "/run/bus" (8
    // bytes) the length is offsetof(sun_path) + 9.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return true;
}

} // namespace

std::string SessionBusAddress() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env)
        return env;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string("unix:path=") + runtime + "/bus";
    return {};
}

std::string SystemBusAddress() {
    if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); env && *env)
        return env;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

bool BusAnswers(const std::string& address, int timeoutMs) {
    sockaddr_un addr{};
    socklen_t length = 0;
    // An address that cannot be read counts as answering, so Qt's own connection reports the
    // problem.
    if (!busSocket(address, addr, length))
        return true;
    // Non-blocking, so a bus whose listen backlog is full makes connect fail at once with EAGAIN
    // instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    bool answered = true;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::geteuid()));
        // The greeting is a NUL byte and then AUTH EXTERNAL with the effective uid's decimal
        // digits in hex; uid 1000 gives "31303030".
        std::string hello("\0AUTH EXTERNAL ", 15);
        for (const char* c = uid; *c; ++c) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
            hello += hex;
        }
        hello += "\r\n";
        pollfd wait{fd, POLLIN, 0};
        // A short or failed send counts as an answer, and Qt then meets the error itself;
        // otherwise any poll result other than a time-out (0), an error included, counts.
        answered =
            ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()) ||
            ::poll(&wait, 1, timeoutMs) != 0;
    } else {
        // Other connect failures, such as a missing or refused socket, count as answers for Qt to
        // report.
        answered = errno != EAGAIN; // a backlog that never empties is no answer either
    }
    ::close(fd);
    return answered;
}

} // namespace quorvtool
