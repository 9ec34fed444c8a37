/*
 * Tests the web-update component against a per-test registry store and a local HTTP server. Each
 * component is given a fixed identity, then Loaded() registers it in the catalog; its setters,
 * Execute(), Cancel() and destruction are then checked against what the catalog holds afterwards.
 * Run tests publish an index and a setup file into the directory the server serves, and set faults
 * on chosen paths. Dialogs are answered by timers that look for the confirmation form while
 * Execute() is running. A manual clock fixes the check time, so the recorded LastCheck can be
 * compared exactly.
 */
#include "MyWebUpdate.h"

#include "Channel.h"
#include "Rollout.h"

#include "DateTime.h"
#include "GlobalCatalog.h"
#include "InstallWebUpdate.h"
#include "SimpleWebUpdate.h"
#include "TestClock.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "UpdateFiles.h"
#include "UserRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orveld;
using testsupport::HttpFault;
using testsupport::TestHttpServer;

namespace {

// The identity shared by the fixture's components, so that catalog helpers can find their entry;
// it is already in the braced upper-case form the component keeps.
const std::string Guid = "{0B6C2E1A-7D44-4F3B-9A51-2C8E6F1D3A77}";

// Every value of an entry, as text, to see whether a run touched it.
std::vector<std::string> entryValues(const std::string& guid) {
    // Opens the test store afresh on each call, so the result shows what the component has written
    // by then.
    UserRegistry reg(testsupport::registryPath());
    std::vector<std::string> out;
    // A missing key gives an empty list, which lets tests tell "never registered" apart from an
    // entry with values.
    if (!reg.keyExists(CatalogEntryKey(guid)))
        return out;
    // Values come back in the store's order, so tests can also check their positions, such as PID
    // at index 9.
    for (const RegValue& v : reg.values(CatalogEntryKey(guid)))
        out.push_back(v.name + "=" + v.data);
    return out;
}

// Empty when the entry or its LastCheck value is missing; otherwise the value's date as a number,
// to compare with the component's LastCheck().
std::optional<double> storedLastCheck(const std::string& guid) {
    UserRegistry reg(testsupport::registryPath());
    const auto v = reg.readValue(CatalogEntryKey(guid), "LastCheck");
    return v ? v->date() : std::nullopt;
}

class MyWebUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        // The name set here is what the catalog test expects to read back as the entry's Title.
        QApplication::setApplicationDisplayName(QStringLiteral("Demo"));
    }

    // A component as an application's main window sets it up.
    TMyWebUpdate* makeComponent(bool loaded = true) {
        // The caller deletes the component; several tests delete it to trigger the end-of-life
        // write to the catalog.
        auto* c = new TMyWebUpdate(window.get());
        c->SetCheckGUID(Guid);
        c->SetUseGlobalCatalog(true);
        c->SetIndexName("Demo");
        c->SetCurrentVersion("1.0.0.0");
        c->SetUseProxy(pmNone);
        // Loaded() is the point at which the catalog entry is written; tests that must change
        // properties first pass false and call it themselves.
        if (loaded)
            c->Loaded();
        return c;
    }

    std::unique_ptr<QWidget> window;
};

// Two components built by default must get different non-null identities; ParseGUID returning the
// same text shows the identity is already in canonical form.
TEST_F(MyWebUpdateTest, NewComponentHasItsDefaultsAndARandomIdentity) {
    TMyWebUpdate a, b;
    EXPECT_TRUE(ParseGUID(a.CheckGUID()) == a.CheckGUID()) << a.CheckGUID(); // braced upper case
    EXPECT_FALSE(IsNullGUID(a.CheckGUID()));
    EXPECT_NE(a.CheckGUID(), b.CheckGUID());
    EXPECT_EQ(a.UseProxy(), pmAuto);
    EXPECT_EQ(a.UpdateMode(), umAuto);
    EXPECT_EQ(a.TurnOffMode(), tmAuto);
    EXPECT_EQ(a.CheckMode(), cmNormal);
    EXPECT_TRUE(a.AutoRestart());
    EXPECT_TRUE(a.UseDialogSounds());
    EXPECT_FALSE(a.AutoContinue());
    EXPECT_EQ(a.AutoDelay(), 10000);
    EXPECT_EQ(a.StartupDelay(), 1000);
    EXPECT_FALSE(a.UseGlobalCatalog());
    // An application names its own site; the maker's is for its own programs.
    EXPECT_EQ(a.UpdatesRoot(), "");
    EXPECT_EQ(a.HomePage(), "");
}

