// The console checking and installing real products: a real HTTP server on
// 127.0.0.1, a real store, and setup programs (scripts the tests write and the
// server serves) that write the product's new "Version" as a real setup does.

#include "AnsiText.h"
#include "CheckDlg.h"
#include "DialogService.h"
#include "ExitSignals.h"
#include "GlobalCatalog.h"
#include "InstallWebUpdate.h"
#include "LinkLabel.h"
#include "ManagerDlg.h"
#include "MyWebUpdate.h"
#include "ProductUpdate.h"
#include "Rollout.h"
#include "SafeDownload.h"
#include "Sound.h"
#include "TestClock.h"
#include "TestDigest.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "TimerTicks.h"

#include "ConsoleTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include <unistd.h>

using namespace orveld;
using testsupport::sha256Hex;
using consoletest::Observer;
using consoletest::saveScreenshot;
using testsupport::waitUntil;
using namespace consoletest::controls;
using testsupport::HttpFault;

namespace {

// Builds the catalog GUID of product n: n=3 gives "{30000000-0000-4000-8000-000000000003}". The
// tests pass single digits from 1 to 9, and the same string selects the store entry, the rollout
// bucket and the product lock.
std::string guidN(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%d0000000-0000-4000-8000-00000000000%d}", n, n);
    return buf;
}

// The Details text expected when several checks of one pass fail, compared in
// ManyFailedChecksShowTheNoInternetTextOneDoesNot.
const char* const NoInternet = "It appears that there is no active Internet connection available right now.";

// Each test gets a local HTTP server serving files under testDir()/www, a UserRegistry the console
// reads, a recorder of played sounds and a scripted dialog service that answers in place of a
// user. They are members, so they outlive every form a test makes.
class ConsoleUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed name and US English locale keep captions and numbers comparable as literal text,
        // such as "2 of 4 checks done".
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanes"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        www = testsupport::testDir() + "/www";
        QDir().mkpath(QString::fromStdString(www));
        // The server serves www directly, so a file written there by publish or writeFile is
        // served on the next request; listen must succeed or the test ends here.
        server = std::make_unique<testsupport::TestHttpServer>(QString::fromStdString(www));
        ASSERT_TRUE(server->listen());
        base = server->baseUrl().toStdString();
        // The console's own check then reads console/Quorvanes.xml from this server. Its own row
        // counts in every row total below, so three products give four rows.
        qputenv("ORVELD_UPDATES_ROOT", QByteArray::fromStdString(base + "console/"));
        // The console's own index offers the version it has: nothing newer.
        publish("console", "Quorvanes", "1.0.0.7", "#!/bin/sh\n");
    }

    // Publishes <folder>/<index>.xml offering `version` with the setup script
    // `setup`; `padding` bytes of blanks and comment make the files take a while
    // when the server slows them.
    void publish(
        const std::string& folder, const std::string& index, const std::string& version,
        const std::string& setup, std::size_t padding = 0,
        const std::string& notes = "<b>Faster</b> start, see <a href=\"https://example.test/n\">notes</a>.") {
        // Files are named after index rather than folder: publish("Alpha", "Alpha-beta", ...)
        // writes Alpha/Alpha-beta.xml and Alpha/Alpha-beta-setup.sh beside the plain index.
        const std::string dir = www + "/" + folder;
        QDir().mkpath(QString::fromStdString(dir));
        const std::string setupName = index + "-setup.sh";
        std::string script = setup;
        // The padding is added to the script before its size is taken, so the size attribute
        // matches the bytes served.
        if (padding)
            script += "# " + std::string(padding, 'x') + "\n";
        testsupport::writeFile(dir + "/" + setupName, script);
        // CRLF line ends, an HTML notes block whose bold "Faster" several tests look for in
        // Details, and blanks after the root element that make the index itself larger, so a
        // SlowBody fault stretches its transfer.
        std::string text =
            "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\" created=\"45000.5\">\r\n"
            "    <setup file=\"" +
            setupName + "\" version=\"" + version + "\" size=\"" + std::to_string(script.size()) +
            "\" />\r\n    <notes format=\"html\">\r\n      " + notes +
            "\r\n    </notes>\r\n  </update>\r\n</Quorvanes>\r\n" + std::string(padding, ' ') + "\r\n";
        testsupport::writeFile(dir + "/" + index + ".xml", text);
    }

    // Writes the catalog entry the console lists: the default value holds the program path,
    // WebIndex names the index file, and RunParams are the arguments a setup is started with,
    // which the marker script echoes back.
    void addProduct(int n, const std::string& title, const std::string& version,
                    const std::string& url = {}) {
        UserRegistry reg;
        const std::string key = CatalogEntryKey(guidN(n));
        reg.writeString(key, "", "/opt/" + title + "/" + title);
        reg.writeString(key, "Title", title);
        reg.writeString(key, "Version", version);
        // An empty url gives the server folder named after the title, such as base + "Alpha/".
        reg.writeString(key, "UpdateURL", url.empty() ? base + title + "/" : url);
        reg.writeString(key, "WebIndex", title);
        reg.writeString(key, "RunParams", "/SP- /SILENT");
    }

    // A setup that takes a moment and then registers the new version, as an
    // installed product does.
    static std::string versionWriter(int n, const std::string& version) {
        // The script comes from the test support and writes the given Version under this product's
        // catalog key.
        return testsupport::versionWriterScript(QUORVTOOL_PATH, CatalogEntryKey(guidN(n)), version);
    }
    // A setup that only leaves a mark with its arguments.
    static std::string marker(const std::string& path) { return "#!/bin/sh\necho \"$@\" > '" + path + "'\n"; }

    std::unique_ptr<TMainForm> makeForm(const QStringList& args = {}) {
        // The form starts its pass on construction, so each test sets its own faults and entries
        // before calling this.
        auto form = std::make_unique<TMainForm>(args);
        // Every termination is counted, but only the first one's time is kept, so terminatedAfter
        // stays -1 until the form terminates.
        form->OnTerminate = [this] {
            if (!terminated++)
                terminatedAfter = clock.elapsed();
        };
        // The clock starts after the form is built, so times such as terminatedAfter are measured
        // from that point.
        clock.start();
        return form;
    }

    // The start-up pass or a later one has ended: the list is idle.
    static bool passEnded(TMainForm& form) {
        // All three conditions must hold at the same moment before a test reads the rows.
        return !Timer1(form)->isActive() && !form.IsWorking() && !form.CheckForm();
    }

    // Reads the Version that a versionWriter setup writes, so it tells whether an install
    // registered.
    std::string catalogVersion(int n) {
        return UserRegistry().readString(CatalogEntryKey(guidN(n)), "Version");
    }

    SoundRecorder sounds;
    ScriptedDialogService dialogs;
    std::unique_ptr<testsupport::TestHttpServer> server;
    std::string www, base;
    QElapsedTimer clock;
    int terminated = 0;
    qint64 terminatedAfter = -1;
};

