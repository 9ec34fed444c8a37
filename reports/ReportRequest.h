#pragma once

// The report request (WParam 1: restore and bring to front; LParam 1: refresh)
// that a second start of the viewer sends to the one already running for the same
// user. It travels over a local socket in the user's runtime directory, which only
// that user can reach.

#include <QEvent>
#include <QObject>
#include <QString>

class QLocalServer;

namespace orveld::reports {

// Posted to the report window for every request received.
class ReportRequestEvent : public QEvent {
public:
    static const QEvent::Type EventType; // QEvent::User + 200

    ReportRequestEvent(int wParam, int lParam) : QEvent(EventType), WParam(wParam), LParam(lParam) {}
    const int WParam;
    const int LParam;
};

QString reportRequestSocketPath();

// Sends one request; false when no viewer of this user is listening.
bool sendReportRequest(int wParam, int lParam, int timeoutMs = 2000);

// Listens for requests and posts a ReportRequestEvent to `target` for each.
class ReportRequestServer : public QObject {
    Q_OBJECT

public:
    explicit ReportRequestServer(QObject* target, QObject* parent = nullptr);
    // False when another viewer already answers on the socket (or it cannot be made);
    // this one then listens as soon as that one ends.
    bool listen();
    bool isListening() const;

private:
    void acceptConnections();

    QObject* m_target;
    QLocalServer* m_server;
};

} // namespace orveld::reports
