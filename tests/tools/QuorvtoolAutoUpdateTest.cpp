// quorvtool auto and upgrade --auto: real signed products on a real HTTP
// server, setups that register their version, a private session bus with the
// recording notification server, and a second private bus, given to quorvtool
// as its system bus, with stand-ins for NetworkManager and UPower.

#include "QuorvtoolUpdateFixture.h"

#include "DateTime.h"
#include "Rollout.h"
#include "TestSessionBus.h"
#include "UserRegistry.h"

#include <cstdio>

using namespace orveld;
using testsupport::waitUntil;
using testing::HasSubstr;
using testing::Not;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Today's date as "LastAutoUpdate" writes it.
std::string today() {
    const auto t = SplitDateTime(DateTimeNow());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", t->Year, t->Month, t->Day);
    return buf;
}

class AutoUpdate : public QuorvtoolUpdate {
protected:
    void SetUp() override {
        QuorvtoolUpdate::SetUp();
        keyFile = testsupport::testDir() + "/maker.key";
        const auto keygen = quorvtool({QStringLiteral("keygen"), QStringLiteral("-o"), q(keyFile)});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        publicKey = keygen.out.substr(0, keygen.out.find('\n'));

        const QString dir = q(testsupport::testDir());
        QDir().mkpath(dir + QStringLiteral("/session"));
        QDir().mkpath(dir + QStringLiteral("/system"));
        session = std::make_unique<testsupport::TestSessionBus>(dir + QStringLiteral("/session"));
        system = std::make_unique<testsupport::TestSessionBus>(dir + QStringLiteral("/system"));
        ASSERT_TRUE(session->running() && system->running()) << "dbus-daemon did not start";
        // Closed at once, as a person would: the check's announcement waits for nothing.
        ASSERT_TRUE(session->startNotificationServer(QStringLiteral(FAKE_NOTIFICATIONS_PATH),
                                                     {QStringLiteral("--close")}));
        ASSERT_TRUE(startSystem());
    }

    // The stand-ins on the system bus, with these options (an unmetered connection on mains by default).
    bool startSystem(const QStringList& options = {}) {
        return system->startServer(QStringLiteral(FAKE_SYSTEM_SERVICES_PATH), options);
    }