TEST_F(ConsoleUpdateTest, StartupWithNothingNewerEmptiesTheListAndCountsDownToClosing) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    addProduct(2, "Beta", "2.0.0.0");
    publish("Beta", "Beta", "1.5.0.0", "#!/bin/sh\n");
    addProduct(3, "Gamma", "3.0.0.0");
    publish("Gamma", "Gamma", "3.0.0.0", "#!/bin/sh\n", 20000);
    server->setFault(QStringLiteral("/Gamma/Gamma.xml"), HttpFault::SlowBody, 150);

    auto form = makeForm();
    form->show();
    // While the pass runs (the checks run inside nested event loops, so a timer looks):
    // the check dialog, the window disabled behind it.
    bool seen = false, enabled = true;
    // Values captured at one moment of the pass and checked once it has ended.
    int maximum = 0;
    qint64 countdownFrom = -1;
    QString progress, working;
    Observer look([&] {
        // Kept once, when the main button first enters exit mode; the countdown is measured from
        // there.
        if (countdownFrom < 0 && form->MainButtonMode() == TMainForm::mmExit)
            countdownFrom = clock.elapsed();
        // The snapshot is taken once, while the check dialog is up and the third row (Gamma) is
        // working: two of the four rows are done, hence a maximum of 4 and "2 of 4 checks done".
        if (seen || !form->CheckForm() || form->RowCount() < 3 || form->Row(2)->ImageIndex() != ciWorking)
            return;
        seen = true;
        enabled = form->isEnabled();
        maximum = ProgressBar1(*form->CheckForm())->maximum();
        // The check dialog's lblDetails is a plain QLabel, so named<QLabel> is used rather than
        // the lblDetails helper, which looks for a TLinkLabel.
        progress = named<QLabel>(*form->CheckForm(), "lblDetails")->text();
        working = lblWorking(*form)->text();
        // Offscreen windows do not share one image, so the check dialog is drawn onto the window's
        // picture at its offset from the window.
        QImage shot = form->grab().toImage();
        QPainter p(&shot);
        p.drawPixmap(form->CheckForm()->geometry().topLeft() - form->geometry().topLeft(),
                     form->CheckForm()->grab());
        p.end();
        if (const char* dir = std::getenv("ORVELD_SCREENSHOTS"); dir && *dir)
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/console-pass-in-progress.png"));
    });
    // Both are needed: the pass has to have been seen in progress and to have ended.
    ASSERT_TRUE(waitUntil([&] { return seen && passEnded(*form); }, 30000));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(maximum, 4);
    EXPECT_EQ(progress, QStringLiteral("2 of 4 checks done"));
    EXPECT_EQ(working, QStringLiteral("Searching..."));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(form->RowCount(), 0) << "products without update are removed";
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmExit);
    EXPECT_TRUE(InstallButton(*form)->isEnabled());
    // Waits until the button's count has reached 9, then compares its whole text.
    ASSERT_TRUE(
        waitUntil([&] { return InstallButton(*form)->text().endsWith(QStringLiteral("(9)")); }, 5000));
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("Dismiss and &Exit (9)"));
    saveScreenshot(*form, "console-exit-countdown.png");
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 30000));
    // Ten seconds after the pass ended, when the countdown began.
    ASSERT_GE(countdownFrom, 0);
    // The bounds surround the ten seconds the existing comment names, leaving room for a late
    // timer.
    EXPECT_GE(terminatedAfter - countdownFrom, 9500);
    EXPECT_LT(terminatedAfter - countdownFrom, 16000);
    EXPECT_FALSE(form->isVisible());
    // The check moved the catalog's "LastCheck" of a product with the same version.
    EXPECT_GT(UserRegistry().readDate(CatalogEntryKey(guidN(1)), "LastCheck"), 45000);
    EXPECT_EQ(catalogVersion(1), "1.0.0.0");
}

// Alpha's index response sets a cookie, and Beta's folder has no index at all.
TEST_F(ConsoleUpdateTest, NothingOfOneProductsCheckReachesTheNext) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n");
    server->setExtraHeader(QStringLiteral("/Alpha/Alpha.xml"), "Set-Cookie: session=alpha; Path=/");
    addProduct(2, "Beta", "1.0.0.0", base + "missing/"); // no index: nothing newer, no notes
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    const auto beta = server->requestsFor(QStringLiteral("/missing/Beta.xml"));
    ASSERT_EQ(beta.size(), 1u);
    // Beta's request carries no Cookie header, so what Alpha's response set is not sent with the
    // next product's check.
    EXPECT_TRUE(beta[0].header("Cookie").isEmpty()) << beta[0].header("Cookie").toStdString();
    // With /showall both rows stay: Row(0) is Alpha with its update, Row(1) is Beta, whose notes
    // and version stay empty.
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->Row(1)->Data()->ReleaseNotes, "") << "Alpha's notes stay with Alpha";
    EXPECT_EQ(form->Row(1)->Data()->NewVersion, "");
}

TEST_F(ConsoleUpdateTest, IndexesAreFetchedAheadSixAtOnceAndRowsStillFinishInOrder) {
    // The first index is slow and the fourth fails: the others arrive meanwhile,
    // but no row finishes before the one above it, and the failure stays its own.
    const int products = 9;
    for (int n = 1; n <= products; ++n) {
        const std::string title = "P" + std::to_string(n);
        addProduct(n, title, "1.0.0.0");
        publish(title, title, n % 2 ? "2.0.0.0" : "1.0.0.0", "#!/bin/sh\n", n == 1 ? 20000 : 0);
    }
    // P1 arrives slowly, P4 answers with a server error, and every response is delayed by 50.
    server->setFault(QStringLiteral("/P1/P1.xml"), HttpFault::SlowBody, 100);
    server->setFault(QStringLiteral("/P4/P4.xml"), HttpFault::ServerError);
    server->setDelay(50);
    auto form = makeForm({QStringLiteral("/showall")});
    int mostOpen = 0;
    std::vector<int> finished; // rows in the order they stopped working
    // An interval of 1 samples open connections and row icons often enough to catch the order in
    // which rows finish.
    Observer look(
        [&] {
            mostOpen = std::max(mostOpen, server->openConnections());
            for (int r = 0; r < form->RowCount(); ++r) {
                const int icon = form->Row(r)->ImageIndex();
                // A row is added once, the first time its icon is neither waiting nor working, so
                // the vector records finishing order.
                if (icon != ciWaiting && icon != ciWorking &&
                    std::find(finished.begin(), finished.end(), r) == finished.end())
                    finished.push_back(r);
            }
        },
        1);
    // Nine products plus the console's own row make ten.
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == products + 1; }, 30000));
    // At most six index transfers are open at once, and at least three are open together while P1
    // is slow.
    EXPECT_LE(mostOpen, 6);
    EXPECT_GE(mostOpen, 3) << "the following indexes are fetched while the first one comes";
    // Equal to its sorted copy only if rows finished top to bottom, despite P1 arriving last.
    std::vector<int> sorted = finished;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(finished, sorted);
    for (int r = 0; r < form->RowCount(); ++r) {
        const std::string title = form->Row(r)->Data()->Title;
        SCOPED_TRACE(title);
        // Only "P" followed by one digit is a test product; the console's row does not match this.
        if (title.size() != 2 || title[0] != 'P')
            continue; // the console's own entry
        const int n = title[1] - '0';
        EXPECT_EQ(form->Row(r)->ImageIndex(), n == 4 ? ciFailed : n % 2 ? ciUpdate : ciUpToDate);
    }
}

// Alpha is offered the same version, Beta an older one and Gamma the same one, so no row has an
// update.
TEST_F(ConsoleUpdateTest, ShowAllKeepsTheRowsAndStaysOpen) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    addProduct(2, "Beta", "2.0.0.0");
    publish("Beta", "Beta", "1.5.0.0", "#!/bin/sh\n");
    addProduct(3, "Gamma", "3.0.0.0");
    publish("Gamma", "Gamma", "3.0.0.0", "#!/bin/sh\n");
    // The flag is given in upper case, and the rows stay as with /showall.
    auto form = makeForm({QStringLiteral("/SHOWALL")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(form->Row(r)->text(2), QStringLiteral("None")) << r;
        EXPECT_EQ(form->Row(r)->ImageIndex(), ciUpToDate) << r;
        EXPECT_FALSE(form->Row(r)->text(4).isEmpty()) << "checked now";
    }
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle);
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("Install all &Updates"));
    EXPECT_FALSE(InstallButton(*form)->isEnabled());
    // The idle state: no update to install, no countdown timer, no check dialog and no
    // termination.
    EXPECT_FALSE(Timer2(*form)->isActive());
    EXPECT_EQ(form->CheckForm(), nullptr) << "only a hiding pass shows the check dialog";
    EXPECT_EQ(terminated, 0);
}

