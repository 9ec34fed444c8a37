#include "DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvtool {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// A server that takes a call and never answers must not hold a check (a daily
// background check above all) for ever; a working one answers within milliseconds.
constexpr int CallTimeoutMs = 5000;

// The socket address of the session bus for the address forms we can read
// ("unix:path=", "unix:abstract=", "unix:runtime=yes", the first of a list, and
// $XDG_RUNTIME_DIR/bus without an address); false for others (tcp, ...).
bool sessionBusSocket(sockaddr_un& addr, socklen_t& length) {
    std::string address;
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env)
        address = env;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        address = std::string("unix:path=") + runtime + "/bus";
    address = address.substr(0, address.find(';'));
    if (address.rfind("unix:", 0) != 0)
        return false;
    std::string path;
    bool abstract = false;
    std::string rest = address.substr(5);
    while (!rest.empty()) {
        const std::string pair = rest.substr(0, rest.find(','));
        rest = pair.size() < rest.size() ? rest.substr(pair.size() + 1) : std::string();
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        // Values escape bytes as %XX.
        std::string plain;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%' && i + 2 < value.size()) {
                plain += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                plain += value[i];
            }
        }
        if (key == "path") {
            path = plain;
        } else if (key == "abstract") {
            path = plain;
            abstract = true;
        } else if (key == "runtime" && plain == "yes") {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (!runtime || !*runtime)
                return false;
            path = std::string(runtime) + "/bus";
        }
    }
    if (path.empty() || path.size() + 1 > sizeof addr.sun_path)
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0; // an abstract name starts with a NUL
    std::memcpy(addr.sun_path + at, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return true;
}

// Whether the session bus answers a client's greeting within the time-out. Qt
// connects through libdbus, which waits for that answer without any time-out: a
// bus that accepts and never answers would hold us in QDBusConnection::sessionBus()
// for ever. So the greeting is tried first on a socket of our own. True also
// when the address is none we can try, or the socket is refused: Qt then says
// what is wrong.
bool sessionBusAnswers(int timeoutMs) {
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!sessionBusSocket(addr, length))
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    bool answered = true;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::geteuid()));
        std::string hello("\0AUTH EXTERNAL ", 15);
        for (const char* c = uid; *c; ++c) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
            hello += hex;
        }
        hello += "\r\n";
        pollfd wait{fd, POLLIN, 0};
        answered =
            ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()) ||
            ::poll(&wait, 1, timeoutMs) != 0;
    } else {
        answered = errno != EAGAIN; // a backlog that never empties is no answer either
    }
    ::close(fd);
    return answered;
}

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
    if (!sessionBusAnswers(CallTimeoutMs)) {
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