// Each unusable text must replace the current identity with a fresh valid one, so the test
// compares against the value from just before each call.
TEST_F(MyWebUpdateTest, UnusableGuidsGiveANewRandomOne) {
    TMyWebUpdate c;
    for (const char* text : {"", "  ", "{00000000-0000-0000-0000-000000000000}", "no guid", "{0B6C2E1A}"}) {
        SCOPED_TRACE(text);
        const std::string before = c.CheckGUID();
        c.SetCheckGUID(text);
        EXPECT_NE(c.CheckGUID(), before);
        EXPECT_FALSE(IsNullGUID(c.CheckGUID()));
        EXPECT_TRUE(ParseGUID(c.CheckGUID()).has_value());
    }
    // Surrounding spaces and lower case are accepted and normalised, giving exactly the braced
    // upper-case Guid.
    c.SetCheckGUID(" {0b6c2e1a-7d44-4f3b-9a51-2c8e6f1d3a77} ");
    EXPECT_EQ(c.CheckGUID(), Guid);
}

// Only the part after the last ".", and after the last "\\", "/" or ":", counts as an extension.
// So "a.b.c" keeps "a.b", "v1.5/Tool" stays whole, and "c:.x" drops ".x" to keep "c:".
TEST_F(MyWebUpdateTest, IndexNameAndTempFileLoseTheirExtension) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"Tool.xml", "Tool"},
        {"App 1.5", "App 1"},
        {"Setup", "Setup"},
        {"a.b.c", "a.b"},
        {"my.dir\\Tool", "my.dir\\Tool"},
        {"v1.5/Tool", "v1.5/Tool"},
        {"c:.x", "c:"},
        {"v1.5:Tool.xml", "v1.5:Tool"},
        {"", ""},
    };
    TMyWebUpdate c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.given);
        c.SetIndexName(k.given);
        EXPECT_EQ(c.IndexName(), k.kept);
        c.SetTempFile(k.given);
        EXPECT_EQ(c.TempFile(), k.kept);
    }
}

// Sizes up to 1024 stay in bytes; above that they are divided by 1024 and rounded. For example,
// 1536 / 1024 = 1.5 gives "2 KB", and 5,000,000,000,000 / 1024³ ≈ 4656.6 gives "4,657 GB". The
// thousands separator comes from the default locale.
TEST_F(MyWebUpdateTest, FormatSizeRoundsWithTheLocalesGrouping) {
    struct Case {
        std::int64_t size;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1024, "1,024 bytes", "1.024 bytes"},
        {1025, "1 KB", "1 KB"},
        {1536, "2 KB", "2 KB"},
        {1048576, "1,024 KB", "1.024 KB"},
        {1048577, "1 MB", "1 MB"},
        {5000000, "5 MB", "5 MB"},
        {1073741824, "1,024 MB", "1.024 MB"},
        {1073741825, "1 GB", "1 GB"},
        {5'000'000'000'000LL, "4,657 GB", "4.657 GB"},
    };
    // Holds the default locale so it can be put back after the loop; the loop switches the
    // process-wide default each time.
    const QLocale previous;
    TMyWebUpdate c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        // The default locale is set before each call, so FormatSize must read it at call time
        // rather than at construction.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(c.FormatSize(k.size).toStdString(), k.english);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(c.FormatSize(k.size).toStdString(), k.german);
    }
    QLocale::setDefault(previous);
}

// --- The catalog at the component's moments -------------------------------------

TEST_F(MyWebUpdateTest, CatalogIsWrittenOnlyOnceLoadedAndMarkedEndedAtDestruction) {
    // Properties set before Loaded() must leave no trace in the catalog.
    TMyWebUpdate* c = makeComponent(false);
    c->SetUpdatesRoot("http://example.test/demo/");
    c->SetSetupParams("--quiet");
    c->SetWaitMutex("DEMO_MUTEX");
    c->SetTempFile("Demo.tmp");
    EXPECT_TRUE(entryValues(Guid).empty()) << "written while loading";

    // Loaded() writes the whole entry at once: the program path as the default value, then the
    // title, URL, parameters, index, temp file (without its extension), mutex and a nonzero PID.
    c->Loaded();
    UserRegistry reg(testsupport::registryPath());
    const std::string key = CatalogEntryKey(Guid);
    EXPECT_EQ(reg.readString(key, ""), OwnExecutablePath());
    EXPECT_EQ(reg.readString(key, "Title"), "Demo");
    EXPECT_EQ(reg.readString(key, "UpdateURL"), "http://example.test/demo/");
    EXPECT_EQ(reg.readString(key, "RunParams"), "--quiet");
    EXPECT_EQ(reg.readString(key, "WebIndex"), "Demo");
    EXPECT_EQ(reg.readString(key, "TempFile"), "Demo");
    EXPECT_EQ(reg.readString(key, "Mutex"), "DEMO_MUTEX");
    EXPECT_NE(reg.readDword(key, "PID"), 0u);

    // Destruction marks the entry as ended by setting PID to 0; the other values are expected to
    // stay.
    delete c;
    EXPECT_EQ(reg.readDword(key, "PID"), 0u);
}