// Only Beta has an update, so a selection of Beta can be told apart by SetupInstallAction and by
// its notes.
TEST_F(ConsoleUpdateTest, TheChosenProductStaysSelectedAcrossCheckAll) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "2.0.0.0", "#!/bin/sh\n");
    addProduct(3, "Gamma", "1.0.0.0");
    publish("Gamma", "Gamma", "1.0.0.0", "#!/bin/sh\n");
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 4; }, 30000));
    TProductList* list = ListView1(*form);
    EXPECT_EQ(list->SelectedRow(), form->Row(0)) << "the first row, from the start";
    EXPECT_TRUE(SetupCheckAction(*form)->isEnabled());
    EXPECT_FALSE(SetupInstallAction(*form)->isEnabled()) << "Alpha has no update";

    // Beta, chosen, is selected again in the rows the pass makes anew, and its notes show.
    list->setCurrentItem(form->Row(1));
    // The pass replaces the rows, so the check below compares titles rather than the old row
    // pointer.
    RefreshUpdatesAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_NE(list->SelectedRow(), nullptr);
    EXPECT_EQ(list->SelectedRow()->Data()->Title, "Beta");
    // Beta's new row sits below Alpha, so it cannot be Row(0).
    EXPECT_NE(list->SelectedRow(), form->Row(0));
    EXPECT_TRUE(SetupInstallAction(*form)->isEnabled());
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(), testing::HasSubstr("<b>Faster</b> start"));
}

// This is a start-up pass without /showall, so rows without an update are removed once it ends.
TEST_F(ConsoleUpdateTest, AfterTheStartupPassTheFirstProductLeftIsSelected) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "2.0.0.0", "#!/bin/sh\n");
    auto form = makeForm();
    form->show();
    // Only Beta's row is left, both products' rows removed with it: Alpha up to date and the
    // console's own.
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 1; }, 30000));
    // Alpha, selected at the start, was removed with the rows without update.
    ASSERT_EQ(ListView1(*form)->SelectedRow(), form->Row(0));
    EXPECT_EQ(form->Row(0)->Data()->Title, "Beta");
    EXPECT_TRUE(SetupInstallAction(*form)->isEnabled());
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(), testing::HasSubstr("<b>Faster</b> start"));
}

TEST_F(ConsoleUpdateTest, ManyFailedChecksShowTheNoInternetTextOneDoesNot) {
    const std::string closed = "http://127.0.0.1:1/";
    qputenv("ORVELD_UPDATES_ROOT", QByteArray::fromStdString(closed));
    addProduct(1, "Alpha", "1.0.0.0", closed + "a/");
    addProduct(2, "Beta", "1.0.0.0", base + "missing/"); // 404: no usable entry
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(form->Row(r)->text(2), QStringLiteral("Error")) << r;
        EXPECT_EQ(form->Row(r)->ImageIndex(), ciFailed) << r;
    }
    // Three errors: Alpha, Beta and the console's own row.
    EXPECT_EQ(form->ErrorCount, 3);
    EXPECT_EQ(lblDetails(*form)->Caption(), QString::fromLatin1(NoInternet));
    EXPECT_TRUE(dialogs.requests().empty()) << "no message box for a failed check";

    // One product, failing: no such text. (The rows write their records back
    // when the window goes, so the entries are removed after that.)
    form.reset();
    // Deleted only after the form has gone, because the rows write their entries back when the
    // window is destroyed and would otherwise recreate them.
    UserRegistry().deleteKey(CatalogEntryKey(guidN(1)));
    UserRegistry().deleteKey(CatalogEntryKey(guidN(2)));
    // The console's own check, still pointed at the closed port, is now the only row and the only
    // error.
    form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 1);
    EXPECT_EQ(form->ErrorCount, 1);
    // The selected row's own reason instead.
    EXPECT_EQ(lblDetails(*form)->Caption(), QStringLiteral("<b>Error:</b> Connection refused"));
}

// Cancel lands either while the row turning "working" is painted, before any
// transfer (looked in on every event-loop pass), or during the index transfer.
class ConsoleCancelTest : public ConsoleUpdateTest, public ::testing::WithParamInterface<bool> {};

// Names the instances DuringTheTransfer (true) and BeforeTheTransfer (false), which GetParam
// returns to the test.
INSTANTIATE_TEST_SUITE_P(Moment, ConsoleCancelTest, ::testing::Values(false, true), [](const auto& moment) {
    return moment.param ? "DuringTheTransfer" : "BeforeTheTransfer";
});

// Four products plus the console's own row make five; P2's padded index is slowed so that a cancel
// can land during its transfer.
TEST_P(ConsoleCancelTest, CancellingTheStartupPassOnTheSecondOfFiveProducts) {
    const bool duringTransfer = GetParam();
    for (int n = 1; n <= 4; ++n) {
        const std::string title = "P" + std::to_string(n);
        addProduct(n, title, "1.0.0.0");
        publish(title, title, "1.0.0.0", "#!/bin/sh\n", n == 2 ? 40000 : 0);
    }
    server->setFault(QStringLiteral("/P2/P2.xml"), HttpFault::SlowBody, 300);
    // The console's waits and countdown take their time from this clock: the
    // dialog's stay is measured exactly, and time passes at once at the end.
    testsupport::ManualClock testClock(std::chrono::system_clock::now());
    // While useClock lives, the console reads time from testClock, so time moves only when the
    // test advances it.
    ScopedClock useClock(testClock);
    // Milliseconds of the manual steady clock; because it does not run on its own, the difference
    // of two readings is exact.
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(testClock.steady().time_since_epoch())
            .count();
    };
    auto form = makeForm();
    form->show();
    bool cancelled = false, firstUpToDate = false, idleAtOnce = false;
    std::int64_t cancelledAt = -1, dialogGoneAt = -1;
    std::size_t requestsAtCancel = 0;
    // An interval of 0 looks in on every event-loop pass, to cancel before P2's transfer starts;
    // 20 is enough once its request has reached the server.
    Observer look(
        [&] {
            // Cancels once: the check dialog is up, all five rows exist, P2's row is working and,
            // in the transfer case, P2's index has been requested.
            if (!cancelled && form->CheckForm() && form->RowCount() == 5 &&
                form->Row(1)->ImageIndex() == ciWorking &&
                (!duringTransfer || !server->requestsFor(QStringLiteral("/P2/P2.xml")).empty())) {
                cancelled = true;
                firstUpToDate = form->Row(0)->ImageIndex() == ciUpToDate;
                requestsAtCancel = server->requests().size();
                CancelButton(*form->CheckForm())->click();
                // Read straight after the click, before any event is processed, so it shows that
                // the cancel ends the working state synchronously.
                idleAtOnce = !form->IsWorking();
                cancelledAt = elapsed();
            }
            // The first observer pass without the check dialog marks when it closed.
            if (cancelled && dialogGoneAt < 0 && !form->CheckForm())
                dialogGoneAt = elapsed();
        },
        duringTransfer ? 20 : 0);
    ASSERT_TRUE(waitUntil([&] { return dialogGoneAt >= 0; }, 30000));
    EXPECT_TRUE(firstUpToDate);
    EXPECT_TRUE(idleAtOnce) << "the working state ends at once";
    // The dialog stays a second with Cancel disabled, then goes.
    EXPECT_EQ(dialogGoneAt - cancelledAt, 1000);
    EXPECT_EQ(form->RowCount(), 0) << "the failed one and the three not reached are removed too";
    // Only the row being checked when cancelled, P2, counts as an error.
    EXPECT_EQ(form->ErrorCount, 1);
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle) << "the countdown the cancel started is replaced";
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("Install all &Updates"));
    EXPECT_FALSE(Timer2(*form)->isActive());
    EXPECT_TRUE(form->isEnabled());
    // The indexes of the following products were fetched ahead; the cancel
    // stopped every transfer, and nothing was asked for after it.
    EXPECT_EQ(server->requests().size(), requestsAtCancel);
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }, 2000));
    // Past the end of any exit countdown, with the window's running timers ticked:
    // the console stays.
    testClock.advance(std::chrono::seconds(11));
    testsupport::tickRunningTimers(*form);
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(form->isVisible());
}

