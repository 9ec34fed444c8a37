// A desktop notification server for tests: it owns org.freedesktop.Notifications
// on the session bus it is given and writes every call it receives to LOGFILE,
// one JSON object a line.
//
//   orveld-fake-notifications LOGFILE [--no-actions] [--invoke | --close] [--hang]
//
// --no-actions: GetCapabilities leaves "actions" out. --hang: every call is
// taken and recorded, and never answered. After each Notify,
// --invoke sends ActionInvoked(id, "default") as a user's click does, --close
// sends NotificationClosed(id, 2). It prints "ready" once it owns the name.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {

// The path and interface the emitted ActionInvoked and NotificationClosed signals name; main
// registers the server object at the same path.
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// main exports every public slot, so each becomes a D-Bus method of the interface named in the
// class info; QDBusContext lets a slot call setDelayedReply for the message it is handling.
class Server : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Set by main from the command line before the object is registered, then only read.
    QString logFile;
    bool actions = true;
    QString after; // "invoke", "close" or empty
    bool hang = false;

public slots:
    QStringList GetCapabilities() {
        record({{QStringLiteral("method"), QStringLiteral("GetCapabilities")}});
        // A delayed reply stops Qt from answering with the return value; as the slot keeps no copy
        // of the message, the caller waits until its own timeout.
        if (hang)
            setDelayedReply(true); // and no reply ever comes
        QStringList caps{QStringLiteral("body")};
        if (actions)
            caps << QStringLiteral("actions");
        return caps;
    }

    quint32 Notify(const QString& appName, quint32 replacesId, const QString& appIcon, const QString& summary,
                   const QString& body, const QStringList& actionList, const QVariantMap& hints,
                   qint32 timeout) {
        // Ids start at 1 and go up by one per Notify, hung calls included; replacesId only goes
        // into the log, so every call gets a fresh id.
        const quint32 id = ++m_last;
        // Hints are copied key by key so the log line holds them as a nested JSON object.
        QJsonObject hintObject;
        for (auto it = hints.begin(); it != hints.end(); ++it)
            hintObject.insert(it.key(), QJsonValue::fromVariant(it.value()));
        record({{QStringLiteral("method"), QStringLiteral("Notify")},
                {QStringLiteral("id"), qint64(id)},
                {QStringLiteral("appName"), appName},
                {QStringLiteral("replacesId"), qint64(replacesId)},
                {QStringLiteral("icon"), appIcon},
                {QStringLiteral("summary"), summary},
                {QStringLiteral("body"), body},
                {QStringLiteral("actions"), QJsonArray::fromStringList(actionList)},
                {QStringLiteral("hints"), hintObject},
                {QStringLiteral("timeout"), timeout}});
        // The call is recorded first, so a test can see it even though its caller gets no answer.
        if (hang) {
            setDelayedReply(true);
            return 0;
        }
        if (!after.isEmpty()) {
            // After the reply, as a person's click comes.
            QTimer::singleShot(200, this, [this, id] {
                // "invoke" gives the id with the action key "default"; "close" gives the id with
                // reason 2.
                QDBusMessage signal =
                    after == QLatin1String("invoke")
                        ? QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActionInvoked"))
                              << id << QStringLiteral("default")
                        : QDBusMessage::createSignal(Path, Interface, QStringLiteral("NotificationClosed"))
                              << id << quint32(2);
                // Sent without a destination on the bus main registered on, so any listener for
                // these signals there receives it.
                QDBusConnection::sessionBus().send(signal);
            });
        }
        return id;
    }

    // Only recorded; no NotificationClosed signal follows.
    void CloseNotification(quint32 id) {
        record({{QStringLiteral("method"), QStringLiteral("CloseNotification")},
                {QStringLiteral("id"), qint64(id)}});
    }

    // The reference parameters become extra out-arguments after the return value, so a caller gets
    // name, vendor, version and spec version. This call is neither logged nor held under --hang.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("orveld tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    // Opened in append mode for each call, so a test can read the log while the server runs; if
    // the file cannot be opened the entry is lost without notice.
    void record(const QJsonObject& call) {
        QFile f(logFile);
        if (f.open(QIODevice::Append)) {
            f.write(QJsonDocument(call).toJson(QJsonDocument::Compact));
            f.write("\n");
        }
    }

    quint32 m_last = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Only LOGFILE is required. Flags are found anywhere with contains, so their order does not
    // matter and unknown words are ignored; when both are given, --invoke wins over --close.
    if (args.size() < 2) {
        std::fprintf(
            stderr,
            "usage: orveld-fake-notifications LOGFILE [--no-actions] [--invoke | --close] [--hang]\n");
        return 2;
    }
    Server server;
    server.logFile = args[1];
    server.actions = !args.contains(QStringLiteral("--no-actions"));
    server.hang = args.contains(QStringLiteral("--hang"));
    if (args.contains(QStringLiteral("--invoke")))
        server.after = QStringLiteral("invoke");
    else if (args.contains(QStringLiteral("--close")))
        server.after = QStringLiteral("close");
    // The object is in place before the name is requested, so a client that sees the name finds
    // the object; registerService fails, for example, when another process already owns the name.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(Path, &server, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Flushed at once because stdout to a pipe is buffered, and a test that waits for "ready"
    // would otherwise stall.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeNotificationServer.moc"