// With a public key set, the entry is expected to hold 11 values, with PublicKey stored as a
// string after PID. Without a key it holds the 10 values.
TEST_F(MyWebUpdateTest, PublicKeyIsRecordedAfterTheTenValuesWhenSet) {
    const std::string publicKey = "szEty3feIrsgnEVrYtroyubiudFRVxm2FPa35i4ipqk=";
    TMyWebUpdate* c = makeComponent(false);
    EXPECT_EQ(c->PublicKey(), "");
    c->SetPublicKey(publicKey);
    c->Loaded();
    std::vector<std::string> values = entryValues(Guid);
    // ASSERT stops the test here, so the indexing below never goes past the end.
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values[9].substr(0, 4), "PID=");
    EXPECT_EQ(values[10], "PublicKey=" + publicKey);
    EXPECT_EQ(UserRegistry(testsupport::registryPath()).readValue(CatalogEntryKey(Guid), "PublicKey")->type,
              REG_SZ);
    delete c;

    // The same Guid is registered again without a key, and the entry is expected to lose its
    // earlier PublicKey value.
    TMyWebUpdate* plain = makeComponent();
    EXPECT_EQ(entryValues(Guid).size(), 10u) << "no key, no value";
    delete plain;
}

// A keyed run checks that the index is signed for this product: the request
// carries the component's identity.
TEST_F(MyWebUpdateTest, ARunCarriesTheProductsGUID) {
    TMyWebUpdate* c = makeComponent();
    c->SetPublicKey("szEty3feIrsgnEVrYtroyubiudFRVxm2FPa35i4ipqk=");
    // Request() reports the run's parameters without starting a run: here the identity and an
    // empty channel.
    const UpdateRequest r = c->Request();
    EXPECT_EQ(r.GUID, Guid);
    EXPECT_EQ(r.Channel, "");
    delete c;
}

