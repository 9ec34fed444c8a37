#pragma once

// Whether a D-Bus bus answers at all, before Qt connects to it. Qt connects
// through libdbus, which waits for the bus's answer to its greeting without any
// time-out: a bus that accepts and never answers would hold QDBusConnection's
// sessionBus() or systemBus() for ever. So the greeting is tried first on a
// socket of our own.

#include <string>

namespace quorvtool {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
std::string SessionBusAddress();
// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
std::string SystemBusAddress();

// The bus at `address` answers a client's greeting within `timeoutMs`. True
// also when the address is none we can try (tcp, ...) or the socket is refused:
// Qt then says what is wrong.
bool BusAnswers(const std::string& address, int timeoutMs);

} // namespace quorvtool