// With /offline the console lists the products but fetches nothing until asked.
TEST_F(ConsoleUpdateTest, OfflineListsWithoutTransferThenChecksOnRequest) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    auto form = makeForm({QStringLiteral("/offline")});
    // Alpha and the console's own row, both marked offline.
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 2; }, 10000));
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(form->Row(r)->ImageIndex(), ciOffline);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(lblDetails(*form)->Caption(),
              QStringLiteral("To check for online updates while in Offline mode, click the button bellow."));

    // Checking on request fetches each index once, and the rows become up to date.
    RefreshUpdatesAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 2) << "a later pass does not hide";
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(form->Row(r)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha.xml")).size(), 1u);
    EXPECT_EQ(lblDetails(*form)->Caption(), QString()) << "the offline hint goes";
}

// Alpha does have a newer version, yet /update looks only for the console's own update and the
// console's index offers nothing newer.
TEST_F(ConsoleUpdateTest, SelfUpdateStartWithoutAnOwnUpdateEndsUnseen) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n"); // another product's update is not offered
    bool everShown = false;
    auto form = makeForm({QStringLiteral("/update")});
    // Samples visibility throughout, so even a brief showing would be caught.
    Observer watch([&] { everShown = everShown || form->isVisible(); });
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 30000));
    EXPECT_FALSE(everShown);
    EXPECT_EQ(form->CheckForm(), nullptr);
    ASSERT_EQ(form->RowCount(), 1) << "the pass hides as a start-up pass does";
    EXPECT_EQ(form->Row(0)->Data()->Title, "Alpha");
    // The console's own index was requested exactly once.
    EXPECT_EQ(server->requestsFor(QStringLiteral("/console/Quorvanes.xml")).size(), 1u);
}

TEST_F(ConsoleUpdateTest, SelfUpdateStartOffersTheConsolesUpdateAndInstallsIt) {
    const std::string mark = testsupport::testDir() + "/own-setup-ran";
    publish("console", "Quorvanes", "1.1.0.0", marker(mark));
    auto form = makeForm({QStringLiteral("/update")});
    QString caption;
    bool shownWhenAsked = false;
    // The scripted service calls this in place of showing the dialog; the confirmation is
    // accepted, and visibility is recorded at that moment.
    dialogs.onDialog = [&](QDialog& ask) {
        EXPECT_NE(qobject_cast<TAskConfirmationForm*>(&ask), nullptr);
        caption = ask.windowTitle();
        shownWhenAsked = form->isVisible() && ask.isVisible();
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 30000));
    EXPECT_EQ(caption, QStringLiteral("Update Found for Quorvanes"));
    EXPECT_TRUE(shownWhenAsked);
    // The setup's mark, with the console's setup parameters (the file is there
    // before its text).
    EXPECT_TRUE(waitUntil(
        [&] {
            // The mark must exist and hold the RunParams followed by a newline, because echo may
            // not have written yet when the file appears.
            return QFileInfo::exists(QString::fromStdString(mark)) &&
                   testsupport::readFile(mark) == "/SP- /SILENT\n";
        },
        10000));
}

// Alpha's setup is padded and later slowed so that its download and wait can be observed; the
// console's own setup only leaves a mark.
TEST_F(ConsoleUpdateTest, InstallAllInstallsTheOtherProductFirstAndTheConsoleLast) {
    const std::string ownMark = testsupport::testDir() + "/own-setup-ran";
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"), 60000);
    publish("console", "Quorvanes", "1.1.0.0", marker(ownMark));
    auto form = makeForm({QStringLiteral("/showall")});
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 2);
    // Both Alpha and the console's own row have an update.
    EXPECT_EQ(form->UpdateCount, 2);
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->Row(1)->ImageIndex(), ciUpdate);
    ListView1(*form)->setCurrentItem(form->Row(0));
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(), testing::HasSubstr("<b>Faster</b> start"));
    saveScreenshot(*form, "console-updates-found.png");
    // The fault is set after the check pass, so only the setup download is slowed.
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), HttpFault::SlowBody, 60);

    bool downloadShown = false, waitShown = false, ownBeforeAlpha = false;
    QString downloadText, waitText, waitButton;
    Observer watch([&] {
        // Captured once, when Details belong to the download and the progress bar shows bytes
        // received.
        if (!downloadShown && form->Details().Owner() == TDetailsOwner::Download &&
            ProgressBar1(*form)->isVisible() && ProgressBar1(*form)->value() > 0) {
            downloadShown = true;
            downloadText = lblDetails(*form)->Caption();
            saveScreenshot(*form, "console-download.png");
        }
        // Captured once, when the console first waits for a running setup.
        if (!waitShown && form->MainButtonMode() == TMainForm::mmWaiting) {
            waitShown = true;
            waitText = lblDetails(*form)->Caption();
            waitButton = InstallButton(*form)->text();
            saveScreenshot(*form, "console-setup-wait.png");
        }
        // The console's mark appearing while Alpha is not yet up to date would mean the console's
        // setup ran first.
        if (QFileInfo::exists(QString::fromStdString(ownMark)) && form->Row(0)->ImageIndex() != ciUpToDate)
            ownBeforeAlpha = true;
    });
    // Posted to the event loop because the click does not return until Install all is over; the
    // waitUntil below keeps the loop running meanwhile.
    QTimer::singleShot(0, form.get(), [&] { InstallButton(*form)->click(); });
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 60000));

    EXPECT_TRUE(downloadShown);
    EXPECT_EQ(downloadText, QStringLiteral("Downloading Alpha's update 2.0.0.0..."));
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(waitButton, QStringLiteral("&Abort"));
    EXPECT_EQ(waitText,
              QStringLiteral("Executing Alpha's update Setup...<br><br>Please, wait until Setup finishes all "
                             "its operations successfuly or click Abort button to abort the installation "
                             "process."));
    EXPECT_FALSE(ownBeforeAlpha) << "the console's setup runs after the other product is done";
    EXPECT_EQ(form->Row(0)->text(1), QStringLiteral("Alpha 2.0.0.0"));
    EXPECT_EQ(form->Row(0)->text(2), QStringLiteral("None"));
    // The size column is empty once the update is installed.
    EXPECT_EQ(form->Row(0)->text(3), QString()) << "the installed update's size stays behind";
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(form->UpdateCount, 1);
    EXPECT_EQ(catalogVersion(1), "2.0.0.0");
    EXPECT_TRUE(ProgressBar1(*form)->isHidden());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromStdString(ownMark)); }, 10000));
    // The sound recorder heard nothing, since no step failed.
    EXPECT_TRUE(sounds.sounds().empty()) << "nothing failed";
}