// The first block leaves a catalog LastCheck of 45000.5. Case 1 (own 44000) takes the later
// 45000.5. Case 2 keeps its own 46000. Case 3 rewrites the default value to another program path,
// so the entry belongs to another copy, and the component keeps its own 44000.
TEST_F(MyWebUpdateTest, LoadedTakesALaterLastCheckOfItsOwnEntryOnly) {
    {
        TMyWebUpdate* c = makeComponent();
        c->SetLastCheck(45000.5);
        delete c; // registered here, with that date
    }
    struct Case {
        const char* name;
        double own;
        bool otherCopy;
        double expected;
    };
    const Case cases[] = {
        {"later in the catalog", 44000.0, false, 45000.5},
        {"earlier in the catalog", 46000.0, false, 46000.0},
        {"entry of another copy", 44000.0, true, 44000.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Pointing the entry's default value at another path is what makes it "another copy's"
        // entry.
        if (k.otherCopy)
            UserRegistry(testsupport::registryPath())
                .writeString(CatalogEntryKey(Guid), "", "/opt/other/demo");
        TMyWebUpdate* c = makeComponent(false);
        c->SetLastCheck(k.own);
        c->Loaded();
        EXPECT_EQ(c->LastCheck(), k.expected);
        delete c;
    }
}

// A component never loaded must not write even at destruction.
TEST_F(MyWebUpdateTest, NeverLoadedComponentLeavesTheCatalogAlone) {
    delete makeComponent(false);
    EXPECT_TRUE(entryValues(Guid).empty());
}

TEST_F(MyWebUpdateTest, UseGlobalCatalogAndCheckGuidAtRunTime) {
    TMyWebUpdate* c = makeComponent();
    ASSERT_FALSE(entryValues(Guid).empty());

    // Turning the catalog off at run time is expected to remove the entry, and turning it back on
    // writes it again.
    c->SetUseGlobalCatalog(false);
    EXPECT_TRUE(entryValues(Guid).empty());
    c->SetUseGlobalCatalog(true);
    EXPECT_FALSE(entryValues(Guid).empty());

    const std::string other = "{11111111-2222-3333-4444-555555555555}";
    // Changing the identity after loading is expected to remove the old Guid's entry and register
    // the new one.
    c->SetCheckGUID(other);
    EXPECT_TRUE(entryValues(Guid).empty()) << "the old identity's entry stays";
    EXPECT_FALSE(entryValues(other).empty());

    // Read-only: neither switch nor destruction changes anything.
    c->SetReadOnlyCatalog(true);
    const auto before = entryValues(other);
    c->SetUseGlobalCatalog(false);
    c->SetUseGlobalCatalog(true);
    c->SetLastCheck(50000);
    delete c;
    EXPECT_EQ(entryValues(other), before);
}

// --- Runs against a real server ---------------------------------------------------

class MyWebUpdateRunTest : public MyWebUpdateTest {
protected:
    // The server serves files from the test directory, and publish() writes into that same
    // directory.
    void SetUp() override {
        MyWebUpdateTest::SetUp();
        server = std::make_unique<TestHttpServer>(QString::fromStdString(testsupport::testDir()));
        ASSERT_TRUE(server->listen());
    }

    // The default setup body "setup bytes" is 11 bytes, matching newerIndex's default size of
    // "11".
    void publish(const std::string& index, const std::string& setup = "setup bytes") {
        testsupport::writeFile(testsupport::testDir() + "/Demo.xml", index);
        testsupport::writeFile(testsupport::testDir() + "/demo-setup.bin", setup);
    }

    static std::string newerIndex(const std::string& size = "11") {
        return "<?xml version=\"1.0\"?><Quorvanes><update version=\"1.0\">"
               "<setup file=\"demo-setup.bin\" version=\"2.0.0.0\" size=\"" +
               size +
               "\" />"
               "<notes format=\"html\">Faster <b>start</b>.</notes></update></Quorvanes>";
    }

    // A component pointed at the server, quiet, with its errors recorded.
    TMyWebUpdate* serverComponent(TMyCheckMode mode) {
        // Uses makeComponent(), so the component is already loaded and registered before its URL
        // and mode are set.
        TMyWebUpdate* c = makeComponent();
        c->SetUpdatesRoot(server->baseUrl().toStdString());
        c->SetCheckMode(mode);
        c->SetUseDialogSounds(false);
        // Each reported error must come from the component just made; the handler records it for
        // the per-case error counts.
        c->OnErrorOccured = [this](QObject* sender, const std::string& message) {
            EXPECT_EQ(sender, lastComponent);
            errors.push_back(message);
        };
        // Assigned before any run, so the sender check in the handler compares against the right
        // component.
        lastComponent = c;
        return c;
    }

    // Answers the confirmation dialog as soon as it shows.
    void answerConfirmation(bool install) {
        // The timer is started before Execute() and fires from the event loop while the dialog is
        // up, polling every 20 ms. Button2 installs and Button1 declines.
        auto* poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, install] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<TAskConfirmationForm*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                dialog->findChild<QPushButton*>(QLatin1String(install ? "Button2" : "Button1"))->click();
                // Deleted after the first click, so a later dialog in the same test is not
                // answered by mistake.
                poll->deleteLater();
                return;
            }
        });
        poll->start(20);
    }

    std::unique_ptr<TestHttpServer> server;
    TMyWebUpdate* lastComponent = nullptr;
    std::vector<std::string> errors;
};

// Whatever the outcome (nothing newer, 404, server error, unsupported index, a decline or
// check-only), the run is expected to record the clock's moment as LastCheck in both the component
// and the catalog.
TEST_F(MyWebUpdateRunTest, CheckedRunsRecordTheCheckInComponentAndCatalog) {
    struct Case {
        const char* name;
        TMyCheckMode mode;
        std::string index;
        HttpFault fault;
        bool decline;
        bool result;
        std::size_t errors;
    };
    const std::string sameVersion =
        "<update version=\"1.0\"><setup file=\"demo-setup.bin\" version=\"1.0.0.0\">";
    const Case cases[] = {
        {"nothing newer", cmSilent, sameVersion, HttpFault::None, false, true, 0},
        // Taken as "nothing newer", though the run did not go through.
        {"no index (404)", cmSilent, sameVersion, HttpFault::NotFound, false, false, 0},
        {"server error", cmSilent, sameVersion, HttpFault::ServerError, false, false, 1},
        {"unsupported index", cmSilent, "<update version=\"2.0\">", HttpFault::None, false, false, 1},
        {"declined in the confirmation", cmSilent, newerIndex(), HttpFault::None, true, true, 0},
        {"check only", cmCheckOnly, newerIndex(), HttpFault::None, false, true, 0},
    };
    // ManualClock stays at this moment for the whole loop, so every case can expect exactly
    // DateTimeOf(moment).
    const auto moment = testsupport::localMoment(2024, 5, 6, 14, 30, 0, 250);
    testsupport::ManualClock clock(moment);
    ScopedClock useClock(clock);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        errors.clear();
        publish(k.index);
        // Faults from the previous case are cleared before setting this case's one, since the
        // server keeps them between requests.
        server->clearFaults();
        server->setFault(QStringLiteral("/Demo.xml"), k.fault);
        TMyWebUpdate* c = serverComponent(k.mode);
        c->SetLastCheck(40000);
        if (k.decline)
            answerConfirmation(false);
        EXPECT_EQ(c->Execute(), k.result);
        EXPECT_FALSE(c->Cancelled());
        EXPECT_EQ(errors.size(), k.errors);
        EXPECT_EQ(c->LastCheck(), DateTimeOf(moment));
        EXPECT_EQ(storedLastCheck(Guid), c->LastCheck());
        delete c;
    }
}