    QProcessEnvironment env() const {
        QProcessEnvironment e = session->environment();
        e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system->address());
        return e;
    }

    // A catalog product whose index is signed with the maker's key (or, without
    // `signed_`, a product without a key); its setup registers `version`.
    void addSigned(int n, const std::string& title, bool signed_ = true,
                   const std::string& version = "2.0.0.0") {
        addProduct(guidN(n), title, "1.0.0.0");
        if (signed_)
            UserRegistry().writeString(CatalogEntryKey(guidN(n)), "PublicKey", publicKey);
        publishSigned(n, title, version, versionWriter(guidN(n), version));
    }

    void publishSigned(int n, const std::string& title, const std::string& version,
                       const std::string& setup) {
        const std::string dir = www + "/" + title;
        QDir().mkpath(q(dir));
        const std::string setupFile = dir + "/" + title + "-setup.sh";
        testsupport::writeFile(setupFile, setup);
        const auto written = quorvtool(
            {QStringLiteral("index"), QStringLiteral("write"), QStringLiteral("--setup"), q(setupFile),
             QStringLiteral("--version"), q(version), QStringLiteral("--name"), q(title),
             QStringLiteral("--sign-key"), q(keyFile), QStringLiteral("--product"), q(guidN(n))});
        ASSERT_EQ(written.exitCode, 0) << written.err;
        ASSERT_EQ(written.out, dir + "/" + title + ".xml\n");
    }

    void setAuto(int n, bool on = true) {
        const auto r = quorvtool(
            {QStringLiteral("auto"), q(guidN(n)), on ? QStringLiteral("on") : QStringLiteral("off")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    testsupport::ProcessResult upgradeAuto(const QStringList& options = {}) {
        return quorvtool(QStringList{QStringLiteral("upgrade"), QStringLiteral("--auto"),
                                     QStringLiteral("--wait"), QStringLiteral("10")} +
                             options,
                         env());
    }

    bool setupFetched(const std::string& title) const {
        return !server->requestsFor(q("/" + title + "/" + title + "-setup.sh")).empty();
    }

    std::vector<QJsonObject> notifications() const { return session->callsOf(QStringLiteral("Notify")); }

    std::string keyFile, publicKey;
    std::unique_ptr<testsupport::TestSessionBus> session, system;
};

TEST_F(AutoUpdate, AnOptedInSignedProductIsInstalledRecordedAndAnnouncedOnce) {
    addSigned(1, "Alpha");
    setAuto(1);
    const auto r = upgradeAuto();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
    // One line for the journal, and nothing of the download's progress.
    EXPECT_EQ(occurrences(r.err, "Alpha: updated automatically from 1.0.0.0 to 2.0.0.0\n"), 1) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Installing")));
    EXPECT_EQ(UserRegistry().readString(CatalogEntryKey(guidN(1)), "LastAutoUpdate"), today() + " 2.0.0.0");

    auto sent = notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][QStringLiteral("summary")].toString(), QStringLiteral("Updated"));
    EXPECT_EQ(sent[0][QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0"));

    // The list shows the choice and the last install.
    const auto listed = quorvtool({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_THAT(listed.out, HasSubstr("\"autoUpdate\":true,\"lastAutoUpdate\":\"" + today() + " 2.0.0.0\"}"));

    // Nothing new: nothing installed, nothing announced again.
    const auto again = upgradeAuto();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(notifications().size(), 1u);
}

// Every reason a product of the catalog is passed by, beside one that installs.
TEST_F(AutoUpdate, ProductsThatMustNotInstallUnattendedArePassedBy) {
    addSigned(1, "Alpha"); // installs
    addSigned(2, "Beta");  // not opted in
    addSigned(3, "Gamma", false);
    addSigned(4, "Delta");
    addSigned(5, "Epsilon");
    addSigned(6, "Zeta");
    addSigned(7, "Eta");
    for (int n : {1, 4, 5, 6, 7})
        setAuto(n);
    // An unsigned product cannot be opted in by the user; an entry may still say so.
    UserRegistry().writeDword(CatalogEntryKey(guidN(3)), "AutoUpdate", 1);
    ASSERT_EQ(quorvtool({QStringLiteral("pin"), q(guidN(4))}).exitCode, 0);
    ASSERT_EQ(quorvtool({QStringLiteral("skip"), q(guidN(5)), QStringLiteral("2.0.0.0")}).exitCode, 0);

    // Zeta runs: its PID is a live process of ours.
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    UserRegistry().writeDword(CatalogEntryKey(guidN(6)), "PID",
                              static_cast<std::uint32_t>(running.processId()));
    // Eta runs: another process holds its named mutex.
    UserRegistry().writeString(CatalogEntryKey(guidN(7)), "Mutex", "ETA_MUTEX");
    const QString mutexDir = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/orveld/mutex");
    QDir().mkpath(mutexDir);
    QProcess holder; // the shell becomes the sleep, which holds the lock until it is killed
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>\"$1\" && flock 9 && echo held && exec sleep 60"),
                  QStringLiteral("sh"), mutexDir + QStringLiteral("/ETA_MUTEX")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return holder.canReadLine(); }, 30000));
    ASSERT_EQ(holder.readLine(), "held\n");

    const auto r = upgradeAuto();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    const struct {
        int n;
        const char* title;
        const char* said; // on stderr, "" for nothing
    } cases[] = {
        {2, "Beta", ""},
        {3, "Gamma", "Gamma: not signed: install it yourself\n"},
        {4, "Delta", "Delta: 2.0.0.0 not installed: kept out of automatic updates"},
        {5, "Epsilon", "Epsilon: 2.0.0.0 is skipped\n"},
        {6, "Zeta", "postponed: Zeta is running\n"},
        {7, "Eta", "postponed: Eta is running\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(catalogVersion(guidN(c.n)), "1.0.0.0");
        EXPECT_FALSE(setupFetched(c.title));
        EXPECT_FALSE(UserRegistry().valueExists(CatalogEntryKey(guidN(c.n)), "LastAutoUpdate"));
        if (*c.said)
            EXPECT_THAT(r.err, HasSubstr(c.said));
        else
            EXPECT_THAT(r.err, Not(HasSubstr(c.title)));
    }
    EXPECT_TRUE(setupFetched("Alpha"));
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications()[0][QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0"));

    // Once they ended, the postponed ones install.
    running.kill();
    running.waitForFinished();
    holder.kill();
    holder.waitForFinished();
    const auto later = upgradeAuto();
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(later.out, "Zeta\t1.0.0.0\t2.0.0.0\nEta\t1.0.0.0\t2.0.0.0\n");
    ASSERT_EQ(notifications().size(), 2u);
    EXPECT_EQ(notifications()[1][QStringLiteral("body")].toString(),
              QStringLiteral("Zeta 2.0.0.0\nEta 2.0.0.0"));
}

// The connection and the battery, as the stand-ins on the system bus tell, and the overrides.
TEST_F(AutoUpdate, NothingInstallsOnAMeteredConnectionOrALowBatteryUnlessAllowed) {
    addSigned(1, "Alpha");
    setAuto(1);
    const struct {
        const char* name;
        QStringList system;    // the stand-ins' options; "down" for no stand-ins at all
        QStringList options;   // upgrade's
        const char* postponed; // "" when it installs
    } cases[] = {
        {"metered", {QStringLiteral("--metered"), QStringLiteral("1")}, {}, "the connection is metered"},
        {"guessed metered",
         {QStringLiteral("--metered"), QStringLiteral("3")},
         {},
         "the connection is metered"},
        {"metered, allowed",
         {QStringLiteral("--metered"), QStringLiteral("1")},
         {QStringLiteral("--allow-metered")},
         ""},
        {"not metered", {QStringLiteral("--metered"), QStringLiteral("2")}, {}, ""},
        {"guessed not metered", {QStringLiteral("--metered"), QStringLiteral("4")}, {}, ""},
        {"unknown", {QStringLiteral("--metered"), QStringLiteral("0")}, {}, ""},
        {"on battery at 15 %",
         {QStringLiteral("--on-battery"), QStringLiteral("--percentage"), QStringLiteral("15")},
         {},
         "on battery at 15 %"},
        {"on battery at 19.6 %",
         {QStringLiteral("--on-battery"), QStringLiteral("--percentage"), QStringLiteral("19.6")},
         {},
         "on battery at 19 %"},
        {"on battery at 15 %, allowed",
         {QStringLiteral("--on-battery"), QStringLiteral("--percentage"), QStringLiteral("15")},
         {QStringLiteral("--allow-battery")},
         ""},
        {"on battery at 20 %",
         {QStringLiteral("--on-battery"), QStringLiteral("--percentage"), QStringLiteral("20")},
         {},
         ""},
        {"on mains at 5 %", {QStringLiteral("--percentage"), QStringLiteral("5")}, {}, ""},
        {"metered, on battery, both allowed",
         {QStringLiteral("--metered"), QStringLiteral("1"), QStringLiteral("--on-battery"),
          QStringLiteral("--percentage"), QStringLiteral("3")},
         {QStringLiteral("--allow-metered"), QStringLiteral("--allow-battery")},
         ""},
        {"metered, battery allowed",
         {QStringLiteral("--metered"), QStringLiteral("1")},
         {QStringLiteral("--allow-battery")},
         "the connection is metered"},
        {"neither service on the bus",
         {QStringLiteral("--no-network-manager"), QStringLiteral("--no-upower")},
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry().writeString(CatalogEntryKey(guidN(1)), "Version", "1.0.0.0");
        ASSERT_TRUE(startSystem(c.system));
        const std::size_t fetched = server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size();
        const auto r = upgradeAuto(c.options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (*c.postponed) {
            EXPECT_THAT(r.err, HasSubstr(std::string("postponed: ") + c.postponed));
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(catalogVersion(guidN(1)), "1.0.0.0");
            EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size(), fetched);
        } else {
            EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n") << r.err;
            EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
        }
    }
    // What was asked, on the bus given as the system bus.
    const auto asked = system->calls();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0][QStringLiteral("path")].toString(), QStringLiteral("/org/freedesktop/NetworkManager"));
    EXPECT_EQ(asked[0][QStringLiteral("property")].toString(), QStringLiteral("Metered"));
}

// No system bus, or services that never answer: not metered, on mains, in seconds.
TEST_F(AutoUpdate, NoAnswerFromTheSystemBusCountsAsUnmeteredOnMains) {
    addSigned(1, "Alpha");
    setAuto(1);
    const struct {
        const char* name;
        bool hang;  // the stand-ins take every call and never answer
        bool noBus; // the system bus's address leads nowhere
    } cases[] = {{"services that never answer", true, false}, {"no system bus", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry().writeString(CatalogEntryKey(guidN(1)), "Version", "1.0.0.0");
        ASSERT_TRUE(startSystem(
            c.hang ? QStringList{QStringLiteral("--hang"), QStringLiteral("--metered"), QStringLiteral("1")}
                   : QStringList{QStringLiteral("--metered"), QStringLiteral("1")}));
        QProcessEnvironment e = env();
        if (c.noBus)
            e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + q(testsupport::testDir()) + QStringLiteral("/no-bus"));
        QElapsedTimer t;
        t.start();
        const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--auto"),
                                  QStringLiteral("--wait"), QStringLiteral("10")},
                                 e);
        EXPECT_LT(t.elapsed(), 30000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n") << r.err;
    }
}