// Alpha and Beta each have an update whose setup registers the offered version.
TEST_F(ConsoleUpdateTest, SkipAVersionAndKeepAProductOutOfInstallAllFromTheMenu) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"));
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "1.5.0.0", versionWriter(2, "1.5.0.0"));
    auto form = makeForm({QStringLiteral("/showall")});
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 3);
    ASSERT_EQ(form->UpdateCount, 2);
    // The catalog key of product n, where the choices are stored.
    const auto entry = [](int n) { return CatalogEntryKey(guidN(n)); };
    EXPECT_FALSE(UserRegistry().valueExists(entry(1), "SkipVersion"))
        << "nothing written before the user asks";
    EXPECT_FALSE(UserRegistry().valueExists(entry(2), "Pinned"));

    // Skip Alpha's 2.0.0.0: the row says so, the update no longer counts.
    TProductRow* alpha = form->Row(0);
    ListView1(*form)->setCurrentItem(alpha);
    // Called after changing the selection so that the menu actions reflect the newly selected row.
    form->UpdateActions();
    ASSERT_TRUE(SkipVersion1(*form)->isEnabled());
    // Skipping writes SkipVersion, takes the update out of UpdateCount and changes the action's
    // text to offer it again.
    SkipVersion1(*form)->trigger();
    EXPECT_EQ(UserRegistry().readString(entry(1), "SkipVersion"), "2.0.0.0");
    EXPECT_EQ(alpha->text(2), QStringLiteral("Skipped"));
    EXPECT_EQ(alpha->text(3), QString());
    EXPECT_EQ(alpha->ImageIndex(), ciSkipped);
    EXPECT_EQ(alpha->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("Version skipped"));
    EXPECT_EQ(form->UpdateCount, 1);
    EXPECT_FALSE(SetupInstallAction(*form)->isEnabled());
    EXPECT_EQ(SkipVersion1(*form)->text(), QStringLiteral("Offer This Version Again"));

    // Offered again, and skipped once more.
    SkipVersion1(*form)->trigger();
    EXPECT_FALSE(UserRegistry().valueExists(entry(1), "SkipVersion"));
    EXPECT_EQ(alpha->text(2), QStringLiteral("2.0.0.0"));
    EXPECT_EQ(alpha->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->UpdateCount, 2);
    EXPECT_EQ(SkipVersion1(*form)->text(), QStringLiteral("S&kip This Version"));
    SkipVersion1(*form)->trigger();

    // Keep Beta out of Install all: the pin mark beside its title, its update still shown.
    TProductRow* beta = form->Row(1);
    ListView1(*form)->setCurrentItem(beta);
    form->UpdateActions();
    EXPECT_FALSE(KeepOut1(*form)->isChecked());
    // Pinned is written as 1; Beta's title column gets a mark icon, while its update stays shown
    // but no longer counts.
    KeepOut1(*form)->trigger();
    EXPECT_EQ(UserRegistry().readDword(entry(2), "Pinned"), 1u);
    EXPECT_TRUE(KeepOut1(*form)->isChecked());
    EXPECT_FALSE(beta->icon(1).isNull());
    EXPECT_TRUE(alpha->icon(1).isNull());
    EXPECT_EQ(beta->text(2), QStringLiteral("1.5.0.0"));
    EXPECT_EQ(beta->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->UpdateCount, 1);
    saveScreenshot(*form, "console-skipped-and-pinned.png");

    // A new check keeps both choices, read from the catalog.
    RefreshButton(*form)->click();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 3; }, 30000));
    alpha = form->Row(0);
    beta = form->Row(1);
    EXPECT_EQ(alpha->text(2), QStringLiteral("Skipped"));
    EXPECT_EQ(beta->ImageIndex(), ciUpdate);
    EXPECT_FALSE(beta->icon(1).isNull());
    EXPECT_EQ(form->UpdateCount, 1);

    // Install all passes both by and says which product it kept out.
    ListView1(*form)->setCurrentItem(form->Row(2));
    InstallButton(*form)->click();
    ASSERT_TRUE(waitUntil([&] { return !form->IsWorking(); }, 30000));
    // Neither setup was downloaded: Alpha's version is skipped and Beta is kept out.
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).empty());
    EXPECT_EQ(catalogVersion(2), "1.0.0.0");
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(),
                testing::HasSubstr("Kept out of Install all: Beta."));

    // Installed alone, the pinned product is installed.
    ListView1(*form)->setCurrentItem(beta);
    form->UpdateActions();
    ASSERT_TRUE(SetupInstallAction(*form)->isEnabled());
    SetupInstallAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !form->IsWorking() && beta->ImageIndex() == ciUpToDate; }, 30000));
    EXPECT_EQ(catalogVersion(2), "1.5.0.0");
    EXPECT_EQ(form->UpdateCount, 0);

    // Taken back: written as 0, no mark.
    KeepOut1(*form)->trigger();
    EXPECT_EQ(UserRegistry().readDword(entry(2), "Pinned"), 0u);
    EXPECT_TRUE(beta->icon(1).isNull());
}

// The skip is written to the catalog before the form exists, so the start-up pass already reads
// it.
TEST_F(ConsoleUpdateTest, AStartupPassKeepsASkippedRowInSightAndCountsDownAsWithoutUpdates) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n");
    UserRegistry().writeString(CatalogEntryKey(guidN(1)), "SkipVersion", "2.0.0.0");
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "1.0.0.0", "#!/bin/sh\n");
    auto form = makeForm();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->RowCount(), 1) << "the up-to-date products go, the skipped one stays";
    EXPECT_EQ(form->Row(0)->text(1), QStringLiteral("Alpha 1.0.0.0"));
    EXPECT_EQ(form->Row(0)->text(2), QStringLiteral("Skipped"));
    EXPECT_EQ(form->UpdateCount, 0);
    // No update is counted, so the exit countdown starts as it would with nothing newer.
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmExit);
}

// The check pass runs first, so Alpha's row shows an update before the install starts.
TEST_F(ConsoleUpdateTest, CancelBeforeTheDownloadInstallsNothing) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"));
    auto form = makeForm({QStringLiteral("/showall")});
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    // Looked in on every event-loop pass: the Cancel lands while the row turning
    // "working" is painted, before the component starts.
    bool cancelled = false;
    Observer look(
        [&] {
            // The same InstallButton clicked while the row is working acts as the cancel.
            if (!cancelled && form->Row(0)->ImageIndex() == ciWorking) {
                cancelled = true;
                InstallButton(*form)->click();
            }
        },
        0);
    // Install all returns once both of its passes are over.
    bool passesOver = false;
    // This click returns only when Install all is over, so passesOver marks its return.
    QTimer::singleShot(0, form.get(), [&] {
        InstallButton(*form)->click();
        passesOver = true;
    });
    ASSERT_TRUE(waitUntil([&] { return cancelled && passesOver && !form->IsWorking(); }, 30000));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
    // Cancelled before any transfer: the setup was never requested, nothing is counted as an error
    // and the update stays.
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate) << "the update stays available";
    EXPECT_EQ(catalogVersion(1), "1.0.0.0");
    EXPECT_EQ(form->ErrorCount, 0);
}