// A very silent run downloads the update, then asks whether it may restart; refusing makes it an
// abort. The component's LastCheck stays 40000, and the entry, pre-seeded with a LastCheck of
// 39000, must not change.
TEST_F(MyWebUpdateRunTest, SilentAbortLeavesLastCheckAndTheEntryUntouched) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmVerySilent);
    c->SetLastCheck(40000);
    c->SetAutoRestart(false);
    int asked = 0;
    c->OnRestartNeeded = [&](QObject* sender, const std::string& from, const std::string& to, bool& allow) {
        EXPECT_EQ(sender, c);
        EXPECT_EQ(from, "1.0.0.0");
        EXPECT_EQ(to, "2.0.0.0");
        ++asked;
        allow = false;
    };
    UserRegistry(testsupport::registryPath()).writeLaterDate(CatalogEntryKey(Guid), "LastCheck", 39000);
    const auto before = entryValues(Guid);
    EXPECT_FALSE(c->Execute());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c->Cancelled());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(c->LastCheck(), 40000);
    EXPECT_EQ(entryValues(Guid), before);
    EXPECT_EQ(c->NewVersion(), "2.0.0.0"); // the results are there all the same
}

// A check-only run fills in the offer's details but never asks OnUpdateNeeded and never requests
// the setup file. Its progress events are for the index only (setup false): the first is 0 over
// the index length and the last is 0/0.
TEST_F(MyWebUpdateRunTest, CheckOnlyHandsBackWhatTheIndexOffers) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmCheckOnly);
    bool vetoAsked = false;
    c->OnUpdateNeeded = [&](QObject*, const std::string&, const std::string&, const std::string&, bool&,
                            bool&) { vetoAsked = true; };
    std::vector<std::string> work;
    c->OnExecuteWork = [&](QObject* sender, bool setup, std::int64_t min, std::int64_t max) {
        EXPECT_EQ(sender, c);
        EXPECT_FALSE(setup);
        work.push_back(std::to_string(min) + "/" + std::to_string(max));
    };
    std::vector<std::string> events;
    c->OnExecuteStart = [&](QObject* sender) {
        EXPECT_EQ(sender, c);
        events.push_back("start");
    };
    c->OnExecuteEnd = [&](QObject* sender) {
        EXPECT_EQ(sender, c);
        events.push_back("end");
    };
    EXPECT_TRUE(c->Execute());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_FALSE(vetoAsked);
    EXPECT_EQ(c->NewVersion(), "2.0.0.0");
    EXPECT_EQ(c->SetupFile(), "demo-setup.bin");
    EXPECT_EQ(c->SetupSize(), 11);
    EXPECT_EQ(c->ReleaseNotes(), "Faster <b>start</b>.");
    EXPECT_FALSE(c->IsPortable());
    EXPECT_FALSE(c->Cancelled());
    ASSERT_GE(work.size(), 2u);
    // The published index is served as-is, so its byte length is the expected maximum of the first
    // progress event.
    EXPECT_EQ(work.front(), "0/" + std::to_string(newerIndex().size()));
    EXPECT_EQ(work.back(), "0/0");
    EXPECT_EQ(server->requestsFor(QStringLiteral("/demo-setup.bin")).size(), 0u);
}

