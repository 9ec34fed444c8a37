#pragma once

// A private D-Bus session bus for one test (its own dbus-daemon, which activates
// nothing), optionally with the recording notification server on it
// (orveld-fake-notifications). Both processes end with the object.

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {

class TestSessionBus {
public:
    // `dir` holds the bus's configuration and the server's log.
    explicit TestSessionBus(const QString& dir);
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    // The bus runs; address() is where it listens.
    bool running() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // The environment of a process that uses this bus as its session bus.
    QProcessEnvironment environment() const;

    // Starts `serverProgram` (orveld-fake-notifications) on the bus with these
    // options and waits until it owns its name.
    bool startNotificationServer(const QString& serverProgram, const QStringList& options = {});
    // The same for any such stand-in (orveld-fake-system-services, ...); a
    // running one is stopped first.
    bool startServer(const QString& program, const QStringList& options = {}) {
        return startNotificationServer(program, options);
    }
    // Every call the server received so far, in order.
    std::vector<QJsonObject> calls() const;
    std::vector<QJsonObject> callsOf(const QString& method) const;

private:
    QString m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_server;
};

} // namespace testsupport
