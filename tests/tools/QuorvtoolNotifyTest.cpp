// quorvtool check --notify on a private session bus with a notification server
// of the tests' own that records every call.

#include "QuorvtoolUpdateFixture.h"

#include "TestSessionBus.h"
#include "UserRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalServer>

using namespace orveld;
using testing::HasSubstr;

namespace {

// Adds a private session bus, started in the test directory, on top of the update fixture. SetUp
// stops the test if dbus-daemon did not come up. addProduct, publish, guidN and quorvtool come
// from QuorvtoolUpdate.
class QuorvtoolNotify : public QuorvtoolUpdate {
protected:
    void SetUp() override {
        QuorvtoolUpdate::SetUp();
        bus = std::make_unique<testsupport::TestSessionBus>(QString::fromStdString(testsupport::testDir()));
        ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
    }

    // Starts the tests' own notification server on the private bus. The options choose how it
    // behaves: --close, --invoke, --no-actions or --hang.
    bool startServer(const QStringList& options = {}) {
        return bus->startNotificationServer(QStringLiteral(FAKE_NOTIFICATIONS_PATH), options);
    }

    testsupport::ProcessResult notify() {
        return quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, bus->environment());
    }

    std::unique_ptr<testsupport::TestSessionBus> bus;
};

// The check prints title, installed and available version per product, with "None" when up to
// date. It sends a single Notify listing only products with an update, one "title version" line
// each.
TEST_F(QuorvtoolNotify, NewUpdatesAreAnnouncedOnce) {
    ASSERT_TRUE(startServer({QStringLiteral("--close")}));
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "1.5.0.0", "#!/bin/sh\n");
    addProduct(guidN(3), "Gamma", "1.0.0.0");
    publish("Gamma", "1.0.0.0", "#!/bin/sh\n"); // up to date

    const auto first = notify();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\t1.5.0.0\nGamma\t1.0.0.0\tNone\n");
    auto sent = bus->callsOf(QStringLiteral("Notify"));
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject n = sent[0];
    EXPECT_EQ(n[QStringLiteral("summary")].toString(), QStringLiteral("Updates available"));
    EXPECT_EQ(n[QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0\nBeta 1.5.0.0"));
    EXPECT_EQ(n[QStringLiteral("icon")].toString(), QStringLiteral("quorvman"));
    EXPECT_EQ(n[QStringLiteral("hints")].toObject()[QStringLiteral("desktop-entry")].toString(),
              QStringLiteral("quorvman"));
    EXPECT_EQ(n[QStringLiteral("actions")].toArray(),
              (QJsonArray{QStringLiteral("default"), QStringLiteral("Show")}));
    EXPECT_EQ(n[QStringLiteral("replacesId")].toInt(), 0);

    // The same updates again: nothing is announced.
    const auto second = notify();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(bus->callsOf(QStringLiteral("Notify")).size(), 1u);

    // A third update (and a skipped one, which is never announced): only it is new.
    publish("Gamma", "1.1.0.0", "#!/bin/sh\n");
    addProduct(guidN(4), "Delta", "1.0.0.0");
    publish("Delta", "3.0.0.0", "#!/bin/sh\n");
    // With SkipVersion set to the version published, Delta must stay out of every announcement.
    UserRegistry().writeString(CatalogEntryKey(guidN(4)), "SkipVersion", "3.0.0.0");
    const auto third = notify();
    EXPECT_EQ(third.exitCode, 0) << third.err;
    sent = bus->callsOf(QStringLiteral("Notify"));
    ASSERT_EQ(sent.size(), 2u);
    // The second Notify holds Gamma alone: Alpha and Beta were announced before.
    EXPECT_EQ(sent[1][QStringLiteral("body")].toString(), QStringLiteral("Gamma 1.1.0.0"));
}

TEST_F(QuorvtoolNotify, ShowStartsTheConsole) {
    // The console is found on PATH; a stand-in records that it was started.
    const QString binDir = QString::fromStdString(testsupport::testDir() + "/bin");
    QDir().mkpath(binDir);
    const std::string started = testsupport::testDir() + "/console-started";
    testsupport::writeFile(binDir.toStdString() + "/quorvman",
                           "#!/bin/sh\necho \"$#\" > '" + started + "'\n");
    QFile::setPermissions(binDir + QStringLiteral("/quorvman"), QFile::ReadOwner | QFile::ExeOwner);
    QProcessEnvironment env = bus->environment();
    env.insert(QStringLiteral("PATH"), binDir + u':' + env.value(QStringLiteral("PATH")));

    ASSERT_TRUE(startServer({QStringLiteral("--invoke")}));
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QElapsedTimer t;
    t.start();
    // The console may start after quorvtool exits, so this polls every 20 ms for up to 10 s.
    while (!QFileInfo::exists(QString::fromStdString(started)) && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(testsupport::readFile(started), "0\n") << "started, without arguments";
}

TEST_F(QuorvtoolNotify, WithoutActionsNothingIsOfferedOrAwaited) {
    ASSERT_TRUE(startServer({QStringLiteral("--no-actions")}));
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    QElapsedTimer t;
    t.start();
    const auto r = notify();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A server without action support gets an empty action list, and the run must end well before
    // 60 s, with no wait for an answer that cannot come.
    EXPECT_LT(t.elapsed(), 60000) << "no wait for an action the server cannot send";
    const auto sent = bus->callsOf(QStringLiteral("Notify"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0][QStringLiteral("actions")].toArray().isEmpty());
}

TEST_F(QuorvtoolNotify, NoBusOrNoServerIsOneLineAndTheSameResult) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    // Port 1 on localhost is not expected to answer, so this product's check fails and the run
    // exits with 1.
    addProduct(guidN(2), "Beta", "1.0.0.0", "http://127.0.0.1:1/"); // fails: exit 1
    const auto plain = quorvtool({QStringLiteral("check")});
    ASSERT_EQ(plain.exitCode, 1);

    // A socket path where no bus listens.
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + QString::fromStdString(testsupport::testDir()) +
                     QStringLiteral("/no-bus"));
    const struct {
        const char* name;
        QProcessEnvironment env;
        const char* why;
    } cases[] = {
        {"no session bus", noBus, "no session bus"},
        {"no notification server", bus->environment(), "no notification server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, c.env);
        // Without a bus or server, exit code and stdout match the plain check, and stderr gains
        // exactly one line giving the reason.
        EXPECT_EQ(r.exitCode, plain.exitCode);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_THAT(r.err, HasSubstr(std::string("quorvtool: updates not announced: ") + c.why));
        // The check's own lines as without --notify, and that one.
        std::string rest = r.err;
        const auto at = rest.find("quorvtool: updates not announced");
        ASSERT_NE(at, std::string::npos);
        // Erases that line with its newline; what remains must equal the plain run's stderr.
        rest.erase(at, rest.find('\n', at) + 1 - at);
        EXPECT_EQ(rest, plain.err);
    }

    // Nothing was announced, so the first server to listen hears of Alpha.
    ASSERT_TRUE(startServer({QStringLiteral("--close")}));
    // Still exit 1 because Beta fails, but Alpha is announced now, as no earlier run recorded it.
    EXPECT_EQ(notify().exitCode, 1);
    const auto sent = bus->callsOf(QStringLiteral("Notify"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0"));
}

// A server that takes the call and never answers counts as none, in seconds.
TEST_F(QuorvtoolNotify, AServerThatNeverAnswersIsNoServer) {
    // The --hang server receives calls but never replies.
    ASSERT_TRUE(startServer({QStringLiteral("--hang")}));
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    QElapsedTimer t;
    t.start();
    const auto r = notify();
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_THAT(r.err, HasSubstr("quorvtool: updates not announced: no notification server"));
    // The tool asked for capabilities once and gave up when no reply came, without sending Notify.
    // The check's result stays exit 0 with its normal output.
    EXPECT_EQ(bus->callsOf(QStringLiteral("GetCapabilities")).size(), 1u);
}

// A session bus that takes the connection and never answers it: libdbus itself
// would wait for ever.
TEST_F(QuorvtoolNotify, ABusThatNeverAnswersIsNoServer) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    // A local socket that accepts the connection but never speaks the bus protocol. The tool must
    // give up on its own, within the 5 seconds its message states, well inside the test's 15 s
    // limit.
    QLocalServer mute;
    const QString socket = QString::fromStdString(testsupport::testDir()) + QStringLiteral("/mute-bus");
    ASSERT_TRUE(mute.listen(socket));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
    QElapsedTimer t;
    t.start();
    const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_THAT(r.err, HasSubstr("quorvtool: updates not announced: no notification server (the session bus "
                                 "did not answer within 5 seconds)"));
}

} // namespace
