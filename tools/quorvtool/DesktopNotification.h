#pragma once

// One freedesktop notification over the session D-Bus (org.freedesktop.Notifications),
// and the wait for its default action.
//
// A missing session bus or notification server is no error of the caller's work:
// Send() then returns false with the reason, and nothing else happens. A server
// that does not answer a call within a few seconds counts as none. Needs a
// QCoreApplication; runs a nested event loop while it waits.

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace quorvtool {

class NotificationSignals;

class DesktopNotification {
public:
    DesktopNotification();
    ~DesktopNotification();
    DesktopNotification(const DesktopNotification&) = delete;
    DesktopNotification& operator=(const DesktopNotification&) = delete;

    QString summary;
    QString body; // plain text; escaped where the server reads markup
    QString icon;
    QString desktopEntry;
    // The label of the default action; offered only when the server supports actions.
    QString defaultActionLabel;

    // Sends the notification. False when there is no session bus or no server; `error` says why.
    bool Send(QString* error);
    // The server supports actions and the default action was offered.
    bool OffersAction() const { return m_offersAction; }
    // Waits until the user takes the default action (true), the notification is
    // closed, or `timeout` has passed (false).
    bool WaitForAction(std::chrono::milliseconds timeout);

private:
    // Listens from before the notification is sent: a quick click is not missed.
    std::unique_ptr<NotificationSignals> m_signals;
    bool m_offersAction = false;
};

} // namespace quorvtool