// In very silent mode, confirmation starts as false, and setting allowUpdate false stops the
// download. Execute() still returns true and stores a new LastCheck in the catalog.
TEST_F(MyWebUpdateRunTest, UpdateNeededSeesTheOfferAndCanVetoIt) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmVerySilent);
    c->SetLastCheck(40000);
    std::vector<std::string> seen;
    c->OnUpdateNeeded = [&](QObject* sender, const std::string& from, const std::string& to,
                            const std::string& notes, bool& allowUpdate, bool& allowConfirm) {
        EXPECT_EQ(sender, c);
        seen = {from, to, notes};
        EXPECT_TRUE(allowUpdate);
        EXPECT_FALSE(allowConfirm); // very silent: no question unless asked for
        allowUpdate = false;
    };
    EXPECT_TRUE(c->Execute());
    EXPECT_EQ(seen, (std::vector<std::string>{"1.0.0.0", "2.0.0.0", "Faster <b>start</b>."}));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/demo-setup.bin")).empty());
    EXPECT_GT(c->LastCheck(), 40000); // a vetoed update was still a check
    EXPECT_EQ(storedLastCheck(Guid), c->LastCheck());
}

TEST_F(MyWebUpdateRunTest, QuietChecksPassTheSkippedVersionOverAndOthersShowIt) {
    const std::string laterIndex = [] {
        std::string index = newerIndex();
        index.replace(index.find("2.0.0.0"), 7, "3.0.0.0");
        return index;
    }();
    const struct {
        const char* name;
        TMyCheckMode mode;
        std::string skipped; // "SkipVersion" of the component's entry
        std::string index;
        bool offered;
    } cases[] = {
        {"silent, the skipped version", cmSilent, "2.0.0.0", newerIndex(), false},
        {"very silent, the skipped version", cmVerySilent, "2.0.0.0", newerIndex(), false},
        {"silent, a later version", cmSilent, "2.0.0.0", laterIndex, true},
        {"very silent, nothing skipped", cmVerySilent, "", newerIndex(), true},
        // A check the user asks for shows the skipped version.
        {"normal, the skipped version", cmNormal, "2.0.0.0", newerIndex(), true},
    };
    // Silent and very silent checks are expected to pass over exactly the skipped version. A later
    // version, no skipped version, or a normal (user-asked) check still offers it.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        publish(k.index);
        TMyWebUpdate* c = serverComponent(k.mode);
        {
            UserRegistry reg(testsupport::registryPath());
            // The skipped version is written after the component is loaded, so the run must read
            // it from the catalog at run time.
            ASSERT_TRUE(SetSkipVersion(reg, Guid, k.skipped));
        }
        bool offered = false;
        c->OnUpdateNeeded = [&](QObject*, const std::string&, const std::string&, const std::string&,
                                bool& allowUpdate, bool&) {
            offered = true;
            allowUpdate = false; // nothing is downloaded
        };
        EXPECT_TRUE(c->Execute());
        EXPECT_EQ(offered, k.offered);
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(server->requestsFor(QStringLiteral("/demo-setup.bin")).empty());
        delete c;
    }
}

// The second component is started from inside the first run's progress handler. It must be
// refused: Execute() returns false, with no start event, no new LastCheck and no catalog change.
TEST_F(MyWebUpdateRunTest, RunRefusedWhileAnotherRunsChangesNothing) {
    publish(newerIndex());
    TMyWebUpdate* first = serverComponent(cmCheckOnly);
    TMyWebUpdate* second = new TMyWebUpdate(window.get());
    second->SetCheckGUID("{22222222-3333-4444-5555-666666666666}");
    second->SetUseGlobalCatalog(true);
    second->SetLastCheck(40000);
    second->Loaded();
    // Snapshot taken right after registration, before the run properties are set, to compare after
    // the refused run.
    const auto entry = entryValues(second->CheckGUID());
    second->SetUpdatesRoot(server->baseUrl().toStdString());
    second->SetIndexName("Demo");
    second->SetCheckMode(cmCheckOnly);
    std::optional<bool> inner;
    int secondStarts = 0;
    second->OnExecuteStart = [&](QObject*) { ++secondStarts; };
    // Progress events come while the first run is under way.
    first->OnExecuteWork = [&](QObject*, bool, std::int64_t, std::int64_t) {
        // Guarded so only the first progress event tries the nested run; later events leave it
        // alone.
        if (!inner)
            inner = second->Execute();
    };
    EXPECT_TRUE(first->Execute());
    EXPECT_EQ(inner, false);
    EXPECT_EQ(secondStarts, 0);
    EXPECT_EQ(second->LastCheck(), 40000);
    EXPECT_EQ(entryValues(second->CheckGUID()), entry);
}