// The setup is padded to 64 KiB and slowed after the check, so the signal can arrive with a
// partial download on disk.
TEST_F(ConsoleUpdateTest, ATerminationSignalMidDownloadEndsTheConsoleAndLeavesNothingBehind) {
    const std::string ran = testsupport::testDir() + "/setup-ran";
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", marker(ran), 64 * 1024);
    auto form = makeForm({QStringLiteral("/showall")});
    // Kept for the rest of the test; its ExitCode is read at the end.
    const auto exitSignals = form->EndOnExitSignals();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), HttpFault::SlowBody, 200);
    const std::string downloads = testsupport::testDir() + "/cache/orveld/downloads";
    // Lists what a download leaves: regular files other than .lock files, and any entry whose name
    // starts with "run-".
    const auto partials = [&] {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(downloads, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if ((it->is_regular_file() && it->path().extension() != ".lock") ||
                it->path().filename().string().starts_with("run-"))
                files.push_back(it->path().string());
        return files;
    };
    bool signalled = false;
    // Signals once, when progress shows bytes received and a partial file exists.
    Observer watch([&] {
        if (!signalled && ProgressBar1(*form)->isVisible() && ProgressBar1(*form)->value() > 0 &&
            !partials().empty()) {
            signalled = true;
            ::kill(::getpid(), SIGTERM);
        }
    });
    QTimer::singleShot(0, form.get(), [&] { InstallButton(*form)->click(); });
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 60000));
    EXPECT_TRUE(signalled);
    // 128 + SIGTERM, which with SIGTERM 15 gives 143.
    EXPECT_EQ(exitSignals->ExitCode(0), 128 + SIGTERM);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(partials(), std::vector<std::string>{}) << "the partial download and its run folder are gone";
    EXPECT_EQ(catalogVersion(1), "1.0.0.0");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ran))) << "a partial setup never starts";
}

// Alpha's setup never writes a Version, so the console waits on it; Beta's setup registers
// 1.2.0.0.
TEST_F(ConsoleUpdateTest, AbortingASetupWaitKeepsTheUpdateAndGoesOn) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n"); // a setup that never registers anything
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "1.2.0.0", versionWriter(2, "1.2.0.0"));
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->UpdateCount, 2);
    bool aborted = false;
    Observer watch([&] {
        // Aborts once, during the wait for Alpha's setup; InstallButton is the Abort button in
        // that mode.
        if (!aborted && form->MainButtonMode() == TMainForm::mmWaiting && form->Installing &&
            form->Installing->Title == "Alpha") {
            aborted = true;
            InstallButton(*form)->click();
        }
    });
    // Posted because the action runs the whole Install all before returning.
    QTimer::singleShot(0, form.get(), [&] { InstallUpdatesAction(*form)->trigger(); });
    ASSERT_TRUE(waitUntil(
        [&] { return aborted && passEnded(*form) && form->MainButtonMode() == TMainForm::mmIdle; }, 60000));
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate) << "aborted: still available";
    EXPECT_EQ(form->Row(1)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(form->Row(1)->text(1), QStringLiteral("Beta 1.2.0.0"));
    EXPECT_EQ(form->UpdateCount, 1);
    EXPECT_TRUE(InstallUpdatesAction(*form)->isEnabled()) << "one update is left";
    // The setup's text is gone; Alpha, selected from the start, shows its notes again.
    ASSERT_EQ(ListView1(*form)->SelectedRow(), form->Row(0));
    // Details show Alpha's notes again, converted from Windows-1252 as stored.
    EXPECT_EQ(lblDetails(*form)->Caption(), fromAnsi(form->Row(0)->Data()->ReleaseNotes));
    EXPECT_FALSE(form->Row(0)->Data()->ReleaseNotes.empty());
    EXPECT_EQ(terminated, 0);
}

// Alpha's setup never registers a version, so the wait lasts until the form is closed.
TEST_F(ConsoleUpdateTest, ClosingDuringASetupWaitClosesAtOnce) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n");
    auto form = makeForm({QStringLiteral("/showall")});
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ListView1(*form)->setCurrentItem(form->Row(0));
    qint64 closedAt = -1;
    Observer watch([&] {
        // Closes once, at the first observer pass that sees the wait.
        if (closedAt < 0 && form->MainButtonMode() == TMainForm::mmWaiting) {
            closedAt = clock.elapsed();
            form->close();
        }
    });
    QTimer::singleShot(0, form.get(), [&] { SetupInstallAction(*form)->trigger(); });
    ASSERT_TRUE(waitUntil([&] { return closedAt >= 0 && !form->IsWorking(); }, 30000));
    // The close ended the wait within two seconds.
    EXPECT_LT(clock.elapsed() - closedAt, 2000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->Installing, nullptr);
}

TEST_F(ConsoleUpdateTest, EachProductTakesItsOwnEntryAndAPortableUpdateReplacesTheProduct) {
    // Alpha is installed (an uninstaller beside it): its setup. Beta is a
    // portable copy: its new executable replaces the old one in place.
    const std::string apps = testsupport::testDir() + "/apps";
    // Alpha has an uninstaller beside its program and Beta does not; the test expects a setup for
    // Alpha and the portable file for Beta.
    QDir().mkpath(QString::fromStdString(apps + "/alpha"));
    QDir().mkpath(QString::fromStdString(apps + "/beta"));
    testsupport::writeFile(apps + "/alpha/alpha", "old alpha");
    testsupport::writeFile(apps + "/alpha/unins000.exe", "");
    testsupport::writeFile(apps + "/beta/beta", "old beta");
    // Beta's program is made executable, and the replacement must be executable too.
    QFile::setPermissions(QString::fromStdString(apps + "/beta/beta"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string ran = testsupport::testDir() + "/beta-ran";
    const std::string newBeta = "#!/bin/sh\necho ran > '" + ran + "'\n";
    // The same loop serves both products: entry, program path, index and a portable file whose
    // content is newBeta.
    for (const auto& [n, title, setup] : {std::tuple{1, std::string("Alpha"), versionWriter(1, "2.0.0.0")},
                                          std::tuple{2, std::string("Beta"), std::string("#!/bin/sh\n")}}) {
        addProduct(n, title, "1.0.0.0");
        // The default value now points at the program under apps, such as apps/alpha/alpha, which
        // decides how the product is updated.
        UserRegistry().writeString(CatalogEntryKey(guidN(n)), "",
                                   apps + "/" + QString::fromStdString(title).toLower().toStdString() + "/" +
                                       QString::fromStdString(title).toLower().toStdString());
        publish(title, title, "2.0.0.0", setup);
        // Written into both folders; the request counts below show that only Beta's copy is
        // fetched.
        testsupport::writeFile(www + "/" + title + "/portable", newBeta);
        std::string index = testsupport::readFile(www + "/" + title + "/" + title + ".xml");
        const std::string portable = "    <portable file=\"portable\" version=\"2.0.0.0\" />\r\n";
        // The portable element goes just before the notes element, inside the update element.
        index.insert(index.find("    <notes"), portable);
        testsupport::writeFile(www + "/" + title + "/" + title + ".xml", index);
    }
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->UpdateCount, 2);
    bool betaWaited = false;
    Observer watch([&] {
        // Notes whether the console ever waits while Beta is the product being installed.
        if (form->Installing && form->Installing->Title == "Beta")
            betaWaited = betaWaited || form->MainButtonMode() == TMainForm::mmWaiting;
    });
    QTimer::singleShot(0, form.get(), [&] { InstallUpdatesAction(*form)->trigger(); });
    // Beta's version is recorded at the end of its install, the pass's last.
    ASSERT_TRUE(waitUntil(
        [&] {
            return catalogVersion(2) == "2.0.0.0" && passEnded(*form) &&
                   form->MainButtonMode() == TMainForm::mmIdle;
        },
        60000));
    // The replaced program is the install: its version is recorded, nothing waits for it.
    EXPECT_FALSE(betaWaited);
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(form->Row(1)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(form->Row(1)->text(1), QStringLiteral("Beta 2.0.0.0"));
    EXPECT_EQ(catalogVersion(2), "2.0.0.0");
    EXPECT_EQ(form->UpdateCount, 0);
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size(), 1u);
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/portable")).empty());
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Beta/portable")).size(), 1u);
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).empty());
    EXPECT_EQ(testsupport::readFile(apps + "/beta/beta"), newBeta);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(apps + "/beta/beta")).isExecutable());
    // Alpha's program is untouched; its setup only writes the Version.
    EXPECT_EQ(testsupport::readFile(apps + "/alpha/alpha"), "old alpha") << "a setup replaces nothing itself";
    // Beta's folder holds only the replaced program.
    EXPECT_EQ(QDir(QString::fromStdString(apps + "/beta")).entryList(QDir::Files).size(), 1)
        << "no file left over";
    // A started program would be a process of its own, which no clock of ours
    // stands in for: only real time can show that it did not run.
    QTest::qWait(1000);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ran))) << "the product is not started";
}