TEST_F(AutoUpdate, AFailedUnattendedInstallIsAnnouncedOnceWithItsReason) {
    addSigned(1, "Alpha");
    publishSigned(1, "Alpha", "2.0.0.0", "#!/bin/sh\n"); // registers nothing
    setAuto(1);
    const auto args = QStringList{QStringLiteral("--wait"), QStringLiteral("1")};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto r =
            quorvtool(QStringList{QStringLiteral("upgrade"), QStringLiteral("--auto")} + args, env());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\n");
        EXPECT_THAT(r.err, HasSubstr("Alpha: the setup did not register a new version\n"));
    }
    const auto sent = notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][QStringLiteral("summary")].toString(), QStringLiteral("Automatic update failed"));
    EXPECT_EQ(sent[0][QStringLiteral("body")].toString(),
              QStringLiteral("Alpha 2.0.0.0: the setup did not register a new version"));
    EXPECT_FALSE(UserRegistry().valueExists(CatalogEntryKey(guidN(1)), "LastAutoUpdate"));
}

// The timer's check announces what the unattended run will not install; the run
// announces what it did; neither says it twice.
TEST_F(AutoUpdate, TheCheckLeavesOutWhatTheUnattendedRunInstalls) {
    addSigned(1, "Alpha");
    addSigned(2, "Beta");
    setAuto(1);
    const auto checked = quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env());
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    auto sent = notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][QStringLiteral("summary")].toString(), QStringLiteral("Updates available"));
    EXPECT_EQ(sent[0][QStringLiteral("body")].toString(), QStringLiteral("Beta 2.0.0.0"));

    EXPECT_EQ(upgradeAuto().exitCode, 0);
    sent = notifications();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0"));

    EXPECT_EQ(quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env()).exitCode, 0);
    EXPECT_EQ(upgradeAuto().exitCode, 0);
    EXPECT_EQ(notifications().size(), 2u);
}