// The 8 MiB body is served slowly (fault parameter 50); Cancel() is called on the first setup
// progress above zero. The run must end well under 30 s and never reach the restart question.
TEST_F(MyWebUpdateRunTest, CancelEndsTheDownloadInProgress) {
    std::string big(8 * 1024 * 1024, 'x');
    publish(newerIndex(std::to_string(big.size())), big);
    server->setFault(QStringLiteral("/demo-setup.bin"), HttpFault::SlowBody, 50);
    TMyWebUpdate* c = serverComponent(cmVerySilent);
    c->SetAutoRestart(false);
    bool restartAsked = false;
    c->OnRestartNeeded = [&](QObject*, const std::string&, const std::string&, bool&) {
        restartAsked = true;
    };
    c->OnExecuteWork = [&](QObject*, bool setup, std::int64_t min, std::int64_t) {
        if (setup && min > 0)
            c->Cancel();
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(c->Execute());
    EXPECT_LT(clock.elapsed(), 30000); // the whole body would take over 100 seconds
    EXPECT_FALSE(restartAsked);
    // Reported like any failed transfer, or a silent abort; never both.
    EXPECT_NE(c->Cancelled(), !errors.empty());
    // The server sees the connection closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 30000));
}

// A Cancel that comes between the index and the download (the owner's progress
// handler lets the window work while the index transfer ends) finds no connection
// open; the download must not start all the same.
TEST_F(MyWebUpdateRunTest, CancelBetweenTheTransfersStartsNoDownload) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmVerySilent);
    c->SetAutoRestart(false);
    c->OnExecuteWork = [&](QObject*, bool setup, std::int64_t min, std::int64_t max) {
        if (!setup && min == 0 && max == 0) // the index transfer has ended
            c->Cancel();
    };
    EXPECT_FALSE(c->Execute());
    EXPECT_TRUE(c->Cancelled());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Demo.xml")).size(), 1u);
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/demo-setup.bin")).empty());
    EXPECT_TRUE(QDir(QString::fromStdString(DownloadFolder())).isEmpty()) << "no empty file left behind";

    // The next run is not cancelled by the last one's request.
    c->OnExecuteWork = nullptr;
    c->SetCheckMode(cmCheckOnly);
    EXPECT_TRUE(c->Execute());
    EXPECT_FALSE(c->Cancelled());
}

// The first component registers the entry and is deleted. The second arms its start-up timer only
// in Loaded(), with the given 100 ms interval; after its one run the timer is expected to be
// stopped.
TEST_F(MyWebUpdateRunTest, StartupCheckRunsOnceAfterLoading) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmCheckOnly);
    delete c;
    c = makeComponent(false);
    c->SetUpdatesRoot(server->baseUrl().toStdString());
    c->SetCheckMode(cmCheckOnly);
    c->SetStartupDelay(100);
    c->SetStartupCheck(true);
    int runs = 0;
    c->OnExecuteEnd = [&](QObject*) { ++runs; };
    EXPECT_FALSE(c->Engine()->Timer1->isActive()) << "armed before loading";
    c->Loaded();
    EXPECT_EQ(c->Engine()->Timer1->interval(), 100);
    // Waits up to 60 s for the timer's run to end, since it runs from the event loop rather than
    // from a direct call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 60000));
    EXPECT_EQ(c->NewVersion(), "2.0.0.0");
    EXPECT_FALSE(c->Engine()->Timer1->isActive()) << "armed again after its run";
    EXPECT_EQ(runs, 1);
}

} // namespace

// The confirmation's "Remember my choice" comes back through the run's result:
// it ticks the box next time, and a run that asks nothing leaves it alone.
TEST_F(MyWebUpdateRunTest, TheRememberedAnswerComesFromTheRunsResult) {
    publish(newerIndex());
    TMyWebUpdate* c = serverComponent(cmSilent);
    c->SetTurnOffMode(tmVisible);
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TAskConfirmationForm*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            dialog->ShowDetails(true);
            dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
    EXPECT_TRUE(c->Execute());
    EXPECT_TRUE(c->RememberOffered());
    EXPECT_TRUE(c->RememberChoice());

    c->SetCheckMode(cmCheckOnly); // nothing asked
    EXPECT_TRUE(c->Execute());
    EXPECT_FALSE(c->RememberOffered());
    EXPECT_TRUE(c->RememberChoice()) << "kept for the next question";
    delete c;
}