// While another install of a product runs (a quorvtool upgrade), the console
// starts nothing for it.
TEST_F(ConsoleUpdateTest, AProductBeingUpdatedElsewhereIsNotInstalled) {
    // The check pass shows Alpha's update before the lock is taken.
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"));
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    // The test holds Alpha's product lock itself, as another install would.
    const auto held = ProductLock::TryLock(guidN(1));
    ASSERT_TRUE(held);
    ListView1(*form)->setCurrentItem(form->Row(0));
    SetupInstallAction(*form)->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return passEnded(*form) && form->MainButtonMode() == TMainForm::mmIdle; }, 30000));
    // The row fails with the reason in its status text and in that column's tooltip, and the setup
    // is never fetched.
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciFailed);
    EXPECT_EQ(form->Row(0)->text(2), QStringLiteral("Alpha is already being updated"));
    EXPECT_EQ(form->Row(0)->toolTip(2), QStringLiteral("Alpha is already being updated"));
    saveScreenshot(*form, "console-already-being-updated.png");
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
    EXPECT_EQ(catalogVersion(1), "1.0.0.0");
}

TEST_F(ConsoleUpdateTest, SingleCheckAndAFailedInstall) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "1.0.0.0", "#!/bin/sh\n");
    // Offline, so the first listing fetches nothing and no update is known yet.
    auto form = makeForm({QStringLiteral("/offline")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 2; }, 10000));
    ListView1(*form)->setCurrentItem(form->Row(0));
    EXPECT_FALSE(SetupInstallAction(*form)->isEnabled()) << "no update known";
    // A newer index is published after the listing; only the check below fetches it.
    publish("Alpha", "Alpha", "1.5.0.0", "#!/bin/sh\n");
    SetupCheckAction(*form)->trigger();
    // The mode is checking right after the trigger, before any event runs.
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmChecking);
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    EXPECT_EQ(form->Row(0)->text(2), QStringLiteral("1.5.0.0"));
    EXPECT_EQ(form->Row(1)->ImageIndex(), ciOffline) << "only the selected row";
    EXPECT_EQ(lblDetails(*form)->Caption().left(13), QStringLiteral("<b>Faster</b>")) << "its notes show";

    // The setup is gone from the server: the install fails with the error sound.
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), HttpFault::NotFound);
    SetupInstallAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciFailed);
    // The error sound played exactly once and no message box was asked for.
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Error});
    EXPECT_EQ(form->ErrorCount, 1);
    EXPECT_TRUE(dialogs.requests().empty());
}

// A download cut off is kept; the next install goes on from there and says so.
TEST_F(ConsoleUpdateTest, AnInstallAfterACutOffDownloadResumesAndSaysWhere) {
    // The setup is padded by 200000 bytes and its sha256 is part of the index, so the resumed file
    // can be verified.
    addProduct(1, "Alpha", "1.0.0.0");
    const std::string setup = versionWriter(1, "2.0.0.0") + "# " + std::string(200000, 'x') + "\n";
    testsupport::writeFile(www + "/Alpha/Alpha-setup.sh", setup);
    testsupport::writeFile(www + "/Alpha/Alpha.xml",
                           "<Quorvanes><update version=\"1.0\"><setup file=\"Alpha-setup.sh\" "
                           "version=\"2.0.0.0\" size=\"" +
                               std::to_string(setup.size()) + "\" sha256=\"" +
                               sha256Hex(setup) + "\" /><notes>New.</notes></update></Quorvanes>");
    auto form = makeForm({QStringLiteral("/offline")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() == 2; }, 10000));
    ListView1(*form)->setCurrentItem(form->Row(0));
    // Checks the selected row and installs it; the ASSERTs return only from this lambda.
    const auto checkAndInstall = [&] {
        SetupCheckAction(*form)->trigger();
        ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
        ASSERT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
        SetupInstallAction(*form)->trigger();
        ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    };
    const QString setupPath = QStringLiteral("/Alpha/Alpha-setup.sh");
    // The transfer is cut off; the test expects 60 percent of the file to be kept.
    server->setFault(setupPath, HttpFault::CutAt, 60);
    checkAndInstall();
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciFailed);
    server->clearFaults();
    // The rest then takes most of a second, so the observer sees the resuming text.
    server->setRate(100000); // the rest takes most of a second

    QString downloadText;
    Observer watch([&] {
        if (downloadText.isEmpty() && form->Details().Owner() == TDetailsOwner::Download) {
            downloadText = lblDetails(*form)->Caption();
            saveScreenshot(*form, "console-resuming.png");
        }
    });
    // Requests before the second install, so exactly one more is expected.
    const std::size_t asked = server->requestsFor(setupPath).size();
    checkAndInstall();
    // Sixty percent of the setup: a 200100-byte file would keep 120060 bytes and show "resuming at
    // 60 %".
    const std::uint64_t kept = setup.size() * 60 / 100;
    EXPECT_EQ(downloadText, QStringLiteral("Downloading Alpha's update 2.0.0.0, resuming at %1 %...")
                                .arg(kept * 100 / setup.size()));
    const auto requests = server->requestsFor(setupPath);
    ASSERT_EQ(requests.size(), asked + 1);
    // The second request asks only for the bytes after those kept.
    EXPECT_EQ(requests.back().header("Range").toStdString(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciUpToDate);
    EXPECT_EQ(catalogVersion(1), "2.0.0.0");
}

TEST_F(ConsoleUpdateTest, AnErrorEscapingAnInstallFailsTheRowAndCountsOnce) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"));
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    ASSERT_EQ(form->Row(0)->ImageIndex(), ciUpdate);
    ASSERT_EQ(form->ErrorCount, 0);
    // The download fails, and the failure escapes the component through a
    // handler that throws.
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), HttpFault::NotFound);
    auto* component = form->findChild<TMyWebUpdate*>();
    ASSERT_NE(component, nullptr);
    // The component's error handler is replaced by one that throws; the row must still end failed,
    // counted once.
    component->OnErrorOccured = [](QObject*, const std::string& message) {
        throw std::runtime_error("escaped: " + message);
    };
    ListView1(*form)->setCurrentItem(form->Row(0));
    SetupInstallAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    EXPECT_EQ(form->Row(0)->ImageIndex(), ciFailed);
    EXPECT_EQ(form->ErrorCount, 1);
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Error});
    // Nothing is left marked as installing after the escaped error.
    EXPECT_EQ(form->Installing, nullptr);
    EXPECT_EQ(catalogVersion(1), "1.0.0.0");
    EXPECT_TRUE(dialogs.requests().empty());
}

