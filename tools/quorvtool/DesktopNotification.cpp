#include "DesktopNotification.h"

#include "BusProbe.h"

#include <QCoreApplication>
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

// A server that takes a call and never answers must not hold a check (a daily
// background check above all) for ever; a working one answers within milliseconds.
constexpr int CallTimeoutMs = 5000;

bool noAnswer(const QDBusError& error) {
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

} // namespace

// Receives the server's signals about our notification (the id is known once it is sent).
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    quint32 id = 0;
    bool invoked = false;
    bool ended = false;

public slots:
    void onActionInvoked(quint32 of, const QString& key) {
        if (of == id && key == QLatin1String("default")) {
            invoked = ended = true;
            emit done();
        }
    }
    void onClosed(quint32 of, quint32) {
        if (of == id) {
            ended = true;
            emit done();
        }
    }

signals:
    void done();
};

DesktopNotification::DesktopNotification() : m_signals(std::make_unique<NotificationSignals>()) {}

DesktopNotification::~DesktopNotification() = default;

bool DesktopNotification::Send(QString* error) {
    if (!BusAnswers(SessionBusAddress(), CallTimeoutMs)) {
        *error = QStringLiteral("no notification server (the session bus did not answer within %1 seconds)")
                     .arg(CallTimeoutMs / 1000);
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        return false;
    }
    // Plain method calls: an interface object would ask the server to describe itself first.
    const auto call = [&](const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, Interface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, CallTimeoutMs);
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
    if (m_offersAction) {
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), m_signals.get(),
                    SLOT(onActionInvoked(quint32, QString)));
        bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), m_signals.get(),
                    SLOT(onClosed(quint32, quint32)));
    }
    const QDBusReply<quint32> id =
        call(QStringLiteral("Notify"),
             {QStringLiteral("Quorvanes"), quint32(0), icon, summary, text, actions, hints, qint32(-1)});
    if (!id.isValid()) {
        *error = noAnswer(id.error())
                     ? QStringLiteral("no notification server (%1)").arg(id.error().message())
                     : QStringLiteral("the notification server refused it (%1)").arg(id.error().message());
        return false;
    }
    // Signals that came with the reply wait in the event queue until then.
    m_signals->id = id.value();
    return true;
}

bool DesktopNotification::WaitForAction(std::chrono::milliseconds timeout) {
    if (!m_offersAction)
        return false;
    QEventLoop loop;
    QObject::connect(m_signals.get(), &NotificationSignals::done, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    QCoreApplication::processEvents(); // what came meanwhile
    if (!m_signals->ended)
        loop.exec();
    return m_signals->invoked;
}

} // namespace quorvtool

#include "DesktopNotification.moc"
