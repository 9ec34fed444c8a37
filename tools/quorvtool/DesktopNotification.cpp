#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

namespace quorvtool {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// Receives the server's signals about our notification.
class Signals : public QObject {
    Q_OBJECT
public:
    explicit Signals(quint32 id) : m_id(id) {}
    bool invoked = false;

public slots:
    void onActionInvoked(quint32 id, const QString& key) {
        if (id == m_id && key == QLatin1String("default")) {
            invoked = true;
            emit done();
        }
    }
    void onClosed(quint32 id, quint32) {
        if (id == m_id)
            emit done();
    }

signals:
    void done();

private:
    quint32 m_id;
};

} // namespace

bool DesktopNotification::Send(QString* error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        return false;
    }
    // Plain method calls: an interface object would ask the server to describe itself first.
    const auto call = [&](const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, Interface, method);
        m.setArguments(args);
        return bus.call(m);
    };
    const QDBusReply<QStringList> caps = call(QStringLiteral("GetCapabilities"));
    if (!caps.isValid()) {
        *error = QStringLiteral("no notification server (%1)").arg(caps.error().message());
        return false;
    }
    m_offersAction = !defaultActionLabel.isEmpty() && caps.value().contains(QLatin1String("actions"));
    QString text = body;
    // A server that reads markup would take "<" and "&" in a title for tags.
    if (caps.value().contains(QLatin1String("body-markup")))
        text = text.toHtmlEscaped();
    QStringList actions;
    if (m_offersAction)
        actions << QStringLiteral("default") << defaultActionLabel;
    QVariantMap hints;
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    const QDBusReply<quint32> id =
        call(QStringLiteral("Notify"),
             {QStringLiteral("Quorvanes"), quint32(0), icon, summary, text, actions, hints, qint32(-1)});
    if (!id.isValid()) {
        *error = QStringLiteral("the notification server refused it (%1)").arg(id.error().message());
        return false;
    }
    m_id = id.value();
    return true;
}

bool DesktopNotification::WaitForAction(std::chrono::milliseconds timeout) {
    if (!m_offersAction)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Signals receiver(m_id);
    bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), &receiver,
                SLOT(onActionInvoked(quint32, QString)));
    bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), &receiver,
                SLOT(onClosed(quint32, quint32)));
    QEventLoop loop;
    QObject::connect(&receiver, &Signals::done, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return receiver.invoked;
}

} // namespace quorvtool

#include "DesktopNotification.moc"
