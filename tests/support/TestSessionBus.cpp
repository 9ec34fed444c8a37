/*
 * Starts a private dbus-daemon from a configuration written into `dir` and reads the bus address
 * from the daemon's first output line. environment() passes that address on to child processes.
 * startNotificationServer runs a recording server with that environment, gives it the log path as
 * its first argument, and waits for it to print "ready". calls() then reads that log, one JSON
 * object per line. If any step of the constructor fails, the address stays empty and running() is
 * false.
 */
#include "TestSessionBus.h"

#include <QFile>
#include <QJsonDocument>

namespace testsupport {

namespace {

// Asks the process to end and kills it if it has not finished within five seconds. The pointer is
// reset either way, so a later call on the same pointer returns at once.
void stop(std::unique_ptr<QProcess>& p) {
    if (!p)
        return;
    p->terminate();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
    }
    p.reset();
}

} // namespace

TestSessionBus::TestSessionBus(const QString& dir) : m_dir(dir) {
    // A session bus of our own: no service files, so nothing is activated.
    const QString config = m_dir + QStringLiteral("/session.conf");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // unix:tmpdir=/tmp lets the daemon pick its socket under /tmp, and the default policy lets any
    // client own any name and send to any destination.
    f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    f.close();
    m_daemon = std::make_unique<QProcess>();
    // --print-address=1 writes the bus address to standard output, which the loop below reads.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(10000))
        return;
    // Waits for a whole line. If no data comes for ten seconds, the loop ends and the address read
    // below may be empty, which leaves running() false.
    while (!m_daemon->canReadLine() && m_daemon->waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
}

TestSessionBus::~TestSessionBus() {
    // The server is stopped first, while the bus it uses still runs.
    stop(m_server);
    stop(m_daemon);
}

QProcessEnvironment TestSessionBus::environment() const {
    // Starts from this process's full environment and replaces only the session bus address.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

bool TestSessionBus::startNotificationServer(const QString& serverProgram, const QStringList& options) {
    // Any server started before is stopped first, so at most one runs on this bus.
    stop(m_server);
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(environment());
    // The server's stderr goes to the test's stderr, and its stdout is kept so the ready line can
    // be read.
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The log path always comes first, before the caller's options, and calls() reads that same
    // file.
    m_server->start(serverProgram, QStringList{m_dir + QStringLiteral("/notifications.log")} + options);
    if (!m_server->waitForStarted(10000))
        return false;
    while (!m_server->canReadLine() && m_server->waitForReadyRead(10000)) {
    }
    // True only when the first line the server prints is "ready" after trimming. Any other line,
    // or ten seconds of silence, gives false.
    return m_server->readLine().trimmed() == "ready";
}

std::vector<QJsonObject> TestSessionBus::calls() const {
    std::vector<QJsonObject> out;
    QFile f(m_dir + QStringLiteral("/notifications.log"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // Blank lines are skipped. A line that does not parse as a JSON object gives an empty
        // object.
        if (!line.isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    }
    return out;
}

std::vector<QJsonObject> TestSessionBus::callsOf(const QString& method) const {
    std::vector<QJsonObject> out;
    // Filters calls() by its "method" field, so each call reads the whole log again.
    for (const auto& call : calls())
        if (call.value(QStringLiteral("method")).toString() == method)
            out.push_back(call);
    return out;
}

} // namespace testsupport
