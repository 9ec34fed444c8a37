// scripts/run's demonstration, headless: the sandbox (its own store, the sample
// application 1.0 installed, an update site on 127.0.0.1 offering 1.1), then the
// console checking the catalog and installing the sample's update.

#include "DialogService.h"
#include "FileVersionInfo.h"
#include "GlobalCatalog.h"
#include "InstallWebUpdate.h"
#include "LinkLabel.h"
#include "ManagerDlg.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include "ConsoleTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>

using namespace orveld;
using consoletest::Observer;
using consoletest::saveScreenshot;
using testsupport::waitUntil;
using namespace consoletest::controls;

namespace {

const std::string SampleGUID = "{5E2A7C14-93B0-4F6D-A1C8-0D3E6B9F2741}";

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application name and an English (US) locale are set before any other code runs.
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanes"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The sample builds stay in the build tree between runs, so only the first run compiles.
        demo = ORVELD_BUILD_DIR "/demo-test";
        // Builds the sandbox with make-sandbox.sh. A non-zero exit fails the test and prints the
        // script's output.
        const auto made = testsupport::runProcess(
            {ORVELD_SOURCE_DIR "/examples/demo/make-sandbox.sh", ORVELD_BUILD_DIR, demo});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        // The sandbox's variables, as scripts/run gives them to the console.
        QFile env(QString::fromStdString(demo + "/sandbox/env"));
        ASSERT_TRUE(env.open(QIODevice::ReadOnly));
        // Only lines shaped like export NAME='value' are used; a blank line, any other line or a
        // value with a single quote in it is skipped.
        const QRegularExpression line(QStringLiteral("^export (\\w+)='([^']*)'$"));
        for (const QByteArray& text : env.readAll().split('\n')) {
            const auto m = line.match(QString::fromUtf8(text));
            if (m.hasMatch())
                qputenv(m.captured(1).toUtf8().constData(), m.captured(2).toUtf8());
        }
    }

    void TearDown() override {
        // A missing pid file, or contents that don't read as a positive number (toInt gives 0),
        // leave nothing to kill.
        QFile pid(QString::fromStdString(demo + "/sandbox/server.pid"));
        if (pid.open(QIODevice::ReadOnly))
            if (const int id = pid.readAll().trimmed().toInt(); id > 0)
                ::kill(id, SIGTERM); // the site, and with it the store's keeper connection
    }

    // A check pass counts as over only when all three hold at once: the timer is stopped, the form
    // isn't working and CheckForm returns false.
    static bool passEnded(TMainForm& form) {
        return !Timer1(form)->isActive() && !form.IsWorking() && !form.CheckForm();
    }

    SoundRecorder sounds;
    ScriptedDialogService dialogs;
    std::string demo;
};

TEST_F(DemoTest, TheConsoleFindsAndInstallsTheSamplesUpdate) {
    UserRegistry store;
    ASSERT_EQ(store.readString(CatalogEntryKey(SampleGUID), "Version"), "1.0.0.0");

    TMainForm form({QStringLiteral("/showall")});
    int terminated = 0;
    // The terminate calls are counted so the end of the test can require that installing the
    // sample never ended the console.
    form.OnTerminate = [&] { ++terminated; };
    form.show();
    // Waits up to 60 seconds for the first catalog pass to finish.
    ASSERT_TRUE(waitUntil([&] { return passEnded(form); }, 60000));

    // The sample, Qivlog and the console; only the sample has something newer.
    ASSERT_EQ(form.RowCount(), 3);
    TProductRow* sample = nullptr;
    QStringList others;
    // Each row other than the sample is kept as its first and second columns joined, so a failing
    // check below names the row that offered an update.
    for (int r = 0; r < form.RowCount(); ++r) {
        if (form.Row(r)->Data()->Title == "Orveld Sample")
            sample = form.Row(r);
        else
            others << form.Row(r)->text(1) + QStringLiteral(": ") + form.Row(r)->text(2);
    }
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->text(2), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(sample->ImageIndex(), ciUpdate);
    EXPECT_EQ(form.UpdateCount, 1);
    ASSERT_EQ(others.size(), 2);
    for (const QString& other : others)
        EXPECT_TRUE(other.endsWith(QStringLiteral(": None"))) << other.toStdString();
    // Selecting the row fills the details label, whose caption is checked next.
    ListView1(form)->setCurrentItem(sample);
    EXPECT_THAT(lblDetails(form)->Caption().toStdString(), testing::HasSubstr("<b>Orveld Sample 1.1</b>"));
    saveScreenshot(form, "demo-1-updates-found.png");

    bool waitSeen = false;
    // Takes one screenshot the first time the main button is seen waiting; waitSeen also makes the
    // wait below require that this state really happened.
    Observer watch([&] {
        if (!waitSeen && form.MainButtonMode() == TMainForm::mmWaiting) {
            waitSeen = true;
            saveScreenshot(form, "demo-3-setup-wait.png");
        }
    });
    // The trigger is queued on the event loop instead of being called directly, so the install
    // starts while waitUntil below is already processing events and the observer can catch the
    // waiting state.
    QTimer::singleShot(0, &form, [&] { InstallUpdatesAction(form)->trigger(); });
    ASSERT_TRUE(waitUntil(
        [&] {
            return waitSeen && passEnded(form) && form.MainButtonMode() != TMainForm::mmWaiting &&
                   store.readString(CatalogEntryKey(SampleGUID), "Version") == "1.1.0.0";
        },
        120000));
    // A further wait of up to 30 seconds, so the screenshot shows the form after all work has
    // stopped.
    ASSERT_TRUE(waitUntil([&] { return !form.IsWorking(); }, 30000));
    saveScreenshot(form, "demo-4-updated.png");

    EXPECT_EQ(store.readString(CatalogEntryKey(SampleGUID), "Version"), "1.1.0.0");
    EXPECT_EQ(sample->text(2), QStringLiteral("None"));
    EXPECT_EQ(sample->text(1), QStringLiteral("Orveld Sample 1.1.0.0"));
    EXPECT_EQ(form.UpdateCount, 0);
    for (int r = 0; r < form.RowCount(); ++r)
        EXPECT_EQ(form.Row(r)->text(2), QStringLiteral("None")) << form.Row(r)->text(1).toStdString();
    // The installed program is the new one.
    EXPECT_EQ(GetVersionInfoString(demo + "/sandbox/apps/OrveldSample/orveld-sample", "FileVersion"),
              "1.1.0.0");
    EXPECT_EQ(terminated, 0) << "only the console's own update ends the console";
    EXPECT_TRUE(sounds.sounds().empty()) << "nothing failed";
}

} // namespace