namespace {

// The application's Channel property speaks for it; left empty, the user's
// choice in the catalog holds, and registration keeps it.
TEST_F(MyWebUpdateTest, TheChannelIsTheApplicationsChoiceElseTheUsers) {
    const struct {
        const char* property;
        const char* stored;  // the user's "Channel" before; nullptr: none
        const char* run;     // the channel the component's runs follow
        const char* after;   // "Channel" after registration; nullptr: none
    } cases[] = {
        {"", nullptr, "", nullptr},
        {"", "beta", "beta", "beta"},
        {"beta", nullptr, "beta", "beta"},
        {"Beta", "nightly", "beta", "beta"},
        {"stable", "beta", "", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.property) + " / " + (k.stored ? k.stored : "-"));
        {
            UserRegistry reg(testsupport::registryPath());
            // The entry is removed first so each case starts from only what it seeds.
            reg.deleteKey(CatalogEntryKey(Guid));
            if (k.stored) {
                // The default value makes the entry exist with another program path; the expected
                // results show the stored Channel is still read from it.
                reg.writeString(CatalogEntryKey(Guid), "", "elsewhere");
                reg.writeString(CatalogEntryKey(Guid), "Channel", k.stored);
            }
        }
        TMyWebUpdate* c = makeComponent(false);
        c->SetChannel(k.property);
        c->Loaded(); // registers
        EXPECT_EQ(c->Request().Channel, k.run);
        const auto value = UserRegistry(testsupport::registryPath()).readValue(CatalogEntryKey(Guid), "Channel");
        EXPECT_EQ(value.has_value(), k.after != nullptr);
        if (value && k.after) {
            EXPECT_EQ(value->data, k.after);
        }
        delete c;
    }
}

// Gives the user's store a machine key outside a 10 % rollout of `version`.
void useKeyOutsideTenPercent(const std::string& version) {
    // Tries keys that differ only in their first two bytes, and writes the first one whose bucket
    // for this Guid and version is 10 or more, outside a 10 % rollout; FAIL is reached only if
    // none of the tries qualifies.
    for (unsigned n = 0; n < 100000; ++n) {
        RolloutKey key{};
        key[0] = static_cast<std::uint8_t>(n);
        key[1] = static_cast<std::uint8_t>(n >> 8);
        if (RolloutBucket(key, Guid, version) >= 10) {
            UserRegistry(testsupport::registryPath())
                .writeBinary(RolloutKeyPath, RolloutKeyValue,
                             std::string(reinterpret_cast<const char*>(key.data()), key.size()));
            return;
        }
    }
    FAIL() << "no key";
}

// The start-up check and the quiet ones run by themselves: a staged release
// waits for this machine's turn there, and shows to a run the application
// starts for its user.
TEST_F(MyWebUpdateRunTest, AStagedReleaseWaitsInStartupAndQuietChecksOnly) {
    std::string index = newerIndex();
    // Adds rollout="10" to the setup element, so only machines in buckets below 10 are offered
    // 2.0.0.0.
    index.replace(index.find("\" />"), 4, "\" rollout=\"10\" />");
    publish(index);
    useKeyOutsideTenPercent("2.0.0.0");

    const struct {
        const char* name;
        TMyCheckMode mode;
        bool offered;
    } cases[] = {
        {"check only, started by the application", cmCheckOnly, true},
        {"silent", cmSilent, false},
        {"very silent", cmVerySilent, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TMyWebUpdate* c = serverComponent(k.mode);
        bool offered = false;
        c->OnUpdateNeeded = [&](QObject*, const std::string&, const std::string&, const std::string&,
                                bool& allowUpdate, bool&) {
            offered = true;
            allowUpdate = false;
        };
        EXPECT_TRUE(c->Execute());
        EXPECT_EQ(c->NewVersion().empty(), !k.offered);
        // OnUpdateNeeded is not called in check-only mode, so offered is expected true only for
        // other modes that see the release; here none does.
        EXPECT_EQ(offered, k.offered && k.mode != cmCheckOnly);
        EXPECT_TRUE(errors.empty());
        delete c;
    }

    // The same check-only run, started by the start-up timer.
    TMyWebUpdate* c = makeComponent(false);
    c->SetUpdatesRoot(server->baseUrl().toStdString());
    c->SetCheckMode(cmCheckOnly);
    c->SetStartupDelay(10);
    c->SetStartupCheck(true);
    int runs = 0;
    c->OnExecuteEnd = [&](QObject*) { ++runs; };
    c->Loaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 60000));
    EXPECT_EQ(c->NewVersion(), "");
    EXPECT_FALSE(c->Engine()->InStartupRun);
    delete c;
}

} // namespace