TEST_F(ConsoleUpdateTest, AWriteBackThatFailsAfterAGoodCheckCountsOnlyAsAnError) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", versionWriter(1, "2.0.0.0"));
    // Store waits give up after 300 ms while the lock is held; the guard restores 10000 when the
    // test ends.
    UserRegistry::setDefaultBusyTimeoutMs(300);
    const auto restore = qScopeGuard([] { UserRegistry::setDefaultBusyTimeoutMs(10000); });
    // Another process holds the store's write lock through the whole pass.
    testsupport::StoreWriteLock lock(testsupport::registryPath());
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form) && form->RowCount() > 0; }, 30000));
    // Counts the failed and update icons that the rows show, to compare with the form's counters.
    int failed = 0, updates = 0;
    TProductRow* alpha = nullptr;
    for (int i = 0; i < form->RowCount(); ++i) {
        failed += form->Row(i)->ImageIndex() == ciFailed;
        updates += form->Row(i)->ImageIndex() == ciUpdate;
        if (form->Row(i)->Data()->Title == "Alpha")
            alpha = form->Row(i);
    }
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->text(2), QStringLiteral("Error"));
    EXPECT_EQ(alpha->ImageIndex(), ciFailed);
    EXPECT_EQ(alpha->Data()->NewVersion, "");
    // Every row counted once, as it shows.
    EXPECT_EQ(form->UpdateCount, updates);
    EXPECT_EQ(form->ErrorCount, failed);
    EXPECT_EQ(form->UpdateCount, 0);
    EXPECT_FALSE(InstallUpdatesAction(*form)->isEnabled());
}

} // namespace

// A row that failed keeps its reason: Details, the status's tooltip and its
// accessible description say it, for a failed check and for a failed install.
TEST_F(ConsoleUpdateTest, AFailedRowSaysWhy) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n");
    addProduct(2, "Beta", "1.0.0.0");
    publish("Beta", "Beta", "2.0.0.0", versionWriter(2, "1.5.0.0"));
    server->setFault(QStringLiteral("/Alpha/Alpha.xml"), HttpFault::ServerError);
    auto form = makeForm({QStringLiteral("/showall")});
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    TProductRow* alpha = form->Row(0);
    ASSERT_EQ(alpha->ImageIndex(), ciFailed);
    const QString why = QStringLiteral("HTTP/1.1 500 Internal Server Error");
    // The status line of the failed response appears in the row's tooltip, its accessible
    // description and Details.
    EXPECT_THAT(alpha->toolTip(0).toStdString(), testing::HasSubstr(why.toStdString()));
    EXPECT_THAT(alpha->data(0, Qt::AccessibleDescriptionRole).toString().toStdString(),
                testing::HasSubstr(why.toStdString()));
    ListView1(*form)->setCurrentItem(alpha);
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(), testing::HasSubstr(why.toStdString()));

    // Beta's setup registers less than it was offered: failed, and why.
    ListView1(*form)->setCurrentItem(form->Row(1));
    SetupInstallAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    EXPECT_EQ(form->Row(1)->ImageIndex(), ciFailed);
    EXPECT_EQ(form->Row(1)->Failure(),
              QStringLiteral("Beta: the setup registered 1.5.0.0, not the offered 2.0.0.0"));
    // Selecting another row and then Beta again makes Details show Beta's row afresh.
    ListView1(*form)->setCurrentItem(alpha);
    ListView1(*form)->setCurrentItem(form->Row(1));
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(), testing::HasSubstr("not the offered 2.0.0.0"));
    saveScreenshot(*form, "console-failed-row.png");

    // A check that goes through again clears the reason.
    server->clearFaults();
    ListView1(*form)->setCurrentItem(alpha);
    SetupCheckAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    EXPECT_EQ(alpha->ImageIndex(), ciUpdate);
    EXPECT_TRUE(alpha->Failure().isEmpty());
    EXPECT_TRUE(alpha->toolTip(0).isEmpty());
}

namespace {

// Gives the user's store a machine key whose number for `version` of product
// `n` lies in [low, high), found among keys made from a counter.
void useRolloutKey(int n, const std::string& version, std::uint32_t low, std::uint32_t high) {
    // Tries keys whose first two bytes hold the counter's low sixteen bits, the rest staying zero,
    // until the bucket for this product and version lies in [low, high); that key is written as
    // the machine's rollout key.
    for (unsigned k = 0; k < 100000; ++k) {
        RolloutKey key{};
        key[0] = static_cast<std::uint8_t>(k);
        key[1] = static_cast<std::uint8_t>(k >> 8);
        // The bucket depends on the key, the product's GUID and the version.
        const std::uint32_t b = RolloutBucket(key, guidN(n), version);
        if (b >= low && b < high) {
            UserRegistry().writeBinary(RolloutKeyPath, RolloutKeyValue,
                                       std::string(reinterpret_cast<const char*>(key.data()), key.size()));
            return;
        }
    }
    FAIL() << "no key";
}

// The start-up pass runs by itself: a staged release this machine is not in
// yet is held back, and the Details say so. Checked alone from the menu, it is
// offered as staged and can be installed. Advanced Mode moves a product to the
// beta channel, whose index the next check reads too.
TEST_F(ConsoleUpdateTest, AStagedReleaseWaitsForTheStartupPassAndShowsToACheckOfItsOwn) {
    addProduct(1, "Alpha", "1.0.0.0");
    publish("Alpha", "Alpha", "2.0.0.0", "#!/bin/sh\n");
    const std::string index = www + "/Alpha/Alpha.xml";
    std::string text = testsupport::readFile(index);
    // The first closing `" />` in the index ends the setup element, so the rollout attribute is
    // added there.
    text.replace(text.find("\" />"), 4, "\" rollout=\"10\" />");
    testsupport::writeFile(index, text);
    // A bucket from 10 upward is one the test expects the rollout of 10 to hold back.
    useRolloutKey(1, "2.0.0.0", 10, 100);

    // /advanced lets the test show and use the beta channel action below.
    auto form = makeForm({QStringLiteral("/showall"), QStringLiteral("/advanced")});
    form->show();
    ASSERT_TRUE(waitUntil([&] { return passEnded(*form); }, 30000));
    TProductRow* alpha = form->Row(0);
    EXPECT_EQ(alpha->ImageIndex(), ciUpToDate);
    EXPECT_EQ(form->UpdateCount, 0);
    ListView1(*form)->setCurrentItem(alpha);
    EXPECT_EQ(lblDetails(*form)->Caption(),
              QStringLiteral("Version 2.0.0.0 is held back by a staged rollout (10 %)."));

    // A check of this one product offers the staged version, which can now be installed.
    SetupCheckAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !form->IsWorking(); }, 30000));
    EXPECT_EQ(alpha->ImageIndex(), ciUpdate);
    EXPECT_EQ(alpha->text(2), QStringLiteral("2.0.0.0"));
    form->UpdateActions();
    EXPECT_TRUE(SetupInstallAction(*form)->isEnabled());
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(),
                testing::StartsWith("<b>Staged:</b> not yet offered to everyone (10 %).<br>"));

    // The beta channel, an Advanced Mode choice.
    form->ViewAdvanced1Click();
    EXPECT_TRUE(BetaChannel1(*form)->isVisible());
    EXPECT_FALSE(BetaChannel1(*form)->isChecked());
    BetaChannel1(*form)->trigger();
    EXPECT_EQ(UserRegistry().readString(CatalogEntryKey(guidN(1)), "Channel"), "beta");
    EXPECT_TRUE(BetaChannel1(*form)->isChecked());
    // With the beta channel chosen, the next check also reads Alpha/Alpha-beta.xml, which offers
    // 3.0.0.0.
    publish("Alpha", "Alpha-beta", "3.0.0.0", "#!/bin/sh\n");
    SetupCheckAction(*form)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !form->IsWorking(); }, 30000));
    EXPECT_EQ(alpha->text(2), QStringLiteral("3.0.0.0"));
    // Leaving the channel removes the Channel value rather than writing another one.
    BetaChannel1(*form)->trigger();
    EXPECT_FALSE(UserRegistry().valueExists(CatalogEntryKey(guidN(1)), "Channel"));
    // Outside Advanced Mode the choice is not offered.
    form->ViewAdvanced1Click();
    EXPECT_FALSE(BetaChannel1(*form)->isVisible());
}

} // namespace
