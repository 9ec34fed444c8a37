/*
 * Answers Metered and BatteryOnly by reading D-Bus properties over a private, named connection to
 * the system bus. bus() connects lazily on the first property() call and records that it tried, so
 * a bus that failed once is not tried again by the same object. property() sends
 * org.freedesktop.DBus.Properties.Get with the configured time-out and turns any error or empty
 * reply into an invalid QVariant. The two queries read an invalid QVariant as unmetered and as not
 * on battery. The destructor drops the connection object before removing the named connection.
 */
#include "SystemConditions.h"

#include "BusProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QVariant>

namespace quorvtool {

namespace {

Q_LOGGING_CATEGORY(lcConditions, "orveld.conditions")

const QString ConnectionName = QStringLiteral("orveld-system-conditions");

// NetworkManager's NMMetered: unknown 0, yes 1, no 2, guess-yes 3, guess-no 4.
constexpr uint MeteredYes = 1;
// Only these two values count as metered; unknown, no and guess-no all give false.
constexpr uint MeteredGuessYes = 3;

} // namespace

SystemConditions::SystemConditions(int callTimeoutMs) : m_timeoutMs(callTimeoutMs) {}

SystemConditions::~SystemConditions() {
    if (m_bus) {
        // The QDBusConnection object goes first, so no handle to the named connection is left when
        // the name is disconnected.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(ConnectionName);
    }
}

QDBusConnection* SystemConditions::bus() {
    // m_tried makes the attempt happen once per object: after a failure m_bus stays empty and
    // every later call returns nullptr without probing again.
    if (m_tried)
        return m_bus.get();
    m_tried = true;
    const std::string address = SystemBusAddress();
    // When BusAnswers reports no answer within m_timeoutMs, no connection is attempted at all.
    if (!BusAnswers(address, m_timeoutMs)) {
        qCInfo(lcConditions) << "the system bus did not answer within" << m_timeoutMs << "ms";
        return nullptr;
    }
    auto connection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(address), ConnectionName));
    if (!connection->isConnected()) {
        qCInfo(lcConditions) << "no system bus:" << connection->lastError().message();
        // The object is dropped and the name disconnected, in the same order as the destructor,
        // before reporting that there is no bus.
        connection.reset();
        QDBusConnection::disconnectFromBus(ConnectionName);
        return nullptr;
    }
    m_bus = std::move(connection);
    return m_bus.get();
}

QVariant SystemConditions::property(const char* service, const char* path, const char* interface,
                                    const char* name) {
    QDBusConnection* connection = bus();
    if (!connection)
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    // Blocks for at most m_timeoutMs; a time-out comes back as an error reply, not a ReplyMessage,
    // and so yields an invalid QVariant.
    const QDBusMessage reply = connection->call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcConditions) << service << name << "unknown:" << reply.errorMessage();
        return {};
    }
    // Get answers with one variant argument; unwrapping the QDBusVariant gives the property's own
    // value, for example a uint for Metered or a bool for OnBattery.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool SystemConditions::Metered() {
    const QVariant v = property("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                "org.freedesktop.NetworkManager", "Metered");
    bool ok = false;
    // An invalid QVariant fails toUInt, so ok stays false and the answer is false.
    const uint metered = v.toUInt(&ok);
    return ok && (metered == MeteredYes || metered == MeteredGuessYes);
}

std::optional<double> SystemConditions::BatteryOnly() {
    const QVariant onBattery =
        property("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery");
    // Requiring a real bool means an invalid or differently typed reply counts as mains power, not
    // as battery.
    if (onBattery.typeId() != QMetaType::Bool || !onBattery.toBool())
        return std::nullopt;
    // The display device stands for all batteries together.
    const QVariant percentage =
        property("org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
                 "org.freedesktop.UPower.Device", "Percentage");
    bool ok = false;
    const double value = percentage.toDouble(&ok);
    // Running on battery with no readable percentage still gives nullopt, the same as mains power.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace quorvtool