// A run that will wait for a better moment installs nothing today: the check announces its update.
TEST_F(AutoUpdate, OnAMeteredConnectionTheCheckAnnouncesWhatTheRunPostpones) {
    addSigned(1, "Alpha");
    setAuto(1);
    ASSERT_TRUE(startSystem({QStringLiteral("--metered"), QStringLiteral("1")}));
    const auto checked = quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env());
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    auto sent = notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][QStringLiteral("summary")].toString(), QStringLiteral("Updates available"));
    EXPECT_EQ(sent[0][QStringLiteral("body")].toString(), QStringLiteral("Alpha 2.0.0.0"));

    const auto postponed = upgradeAuto();
    EXPECT_EQ(postponed.exitCode, 0) << postponed.err;
    EXPECT_THAT(postponed.err, HasSubstr("postponed: the connection is metered"));
    EXPECT_EQ(notifications().size(), 1u);

    // Unmetered the next day: installed, and told as such.
    ASSERT_TRUE(startSystem({QStringLiteral("--metered"), QStringLiteral("2")}));
    EXPECT_EQ(quorvtool({QStringLiteral("check"), QStringLiteral("--notify")}, env()).exitCode, 0);
    EXPECT_EQ(notifications().size(), 1u) << "announced once";
    EXPECT_EQ(upgradeAuto().out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    sent = notifications();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][QStringLiteral("summary")].toString(), QStringLiteral("Updated"));
}

