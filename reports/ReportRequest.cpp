#include "ReportRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtEndian>

namespace orveld::reports {

Q_LOGGING_CATEGORY(lcReports, "orveld.reports", QtInfoMsg)

const QEvent::Type ReportRequestEvent::EventType = static_cast<QEvent::Type>(QEvent::User + 200);

namespace {
// Two little-endian 32-bit integers: WParam, LParam.
constexpr qint64 RequestSize = 8;
} // namespace

QString reportRequestSocketPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/qivlog-report.socket");
}

bool sendReportRequest(int wParam, int lParam, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(reportRequestSocketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    char data[RequestSize];
    qToLittleEndian<qint32>(wParam, data);
    qToLittleEndian<qint32>(lParam, data + 4);
    if (socket.write(data, RequestSize) != RequestSize || !socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

ReportRequestServer::ReportRequestServer(QObject* target, QObject* parent)
    : QObject(parent), m_target(target), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ReportRequestServer::acceptConnections);
}

bool ReportRequestServer::listen() {
    const QString path = reportRequestSocketPath();
    // Listening with access options puts the new socket in place of any file of
    // that name, so a running viewer is asked first. A socket that nobody answers
    // was left behind by a viewer that ended without cleaning up.
    auto* probe = new QLocalSocket(this);
    probe->connectToServer(path);
    if (probe->waitForConnected(500)) {
        // The connection stays open: when that viewer ends, it drops, and this one
        // answers from then on.
        qCDebug(lcReports) << "another viewer answers requests; this one takes over when it ends";
        connect(probe, &QLocalSocket::disconnected, this, [this, probe] {
            probe->deleteLater();
            if (listen())
                qCDebug(lcReports) << "took over answering requests";
        });
        return false;
    }
    delete probe;
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

bool ReportRequestServer::isListening() const {
    return m_server->isListening();
}

void ReportRequestServer::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->bytesAvailable() >= RequestSize) {
                char data[RequestSize];
                if (socket->read(data, RequestSize) != RequestSize)
                    break;
                QCoreApplication::postEvent(m_target,
                                            new ReportRequestEvent(qFromLittleEndian<qint32>(data),
                                                                   qFromLittleEndian<qint32>(data + 4)));
            }
            // A sender that writes more than a few requests is not one of ours.
            if (socket->bytesAvailable() > 64 * RequestSize)
                socket->abort();
        });
    }
}

} // namespace orveld::reports
