#pragma once

// Whether the moment suits an unattended install, as the system bus tells:
// NetworkManager's "Metered" for the connection, UPower for the battery.
//
// Every call has a time-out: no system bus, no such service, or no answer
// within the time-out counts as an unmetered connection and mains power (what
// a computer without those services has). The system bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, else the standard one. Needs a
// QCoreApplication; calls block for at most their time-out.

#include <QVariant>

#include <memory>
#include <optional>
#include <string>

class QDBusConnection;

namespace quorvtool {

class SystemConditions {
public:
    explicit SystemConditions(int callTimeoutMs = 3000);
    ~SystemConditions();
    SystemConditions(const SystemConditions&) = delete;
    SystemConditions& operator=(const SystemConditions&) = delete;

    // NetworkManager says the connection is metered ("yes" or "guess yes").
    bool Metered();
    // The battery's charge in percent while the computer runs on it; nothing on
    // mains power, or when UPower does not say.
    std::optional<double> BatteryOnly();

private:
    // The property's value, or an invalid QVariant when there is none.
    QVariant property(const char* service, const char* path, const char* interface, const char* name);
    QDBusConnection* bus();

    int m_timeoutMs;
    bool m_tried = false;
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace quorvtool