TEST_F(AutoUpdate, TheChoiceIsTheUsersAndOutlivesTheProductsRegistration) {
    addSigned(1, "Alpha");
    addSigned(2, "Beta", false);
    const std::string key = CatalogEntryKey(guidN(1));
    EXPECT_FALSE(UserRegistry().valueExists(key, "AutoUpdate")) << "absent until the user sets it";

    setAuto(1);
    EXPECT_EQ(UserRegistry().readDword(key, "AutoUpdate"), 1u);
    UserRegistry().writeString(key, "LastAutoUpdate", "2027-01-05 2.1.0.0");
    // The product's setup registers it again: the choice and its record stay.
    const auto registered =
        quorvtool({QStringLiteral("register"), q(guidN(1)), QStringLiteral("--title"),
                   QStringLiteral("Alpha"), QStringLiteral("--version"), QStringLiteral("3.0.0.0"),
                   QStringLiteral("--public-key"), q(publicKey)});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(UserRegistry().readDword(key, "AutoUpdate"), 1u);
    EXPECT_EQ(UserRegistry().readString(key, "LastAutoUpdate"), "2027-01-05 2.1.0.0");
    const auto listed = quorvtool({QStringLiteral("list")});
    EXPECT_THAT(listed.out, HasSubstr("\tAlpha\t3.0.0.0\t"));
    EXPECT_THAT(listed.out, HasSubstr("\tno\tyes\t2027-01-05 2.1.0.0\n"));
    const auto json = quorvtool({QStringLiteral("check"), QStringLiteral("--json"), q(guidN(1))});
    EXPECT_THAT(json.out, HasSubstr("\"pinned\":false,\"autoUpdate\":true}"));

    setAuto(1, false);
    EXPECT_EQ(UserRegistry().readDword(key, "AutoUpdate"), 0u);

    const std::string absent = "{90000000-0000-4000-8000-000000000009}";
    const struct {
        QStringList args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{QStringLiteral("auto"), q(guidN(2)), QStringLiteral("on")},
         1,
         "Beta: not signed: install it yourself"},
        {{QStringLiteral("auto"), q(absent), QStringLiteral("on")}, 1, "not in the catalog"},
        {{QStringLiteral("auto"), q(guidN(1))}, 2, "needs"},
        {{QStringLiteral("auto"), q(guidN(1)), QStringLiteral("yes")}, 2, "on or off"},
        {{QStringLiteral("auto"), QStringLiteral("nope"), QStringLiteral("on")}, 2, "not a GUID"},
        {{QStringLiteral("upgrade"), QStringLiteral("--auto"), QStringLiteral("--all")}, 2, "--auto"},
        {{QStringLiteral("upgrade"), QStringLiteral("--auto"), q(guidN(1))}, 2, "--auto"},
        {{QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--allow-metered")},
         2,
         "go with --auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const auto r = quorvtool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    EXPECT_FALSE(UserRegistry().valueExists(CatalogEntryKey(guidN(2)), "AutoUpdate"));
    EXPECT_FALSE(UserRegistry().keyExists(CatalogEntryKey(absent)));
    EXPECT_EQ(catalogVersion(guidN(1)), "3.0.0.0");
}

// An unattended install is an automatic run: a staged release this machine is
// not in yet waits, and comes once the maker raises the rollout. The index
// stays signed through both changes.
TEST_F(AutoUpdate, AStagedReleaseWaitsForThisMachinesTurn) {
    addSigned(1, "Alpha");
    setAuto(1);
    for (unsigned n = 0;; ++n) {
        ASSERT_LT(n, 100000u) << "no key outside 10 %";
        RolloutKey key{};
        key[0] = static_cast<std::uint8_t>(n);
        key[1] = static_cast<std::uint8_t>(n >> 8);
        if (RolloutBucket(key, guidN(1), "2.0.0.0") >= 10) {
            UserRegistry().writeBinary(RolloutKeyPath, RolloutKeyValue,
                                       std::string(reinterpret_cast<const char*>(key.data()), key.size()));
            break;
        }
    }
    const auto rollout = [&](const char* percent) {
        const auto r = quorvtool({QStringLiteral("index"), QStringLiteral("rollout"), q(www + "/Alpha/Alpha.xml"),
                                  QString::fromLatin1(percent), QStringLiteral("--sign-key"), q(keyFile)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    rollout("10");
    const auto held = upgradeAuto();
    EXPECT_EQ(held.exitCode, 0) << held.err;
    EXPECT_FALSE(setupFetched("Alpha"));
    EXPECT_EQ(catalogVersion(guidN(1)), "1.0.0.0");

    rollout("100");
    const auto raised = upgradeAuto();
    EXPECT_EQ(raised.exitCode, 0) << raised.err;
    EXPECT_EQ(raised.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
}

} // namespace
