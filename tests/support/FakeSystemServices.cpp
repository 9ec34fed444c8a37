// Stand-ins for NetworkManager and UPower for tests: on the bus it is given (as
// its session bus; the program under test sees it as its system bus) it owns
// org.freedesktop.NetworkManager and org.freedesktop.UPower and answers
// org.freedesktop.DBus.Properties.Get for the properties an unattended update
// asks, writing every call to LOGFILE, one JSON object a line.
//
//   orveld-fake-system-services LOGFILE [--metered N] [--on-battery] [--percentage P]
//                               [--no-network-manager] [--no-upower] [--hang]
//
// --metered: NetworkManager's Metered (0 unknown, 1 yes, 2 no, 3 guess-yes,
// 4 guess-no; default 2). --on-battery: UPower's OnBattery is true (default
// false). --percentage: the display device's Percentage (default 100).
// --hang: every call is recorded and never answered. It prints "ready" once it
// owns its names.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <map>

namespace {

class PropertyObject : public QDBusVirtualObject {
public:
    PropertyObject(QString logFile, bool hang, std::map<QString, QVariant> properties)
        : m_logFile(std::move(logFile)), m_hang(hang), m_properties(std::move(properties)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList args = message.arguments();
        QJsonObject call{{QStringLiteral("method"), message.member()},
                         {QStringLiteral("path"), message.path()},
                         {QStringLiteral("interface"), message.interface()}};
        if (args.size() == 2) {
            call.insert(QStringLiteral("of"), args[0].toString());
            call.insert(QStringLiteral("property"), args[1].toString());
        }
        record(call);
        if (m_hang)
            return true; // taken, and never answered
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || args.size() != 2)
            return false;
        const auto it = m_properties.find(args[0].toString() + u'.' + args[1].toString());
        if (it == m_properties.end())
            connection.send(
                message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property")));
        else
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(it->second))));
        return true;
    }

private:
    void record(const QJsonObject& call) {
        QFile f(m_logFile);
        if (f.open(QIODevice::Append)) {
            f.write(QJsonDocument(call).toJson(QJsonDocument::Compact));
            f.write("\n");
        }
    }

    QString m_logFile;
    bool m_hang;
    std::map<QString, QVariant> m_properties;
};

QString optionValue(const QStringList& args, const QString& name, const QString& fallback) {
    const auto at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: orveld-fake-system-services LOGFILE [--metered N] [--on-battery] "
                             "[--percentage P] [--no-network-manager] [--no-upower] [--hang]\n");
        return 2;
    }
    const QString log = args[1];
    const bool hang = args.contains(QStringLiteral("--hang"));
    const uint metered = optionValue(args, QStringLiteral("--metered"), QStringLiteral("2")).toUInt();
    const double percentage =
        optionValue(args, QStringLiteral("--percentage"), QStringLiteral("100")).toDouble();
    const bool onBattery = args.contains(QStringLiteral("--on-battery"));

    PropertyObject network(log, hang, {{QStringLiteral("org.freedesktop.NetworkManager.Metered"), metered}});
    PropertyObject upower(log, hang, {{QStringLiteral("org.freedesktop.UPower.OnBattery"), onBattery}});
    PropertyObject display(log, hang,
                           {{QStringLiteral("org.freedesktop.UPower.Device.Percentage"), percentage}});

    QDBusConnection bus = QDBusConnection::sessionBus();
    bool ok =
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/NetworkManager"), &network) &&
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), &upower) &&
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"), &display);
    if (ok && !args.contains(QStringLiteral("--no-network-manager")))
        ok = bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    if (ok && !args.contains(QStringLiteral("--no-upower")))
        ok = bus.registerService(QStringLiteral("org.freedesktop.UPower"));
    if (!ok) {
        std::fprintf(stderr, "cannot serve: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
