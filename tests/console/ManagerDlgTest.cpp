/*
 * Drives the console main window (TMainForm) and its dialogs under GoogleTest and QtTest, checking
 * what a user sees and what ends up in the user registry store. Most tests write catalog entries
 * into the store, build a form from a list of switches, and wait for the start-up timer to list
 * the rows. They then check row texts, column widths, which actions are enabled, Details panel
 * captions, the exit countdown and the records written back when rows go away. Before each test
 * the ConsoleTest fixture sets the application name, a US English locale and an updates root on a
 * closed port. It also holds a sound recorder and a scripted dialog service whose recorded message
 * boxes, opened URLs and dialog callbacks the tests inspect. The last process tests run the built
 * console itself to check the help it prints.
 */
#include "ManagerDlg.h"
#include "AboutDlg.h"
#include "CheckDlg.h"
#include "ConsoleHelp.h"
#include "ConsoleImages.h"
#include "DetailsPanel.h"
#include "DialogService.h"
#include "HelpViewer.h"
#include "IndexDlg.h"
#include "IndexFile.h"
#include "LinkLabel.h"
#include "MyWebUpdate.h"
#include "ProductUpdate.h"
#include "Sha256.h"
#include "Sound.h"

#include "ConsoleTestSupport.h"

#include "TestClock.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstring>

using namespace orveld;
using consoletest::saveScreenshot;
using consoletest::saveScreenshotOver;
using testsupport::waitUntil;
using namespace consoletest::controls;

namespace {

// Catalog keys filled by writeThreeEntries; in the listing B's row is expected at index 0, C's at
// index 1 and the console's own entry after them.
const std::string GuidA = "{1A000000-0000-4000-8000-000000000001}"; // Title as REG_DWORD: left out
const std::string GuidB = "{2B000000-0000-4000-8000-000000000002}"; // no WebIndex
const std::string GuidC = "{3C000000-0000-4000-8000-000000000003}"; // LastCheck 0

// Copies the double's eight bytes in host byte order, the REG_BINARY form that readDate turns back
// into the same day count; dateBytes(0) gives eight zero bytes, which the list shows as an empty
// date.
std::string dateBytes(double d) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &d, 8);
    return out;
}

// Writes the values in the given order under the catalog key of guid, through the caller's open
// registry.
void writeEntry(UserRegistry& reg, const std::string& guid, const std::vector<RegValue>& values) {
    for (const auto& v : values)
        reg.writeValue(CatalogEntryKey(guid), v);
}

// Builds the four little-endian bytes of a REG_DWORD: dword(7) gives 0x07,0,0,0 and dword(31337),
// which is 0x7A69, gives 0x69,0x7A,0,0. The top byte needs no mask because v >> 24 is at most
// 0xff.
std::string dword(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
}

// 2024-01-01 14:24:00 local time.
const double NewYearAfternoon = 45292.6;

// Three entries with known gaps. A's title has the wrong type. B has no WebIndex and an empty
// TempFile, and holds a Latin-1 byte in its title. C has a zero LastCheck and a zero PID. The
// startup test expects B's WebIndex to fall back to its title, its empty TempFile to be replaced
// by a default name, and C's last-check cell to stay empty.
void writeThreeEntries() {
    // The registry lives only for this function, so the writes are done before any form is made.
    UserRegistry reg;
    writeEntry(reg, GuidA,
               {{"", REG_SZ, "/opt/a/a"}, {"Title", REG_DWORD, dword(7)}, {"Version", REG_SZ, "1.0.0.0"}});
    writeEntry(reg, GuidB,
               {{"", REG_SZ, "/opt/Beta/beta"},
                {"Title", REG_SZ, "Beta Caf\xe9"},
                {"Version", REG_SZ, "2.1.0.7"},
                {"UpdateURL", REG_SZ, "http://example.test/beta/"},
                {"RunParams", REG_SZ, "/SP- /SILENT"},
                {"TempFile", REG_SZ, ""},
                {"Mutex", REG_SZ, "BETA_MUTEX"},
                {"LastCheck", REG_BINARY, dateBytes(NewYearAfternoon)},
                {"PID", REG_DWORD, dword(31337)}});
    writeEntry(reg, GuidC,
               {{"", REG_SZ, "/opt/gamma/gamma"},
                {"Title", REG_SZ, "Gamma"},
                {"Version", REG_SZ, "3.0.0.1"},
                {"UpdateURL", REG_SZ, "http://example.test/gamma/"},
                {"RunParams", REG_SZ, "/VERYSILENT"},
                {"WebIndex", REG_SZ, "gamma-index"},
                {"TempFile", REG_SZ, "gtmp"},
                {"LastCheck", REG_BINARY, dateBytes(0)},
                {"PID", REG_DWORD, dword(0)}});
}

// Newer locale data puts a narrow no-break space before AM/PM.
QString plainSpaces(QString s) {
    // Replaces every U+202F in the text, so the expected date strings hold on both older and newer
    // locale data.
    return s.replace(QChar(0x202f), u' ');
}

// Works on its own copy of the list and applies the single-string version to each item.
QStringList plainSpaces(QStringList list) {
    for (auto& s : list)
        s = plainSpaces(s);
    return list;
}

// Warnings of the orveld.* categories while it lives.
class LogCapture {
public:
    // Clears the shared lines, then installs a handler that keeps only messages whose category
    // starts with the given prefix. Other messages are dropped rather than passed to the previous
    // handler. The handler is a lambda without captures, so that it converts to a QtMessageHandler
    // pointer, which is why the lines sit in a static member. Only one capture may live at a time.
    LogCapture() {
        s_lines.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                // A message logged without a category has a null category pointer, so it is
                // checked before it is read.
                if (context.category && QByteArray(context.category).startsWith("orveld."))
                    s_lines << QString::fromLatin1(context.category) + u": " + text;
            });
    }
    // Puts back the handler that was active before construction; the collected lines stay until
    // the next capture clears them.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // All captured lines joined with newlines, so a test can search for a phrase with indexOf.
    QString all() const { return s_lines.join(u'\n'); }

private:
    // Static because the capture-free handler cannot reach an instance.
    static inline QStringList s_lines;
    // Handler returned by qInstallMessageHandler, restored in the destructor.
    QtMessageHandler m_previous;
};

// Fixture shared by most tests; each test gets fresh sound and dialog recorders and a zero
// termination count.
class ConsoleTest : public ::testing::Test {
protected:
    // The application name feeds the window title and the about texts the tests expect. The
    // default locale fixes date forms such as "1/1/24 2:24:00 PM" and the digit grouping in sizes.
    // Tests that switch the locale rely on this being reset before the next test.
    void SetUp() override {
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanes"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The console's own entry is checked too: a closed port fails at once.
        qputenv("ORVELD_UPDATES_ROOT", "http://127.0.0.1:1/");
    }

    // OnTerminate is replaced with a counter, so a form that asks to quit only raises terminated
    // and the test process keeps running.
    std::unique_ptr<TMainForm> makeForm(const QStringList& args = {}) {
        auto form = std::make_unique<TMainForm>(args);
        form->OnTerminate = [this] { ++terminated; };
        return form;
    }

    // Texts of every column of the given row, with narrow no-break spaces turned into plain ones.
    QStringList rowTexts(TMainForm& form, int row) {
        QStringList texts;
        for (int c = 0; c < ListView1(form)->columnCount(); ++c)
            texts << form.Row(row)->text(c);
        return plainSpaces(texts);
    }

    // Header section sizes of every column; a hidden column reports 0.
    QList<int> columnWidths(TMainForm& form) {
        QList<int> widths;
        for (int c = 0; c < ListView1(form)->columnCount(); ++c)
            widths << ListView1(form)->header()->sectionSize(c);
        return widths;
    }

    // Records each sound the code under test plays while the fixture lives.
    SoundRecorder sounds;
    // Answers message boxes and dialogs without showing them modally, and records the requests,
    // dialog titles and URLs it was asked to open.
    ScriptedDialogService dialogs;
    // Number of times a form asked to terminate.
    int terminated = 0;
};

// Entry A is left out because its title is not a string, so three rows are expected: B, C and the
// console's own entry.
TEST_F(ConsoleTest, StartupListsTheReadableEntriesWithEveryColumn) {
    writeThreeEntries();
    auto form = makeForm({QStringLiteral("/offline")});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorvanes Manager"));
    // The form is built but the start-up timer has not fired yet.
    EXPECT_EQ(form->RowCount(), 0) << "nothing is listed before the start-up timer";
    // The console registered itself while its window was made: its own entry is listed last.
    ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 3; }, 3000));
    EXPECT_EQ(form->Row(2)->Data()->GUID, std::string(QuorvmanGUID));
    EXPECT_EQ(form->Row(2)->Data()->Title, "Quorvanes");
    EXPECT_EQ(form->OwnGUID, QString::fromLatin1(QuorvmanGUID));

    // Column 1 joins title and version, with the Latin-1 byte of B's title shown as é, and column
    // 4 shows the stored LastCheck date. The last column starts with a space before the run
    // parameters.
    EXPECT_EQ(rowTexts(*form, 0),
              (QStringList{QString(), QStringLiteral("Beta Caf\u00e9 2.1.0.7"), QString(), QString(),
                           QStringLiteral("1/1/24 2:24:00 PM"), QStringLiteral("Yes"),
                           QString::fromStdString(GuidB), QStringLiteral(" /SP- /SILENT")}));
    // C's LastCheck of 0 gives an empty date cell.
    EXPECT_EQ(
        rowTexts(*form, 1),
        (QStringList{QString(), QStringLiteral("Gamma 3.0.0.1"), QString(), QString(), QString(),
                     QStringLiteral("No"), QString::fromStdString(GuidC), QStringLiteral(" /VERYSILENT")}));
    // Offline, every row carries the offline picture; column 3 holds the setup size and is
    // right-aligned.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(form->Row(r)->ImageIndex(), ciOffline);
        EXPECT_FALSE(form->Row(r)->icon(0).isNull());
        EXPECT_EQ(form->Row(r)->textAlignment(3), int(Qt::AlignRight | Qt::AlignVCenter));
    }
    const TAppData& beta = *form->Row(0)->Data();
    EXPECT_EQ(beta.WebIndex, "Beta Caf\xe9") << "no WebIndex: the title";
    // B's empty TempFile was replaced by the default name.
    EXPECT_EQ(beta.TempFile, "_quorv$");
    EXPECT_EQ(beta.ExeName, "/opt/Beta/beta");
    EXPECT_EQ(beta.Mutex, "BETA_MUTEX");
    EXPECT_EQ(form->Row(1)->Data()->WebIndex, "gamma-index");
    // Offline mode makes the Details panel point to the check button.
    EXPECT_EQ(lblDetails(*form)->text(),
              QStringLiteral("To check for online updates while in Offline mode, click the button bellow."));
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(dialogs.requests().empty());
    // The first row is selected from the start: Check... works without an arrow key.
    EXPECT_EQ(ListView1(*form)->SelectedRow(), form->Row(0));
    EXPECT_TRUE(SetupCheckAction(*form)->isEnabled());
    EXPECT_FALSE(SetupInstallAction(*form)->isEnabled()) << "no update known";

    // Advanced Mode shows the four hidden columns, and hides them again.
    EXPECT_EQ(columnWidths(*form), (QList<int>{25, 220, 80, 60, 0, 0, 0, 0}));
    // Turns Advanced Mode on; the second call below turns it off again and the widths return to
    // the normal ones.
    form->ViewAdvanced1Click();
    EXPECT_TRUE(form->AdvancedMode());
    EXPECT_EQ(columnWidths(*form), (QList<int>{25, 220, 80, 60, 120, 60, 260, 240}));

    // The size and show are only there for the screenshots; the width checks do not need a visible
    // window.
    form->resize(1100, 360);
    form->show();
    saveScreenshot(*form, "console-advanced.png");
    form->ViewAdvanced1Click();
    EXPECT_EQ(columnWidths(*form), (QList<int>{25, 220, 80, 60, 0, 0, 0, 0}));
    form->resize(433, 329);
    saveScreenshot(*form, "console-normal.png");
}

// Deleting a row's item writes its record back to the catalog; the checks below compare field by
// field what is and is not written.
TEST_F(ConsoleTest, DeletedRowsWriteTheirRecordsBack) {
    writeThreeEntries();
    auto form = makeForm({QStringLiteral("/offline")});
    ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 3; }, 3000));
    UserRegistry reg;

    // A record whose check is older than the stored one: LastCheck stays.
    form->Row(0)->Data()->LastCheck = 40000;
    form->Row(0)->Data()->Version = "2.2.0.0";
    // A record checked later than stored: LastCheck moves on.
    form->Row(1)->Data()->LastCheck = 45300.25;
    // Deleting the QTreeWidgetItem removes it from the tree and writes its record back.
    delete form->Row(0);
    ASSERT_EQ(form->RowCount(), 2);
    // The record's LastCheck of 40000 is earlier than the stored date, so the stored one is kept.
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidB), "LastCheck"), NewYearAfternoon);
    EXPECT_EQ(reg.readString(CatalogEntryKey(GuidB), "Version"), "2.2.0.0");
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidC), "LastCheck"), 0) << "not yet deleted";

    // Refilling deletes every row (writing it back) and reads the catalog again.
    form->RefillProductList();
    // Refilling wrote C back with its later LastCheck of 45300.25.
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidC), "LastCheck"), 45300.25);
    ASSERT_EQ(form->RowCount(), 3);
    EXPECT_EQ(form->Row(0)->text(1), QStringLiteral("Beta Caf\u00e9 2.2.0.0"));
    // 45300.25 is 8 days after 1/1/24 (45292) plus a quarter day, so 1/9/24 6:00:00 AM.
    EXPECT_EQ(plainSpaces(form->Row(1)->text(4)), QStringLiteral("1/9/24 6:00:00 AM"));

    // The window's own end deletes the rows too; an entry removed meanwhile
    // comes back with only the two values written back.
    form->Row(0)->Data()->LastCheck = 45400;
    // Deleted behind the form's back; destroying the form then recreates the key with just the
    // values it writes back.
    reg.deleteKey(CatalogEntryKey(GuidB));
    form.reset();
    const auto values = reg.values(CatalogEntryKey(GuidB));
    ASSERT_EQ(values.size(), 2u);
    // Version is expected as the first value of the recreated key, with LastCheck beside it.
    EXPECT_EQ(values[0].name, "Version");
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidB), "LastCheck"), 45400);
    // C's nine values from writeThreeEntries are still nine after its write-back.
    EXPECT_EQ(reg.values(CatalogEntryKey(GuidC)).size(), 9u) << "written back, nothing added";
}

// A catalog key removed before the first timer tick gives an empty list, an idle main button and
// no termination.
TEST_F(ConsoleTest, NoCatalogGivesAnEmptyListAndTheCheckEndsAtOnce) {
    auto form = makeForm({QStringLiteral("/showall")});
    UserRegistry().deleteKey(std::string(CatalogKey)); // gone before the start-up pass
    // Waits for the start-up pass to finish, not just for the row count, because zero rows already
    // hold before it runs.
    ASSERT_TRUE(waitUntil([&] { return !Timer1(*form)->isActive() && !form->IsWorking(); }, 3000));
    EXPECT_EQ(form->RowCount(), 0);
    // Idle rather than the exit countdown: with nothing to check, no countdown starts.
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle);
    // Nothing registered: the Details say how applications come in.
    EXPECT_TRUE(
        lblDetails(*form)->Caption().contains(QLatin1String("register themselves when they first run")));
    EXPECT_EQ(terminated, 0);
}

// Each case lists the switches and the flags expected from them. Only a slash form counts, in any
// letter case ("-showall" and "showall" do not), "/advanced=1" is not "/advanced", and a stray "x"
// is ignored. Without /showall, up-to-date products are hidden. /update alone turns off showing
// the window at start.
TEST_F(ConsoleTest, CommandLineSwitches) {
    const struct {
        QStringList args;
        bool offline, hide, newIndex, update, advanced;
    } cases[] = {
        {{}, false, true, false, false, false},
        {{QStringLiteral("/SHOWALL")}, false, false, false, false, false},
        {{QStringLiteral("-showall")}, false, true, false, false, false},
        {{QStringLiteral("showall")}, false, true, false, false, false},
        {{QStringLiteral("/offline"), QStringLiteral("/showall")}, true, false, false, false, false},
        {{QStringLiteral("/Offline")}, true, false, false, false, false},
        {{QStringLiteral("x"), QStringLiteral("/NEW")}, false, true, true, false, false},
        {{QStringLiteral("/update")}, false, true, false, true, false},
        {{QStringLiteral("/advanced")}, false, true, false, false, true},
        {{QStringLiteral("/advanced=1")}, false, true, false, false, false},
    };
    // Each form is destroyed at the end of its iteration, before the next one is built.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        auto form = makeForm(c.args);
        EXPECT_EQ(form->Offline, c.offline);
        EXPECT_EQ(form->HideUpToDate, c.hide);
        EXPECT_EQ(form->NewIndexAtStart, c.newIndex);
        EXPECT_EQ(form->SelfUpdateMode, c.update);
        EXPECT_EQ(form->ShowAtStart(), !c.update);
        // /advanced only makes the Advanced Mode toggle visible; the mode itself stays off.
        EXPECT_EQ(ViewAdvanced1(*form)->isVisible(), c.advanced);
        EXPECT_FALSE(form->AdvancedMode()) << "off at start";
    }
}

// Each of the three help switch sets, including "/help" with "/new", must show the switch list
// once and then terminate without listing anything.
TEST_F(ConsoleTest, HelpIsShownAndTheConsoleCloses) {
    writeThreeEntries();
    for (const auto& args : {QStringList{QStringLiteral("/help"), QStringLiteral("/new")},
                             QStringList{QStringLiteral("/?")}, QStringList{QStringLiteral("/HELP")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // The counters are shared across iterations, so they are reset, and the request count is
        // taken as a baseline.
        terminated = 0;
        sounds.clear();
        const auto before = dialogs.requests().size();
        auto form = makeForm(args);
        form->move(200, 120);
        form->show();
        // The help box comes from the form's own start-up, so the test waits for termination
        // rather than calling anything.
        ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 3000));
        ASSERT_EQ(dialogs.requests().size(), before + 1) << "only the help, not the index notice";
        const auto& box = dialogs.requests().back();
        EXPECT_EQ(box.text, QStringLiteral("Command-line parameters:\r\n"
                                           "\r\n"
                                           "/new -- create a new updates index script on startup.\r\n"
                                           "/offline -- do not scan for application updates on startup.\r\n"
                                           "/showall -- do not hide applications without new updates.\r\n"
                                           "/advanced -- extended functionality mode (popup menu).\r\n"
                                           "/update -- check for and install self-update automatically.\r\n"
                                           "\r\n"
                                           "Please, see the product documentation for more details."));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box is placed 10 px right and 30 px down from the form's frame corner.
        EXPECT_EQ(box.topLeft, form->frameGeometry().topLeft() + QPoint(10, 30));
        // The information box comes with exactly one information sound.
        EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Information});
        // The form hides itself after the help, and no listing pass ran.
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->RowCount(), 0) << "nothing is listed";
        EXPECT_EQ(terminated, 1);
    }
}

// /new opens the index dialog at start, and the console closes once the dialog is cancelled.
TEST_F(ConsoleTest, NewOpensTheIndexDialogAndCloses) {
    writeThreeEntries();
    auto form = makeForm({QStringLiteral("/new"), QStringLiteral("/offline")});
    form->show();
    bool shown = false;
    // Runs when the service shows a dialog: it records whether the dialog is the index form,
    // presses its Cancel button and hands back the dialog's result as the exec() value.
    dialogs.onDialog = [&](QDialog& dialog) {
        shown = dynamic_cast<TCreateIdxForm*>(&dialog) != nullptr;
        dialog.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
        return dialog.result();
    };
    // The long time-out leaves room for the index dialog to be built and shown.
    ASSERT_TRUE(waitUntil([&] { return terminated > 0; }, 30000));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs.requests().empty()) << "cancelled: no message";
    // The start-up flag is cleared once it has been acted on.
    EXPECT_FALSE(form->NewIndexAtStart);
    EXPECT_EQ(form->RowCount(), 0);
    EXPECT_FALSE(form->isVisible());
}

// The index dialog writes an index file for a chosen setup file and reports the target path in an
// information box placed near the dialog.
TEST_F(ConsoleTest, CreateIndexXmlReportsWhereTheIndexWasWritten) {
    auto form = makeForm({QStringLiteral("/offline")});
    form->show();
    // The start-up pass has ended, not only begun.
    ASSERT_TRUE(waitUntil([&] { return !Timer1(*form)->isActive() && !form->IsWorking(); }, 3000));
    // Index authoring is only offered in Advanced Mode.
    form->ViewAdvanced1Click();
    ASSERT_TRUE(CreateXmlAction(*form)->isEnabled());
    // Starts the exit countdown so that the callback below can check that opening the dialog stops
    // it and puts back the normal caption.
    form->SetMainButton(QStringLiteral("Dismiss and &Exit"), TMainForm::mmExit);
    ASSERT_TRUE(Timer2(*form)->isActive());

    // Any file with known bytes works as the setup; the index records its name, size and SHA-256
    // digest.
    const std::string setup = testsupport::testDir() + "/App-Setup-1.0.exe";
    const std::string content = "not a program, but a file with a size";
    testsupport::writeFile(setup, content);
    const QString target = QString::fromStdString(testsupport::testDir() + "/App-Setup.xml");
    // The file dialogs are answered in order: first the setup chosen with FileButton, then the
    // location the index is saved to.
    dialogs.addFileAnswer(QString::fromStdString(setup));
    dialogs.addFileAnswer(target);
    QPoint dialogAt;
    dialogs.onDialog = [&](QDialog& dialog) {
        EXPECT_EQ(InstallUpdatesAction(*form)->text(), QStringLiteral("Install all &Updates"));
        EXPECT_FALSE(Timer2(*form)->isActive()) << "the exit countdown stops";
        dialog.findChild<QPushButton*>(QStringLiteral("FileButton"))->click();
        // The version is typed because the file carries no version information.
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("VersionEdit")),
                         QStringLiteral("1.0.0.1"));
        dialogAt = dialog.frameGeometry().topLeft();
        sounds.clear(); // the hint about the missing version information
        dialog.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        return dialog.result();
    };
    CreateXmlAction(*form)->trigger();
    // After the dialog the main button is idle, not back in the countdown.
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle);
    EXPECT_EQ(dialogs.dialogs(), std::vector<QString>{QStringLiteral("Create Index Xml")});

    ASSERT_EQ(dialogs.requests().size(), 1u);
    const MessageRequest& box = dialogs.requests()[0];
    EXPECT_EQ(box.text, QStringLiteral("Index has been successfuly created at this location:\r\n") + target);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // This box is placed relative to the index dialog's corner, not the main window's.
    EXPECT_EQ(box.topLeft, dialogAt + QPoint(10, 30));
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Information});
    // Reads the written index back. The setup entry holds the bare file name, the typed version,
    // the byte count as int32 and the hex SHA-256 of the content.
    const UpdateIndex index = ReadUpdateIndex(testsupport::readFile(target.toStdString()));
    ASSERT_TRUE(index.Setup);
    orveld::Sha256 digest;
    digest.Update(content);
    EXPECT_EQ(*index.Setup, (IndexEntry{"App-Setup-1.0.exe", "1.0.0.1", std::int32_t(content.size()),
                                        orveld::Sha256Hex(digest.Final())}));

    // The recorded box is only rebuilt as a real QMessageBox when screenshots are requested.
    if (std::getenv("ORVELD_SCREENSHOTS")) {
        QMessageBox shown(box.icon, box.caption, box.text, box.buttons);
        shown.show();
        saveScreenshot(shown, "index-created-message.png");
    }
}

// Below 1 MiB the size is shown in whole kB rounded to nearest: 500/1024 gives 0, 1300/1024 gives
// 1 and 1048575/1024 (1023.999) gives "1,024". From 1048576 bytes it is MB with one decimal, and
// from 1073741824 bytes GB. The unit follows the byte thresholds, so 1073741823 still reads
// "1,024.0 MB". The int32 maximum, 1.999... GB, reads "2.0 GB".
TEST_F(ConsoleTest, FormatSetupSize) {
    const struct {
        std::int32_t size;
        const char* text;
    } cases[] = {
        {0, "0 kB"},
        {500, "0 kB"},
        {1300, "1 kB"},
        {1048575, "1,024 kB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741823, "1,024.0 MB"},
        {1073741824, "1.0 GB"},
        {2147483647, "2.0 GB"},
    };
    for (const auto& c : cases) {
        TAppData r;
        r.SetupSize = c.size;
        EXPECT_EQ(TProductList::FormatSetupSize(r), QString::fromLatin1(c.text)) << c.size;
    }
    // The locale's separators.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TAppData r;
    r.SetupSize = 1572864;
    // German uses a decimal comma and a dot for grouping.
    EXPECT_EQ(TProductList::FormatSetupSize(r), QStringLiteral("1,5 MB"));
    r.SetupSize = 1048575;
    EXPECT_EQ(TProductList::FormatSetupSize(r), QStringLiteral("1.024 kB"));
}

// A size of 0 leaves the size cell empty, while any other value is formatted.
TEST_F(ConsoleTest, SizeColumnIsEmptyOnlyForZero) {
    auto form = makeForm();
    // The item is made with the tree as parent and then added. Fill takes ownership of the record
    // and sets the texts; Fill() without an argument refreshes them from the record it already
    // holds.
    auto* row = new TProductRow(ListView1(*form));
    ListView1(*form)->addTopLevelItem(row);
    auto record = std::make_unique<TAppData>();
    record->SetupSize = 1300;
    row->Fill(std::move(record));
    EXPECT_EQ(row->text(3), QStringLiteral("1 kB"));
    row->Data()->SetupSize = 0;
    row->Fill();
    EXPECT_EQ(row->text(3), QString());
}

// Values are day counts whose day 2 is 1 January 1900, as the 2.75 case shows, and the year is
// printed with two digits. A whole day shows only the date and a fraction adds the time with
// seconds. A fraction under a millisecond (0.4 ms here) counts as midnight. Zero, and anything
// outside years 1 to 9999, gives an empty text: 2958466 lies just past 12/31/9999 and -693594 just
// before 1/1/0001.
TEST_F(ConsoleTest, DateTimeText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, ""},
        {45292.0, "1/1/24"},
        {45292.5, "1/1/24 12:00:00 PM"},
        {45292.0 + 1.0 / 86400, "1/1/24 12:00:01 AM"},
        {45292.0 + 0.4 / 86400000, "1/1/24"}, // below a millisecond: midnight
        {2.75, "1/1/00 6:00:00 PM"},
        // Outside the years 1 to 9999 (the catalog is written by any application).
        {2958465.5, "12/31/99 12:00:00 PM"},
        {2958466.0, ""},
        {1e8, ""},
        {-693593.0, "1/1/01"},
        {-693594.0, ""},
        {-1e8, ""},
        {1e300, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainSpaces(TProductList::DateTimeText(c.value)), QString::fromUtf8(c.text)) << c.value;
}

// Checks the popup menu's texts, their order and the action objects behind them, which items each
// mode shows, and what is enabled when idle.
TEST_F(ConsoleTest, PopupMenuItemsInOrder) {
    auto form = makeForm({QStringLiteral("/advanced")});
    QStringList texts;
    for (auto* a : PopupMenu1(*form)->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // A shortcut follows its text after a tab; "-" stands for a separator.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("&Check...\tCtrl+K"), QStringLiteral("&Install...\tCtrl+I"),
                           QStringLiteral("S&kip This Version"), QStringLiteral("Keep &Out of Install All"),
                           QStringLiteral("Update &Automatically"), QStringLiteral("Follow the &Beta Channel"),
                           QStringLiteral("Check all &Products\tF5"),
                           QStringLiteral("Install all &Updates\tF4"), QStringLiteral("-"),
                           QStringLiteral("Advanced &Mode"), QStringLiteral("-"),
                           QStringLiteral("Create Index &Xml...\tF2"), QStringLiteral("&Help...\tF1"),
                           QStringLiteral("&About"), QStringLiteral("&Exit")}));
    // The same order through the accessors, with the separators N1 and N3 included.
    const QList<QAction*> items = {CheckAgain1(*form),
                                   InstallAgain1(*form),
                                   SkipVersion1(*form),
                                   KeepOut1(*form),
                                   AutoUpdate1(*form),
                                   BetaChannel1(*form),
                                   RefreshAll1(*form),
                                   InstallallUpdates1(*form),
                                   N1(*form),
                                   ViewAdvanced1(*form),
                                   N3(*form),
                                   Index1(*form),
                                   Help1(*form),
                                   About1(*form),
                                   Exit1(*form)};
    EXPECT_EQ(PopupMenu1(*form)->actions(), items);
    EXPECT_TRUE(ViewAdvanced1(*form)->isCheckable());

    // Items that only Advanced Mode shows.
    const auto visible = [&] {
        QList<QAction*> shown;
        for (auto* a : items)
            if (a->isVisible() && !a->isSeparator())
                shown << a;
        return shown;
    };
    // In normal mode eight items show; the beta channel, list-wide check and install, index and
    // exit items stay hidden.
    form->UpdateActions();
    EXPECT_EQ(visible(),
              (QList<QAction*>{CheckAgain1(*form), InstallAgain1(*form), SkipVersion1(*form), KeepOut1(*form),
                               AutoUpdate1(*form), ViewAdvanced1(*form), Help1(*form), About1(*form)}));
    EXPECT_TRUE(KeepOut1(*form)->isCheckable());
    EXPECT_TRUE(AutoUpdate1(*form)->isCheckable());
    form->ViewAdvanced1Click();
    // Advanced Mode shows all 13 items that are not separators.
    EXPECT_EQ(visible().size(), 13);

    // Idle with nothing selected and no update: only the list-wide check, index
    // authoring, help, about and exit can run.
    for (auto* a : {SetupCheckAction(*form), SetupInstallAction(*form), InstallUpdatesAction(*form),
                    SkipVersionAction(*form), KeepOutAction(*form), AutoUpdateAction(*form)})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (auto* a : {RefreshUpdatesAction(*form), CreateXmlAction(*form), ViewHelpAction(*form),
                    AboutAction(*form), ExitAction(*form)})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // The menu's Check item follows the disabled check action.
    EXPECT_FALSE(CheckAgain1(*form)->isEnabled());
    EXPECT_FALSE(InstallButton(*form)->isEnabled());
    // The main button is the default button only while it is enabled.
    EXPECT_FALSE(InstallButton(*form)->isDefault());
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("Install all &Updates"));
    EXPECT_EQ(RefreshButton(*form)->text(), QStringLiteral("Check all &Products"));
    form->show();
    // Exit hides the window.
    Exit1(*form)->trigger();
    EXPECT_FALSE(form->isVisible());
}

// The F2 shortcut for the index dialog works only while Advanced Mode is on; /advanced alone only
// offers the mode.
TEST_F(ConsoleTest, F2OpensTheIndexDialogOnlyInAdvancedMode) {
    auto form = makeForm({QStringLiteral("/offline"), QStringLiteral("/advanced")});
    // Stops the start-up pass so no listing or check interferes with the key presses.
    Timer1(*form)->stop();
    form->show();
    form->activateWindow();
    // Key clicks only reach the shortcuts of an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F2);
    EXPECT_TRUE(dialogs.dialogs().empty()) << "not in Advanced Mode yet";
    form->ViewAdvanced1Click();
    QTest::keyClick(form.get(), Qt::Key_F2);
    EXPECT_EQ(dialogs.dialogs(), std::vector<QString>{QStringLiteral("Create Index Xml")});
    form->ViewAdvanced1Click();
    QTest::keyClick(form.get(), Qt::Key_F2);
    EXPECT_EQ(dialogs.dialogs().size(), 1u) << "Advanced Mode switched off again";
}

// Index 1 and index 12 are expected to be null icons; each of the other fifteen must draw
// something at 16×16.
TEST_F(ConsoleTest, ImageListHoldsTheSeventeenPictures) {
    const auto images = makeImageList();
    ASSERT_EQ(images.size(), 17);
    for (int i = 0; i < 17; ++i) {
        const bool unused = i == 1 || i == 12;
        EXPECT_EQ(images[i].isNull(), unused) << i;
        if (!unused) {
            const QImage img = images[i].pixmap(16, 16).toImage();
            EXPECT_EQ(img.size(), QSize(16, 16));
            // At least one of the two centre pixels is not fully transparent.
            EXPECT_GT(qAlpha(img.pixel(8, 8)) + qAlpha(img.pixel(7, 9)), 0) << "something is drawn: " << i;
        }
    }
    // A sheet of all pictures on a light and a dark background, for looking at.
    QImage sheet(17 * 40 + 8, 2 * 40 + 8, QImage::Format_ARGB32);
    // The top 44 px are light and the band from y 44 is dark. Each picture takes a 40 px slot: at
    // 16 px, at 32 px scaled down beside it, and at 16 px again on the dark band.
    sheet.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter p(&sheet);
    p.fillRect(0, 44, sheet.width(), 44, QColor(0x20, 0x22, 0x26));
    for (int i = 0; i < 17; ++i) {
        p.drawPixmap(8 + i * 40, 8, images[i].pixmap(16, 16));
        p.drawPixmap(8 + i * 40 + 18, 0, images[i].pixmap(32, 32).scaled(16, 16));
        p.drawPixmap(8 + i * 40, 52, images[i].pixmap(16, 16));
    }
    // A tiny application icon in the corner checks that applicationIcon renders at all.
    p.drawPixmap(0, 0, applicationIcon().pixmap(32, 32).scaled(8, 8));
    p.end();
    // The sheet is written only when the variable names a non-empty directory, at three times its
    // size.
    if (const char* dir = std::getenv("ORVELD_SCREENSHOTS"); dir && *dir) {
        sheet.scaled(sheet.size() * 3)
            .save(QString::fromLocal8Bit(dir) + QStringLiteral("/console-images.png"));
        applicationIcon().pixmap(32, 32).scaled(96, 96).save(QString::fromLocal8Bit(dir) +
                                                             QStringLiteral("/console-appicon.png"));
    }
}

// A form with rows of the given icons and release notes, built without the catalog.
void addRows(TMainForm& form, const std::vector<std::pair<TConsoleImage, std::string>>& rows) {
    // Each row gets a new record whose title is built from the row count and whose release notes
    // are given; Fill runs after the item is in the tree, and the picture is set last.
    for (const auto& [icon, notes] : rows) {
        auto* row = new TProductRow(ListView1(form));
        auto record = std::make_unique<TAppData>();
        record->Title = "P" + std::to_string(form.RowCount());
        record->ReleaseNotes = notes;
        ListView1(form)->addTopLevelItem(row);
        row->Fill(std::move(record));
        row->SetImageIndex(icon);
    }
}

// The status column has no text, so its accessible name must carry the state; the other columns
// read their shown text.
TEST_F(ConsoleTest, EachStatusCellTellsAssistiveTechnologyItsState) {
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    const struct {
        TConsoleImage image;
        const char* text;
    } cases[] = {
        {ciOffline, "Not checked (offline)"}, {ciWaiting, "Waiting"},     {ciWorking, "In progress"},
        {ciUpdate, "Update available"},       {ciUpToDate, "Up to date"}, {ciFailed, "Error"},
    };
    // One row per case, in case order, without release notes.
    for (const auto& c : cases)
        addRows(*form, {{c.image, ""}});
    form->show();
    // The accessible interface is queried after show, so the table has its rows and cells.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ListView1(*form));
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), int(std::size(cases)));
    // A missing cell gives a marker text, so a failed lookup shows in the comparison instead of
    // crashing on a null pointer.
    const auto cellText = [&](int row, int column) {
        QAccessibleInterface* cell = table->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    };
    for (int r = 0; r < int(std::size(cases)); ++r) {
        EXPECT_EQ(cellText(r, 0), QString::fromLatin1(cases[r].text)) << r;
        EXPECT_EQ(cellText(r, 1), form->Row(r)->text(1)) << "the other cells read as shown";
    }
    // The text follows the state, and a row without a picture says nothing.
    form->Row(0)->SetImageIndex(ciUpdate);
    EXPECT_EQ(cellText(0, 0), QStringLiteral("Update available"));
    // ciNone also removes the icon.
    form->Row(0)->SetImageIndex(ciNone);
    EXPECT_EQ(cellText(0, 0), QString());
    EXPECT_TRUE(form->Row(0)->icon(0).isNull());
}

// Enabled states come from the working flag, the update count and the selected row's picture.
TEST_F(ConsoleTest, ActionRulesFollowTheStateAndTheSelection) {
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    addRows(*form, {{ciUpdate, "notes"}, {ciUpToDate, ""}});
    // UpdateCount is set by hand; UpdateActions then recomputes the enabled states from it.
    form->UpdateCount = 1;
    form->UpdateActions();
    EXPECT_TRUE(InstallUpdatesAction(*form)->isEnabled());
    EXPECT_TRUE(InstallButton(*form)->isDefault()) << "the default button exactly while enabled";

    // Install per row needs the selected row to carry the update picture, while Check works on any
    // selected row.
    ListView1(*form)->setCurrentItem(form->Row(0));
    EXPECT_TRUE(SetupInstallAction(*form)->isEnabled());
    EXPECT_TRUE(SetupCheckAction(*form)->isEnabled());
    ListView1(*form)->setCurrentItem(form->Row(1));
    EXPECT_FALSE(SetupInstallAction(*form)->isEnabled()) << "no update on this row";
    EXPECT_TRUE(SetupCheckAction(*form)->isEnabled());

    // Working: nothing new starts; the main button stays usable in any mode but idle.
    form->SetWorking(QStringLiteral("Searching..."));
    form->SetMainButton(QStringLiteral("&Cancel"), TMainForm::mmChecking);
    EXPECT_TRUE(form->IsWorking());
    EXPECT_TRUE(lblWorking(*form)->isVisibleTo(form.get()));
    EXPECT_FALSE(lblCopyright(*form)->isVisibleTo(form.get()));
    for (auto* a : {SetupCheckAction(*form), SetupInstallAction(*form), RefreshUpdatesAction(*form)})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // The main action stays enabled as the button now reads Cancel.
    EXPECT_TRUE(InstallUpdatesAction(*form)->isEnabled());
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("&Cancel"));

    // Pressing it in mode 1 stops the pass: idle, mode 0.
    InstallButton(*form)->click();
    EXPECT_FALSE(form->IsWorking());
    EXPECT_TRUE(lblCopyright(*form)->isVisibleTo(form.get()));
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle);
    EXPECT_EQ(InstallButton(*form)->text(), QStringLiteral("Install all &Updates"));
    // With no updates counted, the idle main action is disabled.
    form->UpdateCount = 0;
    form->UpdateActions();
    EXPECT_FALSE(InstallUpdatesAction(*form)->isEnabled());
}

// Exit mode counts down from 10 s on the injected clock: the caption shows the seconds left and
// the tenth second closes the window.
TEST_F(ConsoleTest, ExitCountdownRunsFromNineAndCloses) {
    // The form reads time from this manual clock while useClock lives; the ticks are called
    // directly instead of waiting for Timer2.
    testsupport::ManualClock clock(std::chrono::system_clock::now());
    orveld::ScopedClock useClock(clock);
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    form->show();
    form->SetMainButton(QStringLiteral("Dismiss and &Exit"), TMainForm::mmExit);
    EXPECT_TRUE(Timer2(*form)->isActive());
    EXPECT_EQ(Timer2(*form)->interval(), 1000);
    EXPECT_TRUE(InstallUpdatesAction(*form)->isEnabled()) << "mode 4 keeps the button usable";
    QStringList captions;
    // Nine ticks one second apart give the captions (9) down to (1).
    for (int i = 0; i < 9; ++i) {
        clock.advance(std::chrono::seconds(1));
        form->Timer2Timer();
        captions << InstallButton(*form)->text();
    }
    EXPECT_EQ(captions.first(), QStringLiteral("Dismiss and &Exit (9)"));
    EXPECT_EQ(captions.last(), QStringLiteral("Dismiss and &Exit (1)"));
    saveScreenshot(*form, "console-countdown.png");
    EXPECT_EQ(terminated, 0);
    // The tenth second stops the timer, hides the window and asks for termination once.
    clock.advance(std::chrono::seconds(1));
    form->Timer2Timer();
    EXPECT_FALSE(Timer2(*form)->isActive());
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(form->isVisible());

    // Another mode stops the countdown and starts the count afresh; the button
    // in mode 4 closes at once.
    auto other = makeForm({QStringLiteral("/offline")});
    Timer1(*other)->stop();
    other->SetMainButton(QStringLiteral("Dismiss and &Exit"), TMainForm::mmExit);
    clock.advance(std::chrono::seconds(1));
    other->Timer2Timer();
    // Leaving exit mode stops Timer2 and puts the count back to 10.
    other->SetMainButton(QStringLiteral("Install all &Updates"), TMainForm::mmIdle);
    EXPECT_FALSE(Timer2(*other)->isActive());
    EXPECT_EQ(other->Countdown(), 10);
    other->SetMainButton(QStringLiteral("Dismiss and &Exit"), TMainForm::mmExit);
    // In exit mode the button itself closes at once, so terminated reaches 2.
    InstallButton(*other)->click();
    EXPECT_EQ(terminated, 2);

    // Ticks held up by a busy event loop do not put the closing off: the first
    // tick after the ten seconds closes.
    auto late = makeForm({QStringLiteral("/offline")});
    Timer1(*late)->stop();
    late->SetMainButton(QStringLiteral("Dismiss and &Exit"), TMainForm::mmExit);
    // The seconds left come from clock time, not from the number of ticks: one tick after 3 s
    // shows 10 − 3 = 7.
    clock.advance(std::chrono::seconds(3));
    late->Timer2Timer();
    EXPECT_EQ(InstallButton(*late)->text(), QStringLiteral("Dismiss and &Exit (7)"));
    // 3 s + 7.2 s = 10.2 s, past ten, so this single late tick closes.
    clock.advance(std::chrono::milliseconds(7200));
    late->Timer2Timer();
    EXPECT_EQ(terminated, 3);
    EXPECT_FALSE(late->isVisible());
}

// Unattended updates only for what the maker signed; Details tell of the last one.
TEST_F(ConsoleTest, UpdateAutomaticallyIsForSignedProductsAndDetailsTellTheLastOne) {
    // B has a public key, which makes it signed, and a LastAutoUpdate value holding a date and a
    // version; C has neither.
    UserRegistry reg;
    writeEntry(reg, GuidB,
               {{"", REG_SZ, "/opt/b/b"},
                {"Title", REG_SZ, "Beta"},
                {"Version", REG_SZ, "2.1.0.0"},
                {"PublicKey", REG_SZ, "key"},
                {"LastAutoUpdate", REG_SZ, "2027-01-05 2.1.0.0"}});
    writeEntry(reg, GuidC,
               {{"", REG_SZ, "/opt/c/c"}, {"Title", REG_SZ, "Gamma"}, {"Version", REG_SZ, "1.0.0.0"}});
    auto form = makeForm({QStringLiteral("/offline")});
    // Listed at start-up, the console's own entry last.
    ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 3 && !form->IsWorking(); }, 3000));
    ASSERT_EQ(form->Row(0)->Data()->Title, "Beta");
    // Row 1 is Gamma, which has no LastAutoUpdate, so nothing is shown.
    ListView1(*form)->setCurrentItem(form->Row(1));
    EXPECT_EQ(lblDetails(*form)->Caption(), QString());
    ListView1(*form)->setCurrentItem(form->Row(0));
    // The caption is built from the date and version parts of LastAutoUpdate.
    EXPECT_EQ(lblDetails(*form)->Caption(), QStringLiteral("Updated automatically to 2.1.0.0 on 2027-01-05"));
    // Beside the release notes of a newer update, after them.
    form->Row(0)->Data()->ReleaseNotes = "<b>New</b>";
    form->Row(0)->SetImageIndex(ciUpdate);
    // The auto-update line follows the release notes, joined by a paragraph tag.
    EXPECT_EQ(ProductDetailsText(*form->Row(0)),
              QStringLiteral("<b>New</b><p>Updated automatically to 2.1.0.0 on 2027-01-05"));

    // Signed: the choice can be made and taken back, and is written at once.
    form->UpdateActions();
    EXPECT_TRUE(AutoUpdate1(*form)->isEnabled());
    EXPECT_FALSE(AutoUpdate1(*form)->isChecked());
    EXPECT_FALSE(AutoUpdate1(*form)->toolTip().contains(QLatin1String("not signed")));
    // Each trigger toggles the choice and writes AutoUpdate as 1 or 0 straight away.
    AutoUpdate1(*form)->trigger();
    EXPECT_EQ(reg.readDword(CatalogEntryKey(GuidB), "AutoUpdate"), 1u);
    EXPECT_TRUE(AutoUpdate1(*form)->isChecked());
    AutoUpdate1(*form)->trigger();
    EXPECT_EQ(reg.readDword(CatalogEntryKey(GuidB), "AutoUpdate"), 0u);
    EXPECT_FALSE(AutoUpdate1(*form)->isChecked());

    // Unsigned: disabled, and the tooltip says why; nothing is written.
    ListView1(*form)->setCurrentItem(form->Row(1));
    form->UpdateActions();
    EXPECT_FALSE(AutoUpdate1(*form)->isEnabled());
    EXPECT_EQ(AutoUpdate1(*form)->toolTip(), QStringLiteral("not signed: install it yourself"));
    // The action on an unsigned product leaves C without any AutoUpdate value.
    AutoUpdateAction(*form)->trigger();
    EXPECT_FALSE(reg.valueExists(CatalogEntryKey(GuidC), "AutoUpdate"));
}

// The Details follow the selected row until a download or setup takes the panel; EndOwnership
// gives it back to the selection.
TEST_F(ConsoleTest, DetailsFollowTheSelectionUnlessADownloadOwnsThem) {
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    addRows(*form, {{ciUpdate, "<b>New</b> engine"}, {ciFailed, "old notes"}});
    ListView1(*form)->setCurrentItem(form->Row(0));
    // A row with the update picture shows its release notes as they are, markup included.
    EXPECT_EQ(lblDetails(*form)->Caption(), QStringLiteral("<b>New</b> engine"));
    ListView1(*form)->setCurrentItem(form->Row(1));
    EXPECT_EQ(lblDetails(*form)->Caption(), QString()) << "icon other than 6: emptied";

    // From here on the panel shows the download, and selection changes do not replace it.
    form->Details().ShowDownload(QStringLiteral("Alpha"), QStringLiteral("2.0"), 10, 100);
    const QString downloading = QStringLiteral("Downloading Alpha's update 2.0...");
    EXPECT_EQ(lblDetails(*form)->Caption(), downloading);
    ListView1(*form)->setCurrentItem(form->Row(0));
    EXPECT_EQ(lblDetails(*form)->Caption(), downloading) << "the download owns the panel";
    // Waiting for the setup also keeps the panel, with the caption changed to the running setup.
    form->Details().ShowWaitingForSetup(QStringLiteral("Alpha"));
    ListView1(*form)->setCurrentItem(form->Row(1));
    EXPECT_THAT(lblDetails(*form)->Caption().toStdString(),
                testing::HasSubstr("Executing Alpha's update Setup"));
    // With ownership ended and nothing selected, the panel is empty.
    form->Details().EndOwnership();
    ListView1(*form)->clearSelection();
    EXPECT_EQ(lblDetails(*form)->Caption(), QString());

    // Links: only http(s) targets open, in any case.
    for (const char* uri : {"HTTP://example.test/notes", "https://example.test/", "mailto:a@b.test",
                            "ftp://x.test/", "#details", "httpx://x.test/", "http-handler:run"})
        form->lblDetailsLinkClick(QString::fromLatin1(uri));
    // Of the seven links only the two with an http or https scheme open, whatever the letter case.
    // QUrl stores the scheme in lower case, so the first one compares equal to the lower-case
    // address.
    ASSERT_EQ(dialogs.openedUrls().size(), 2u);
    EXPECT_EQ(dialogs.openedUrls()[0], QUrl(QStringLiteral("http://example.test/notes")));
    EXPECT_EQ(dialogs.openedUrls()[1], QUrl(QStringLiteral("https://example.test/")));
}

// A row with an update and a non-zero patch size gets a line with the new version and both sizes
// before its notes.
TEST_F(ConsoleTest, DetailsSayWhenAnUpdateTravelsAsAPatch) {
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    addRows(*form, {{ciUpdate, "Faster."}, {ciUpdate, "Smaller."}, {ciUpToDate, ""}});
    const struct {
        std::int32_t patch;
        std::int32_t setup;
        const char* caption;
    } cases[] = {
        {1153434, 9437184, "update 2.1.0.0 (patch 1.1 MB of 9.0 MB)<br>Faster."},
        {0, 9437184, "Smaller."},
        {52000, 0, ""}, // up to date: a patch found earlier says nothing
    };
    // Each row is given the same new version and its case's sizes, then selected so the Details
    // show its caption.
    for (int r = 0; r < 3; ++r) {
        form->Row(r)->Data()->NewVersion = "2.1.0.0";
        form->Row(r)->Data()->PatchSize = cases[r].patch;
        form->Row(r)->Data()->SetupSize = cases[r].setup;
        ListView1(*form)->setCurrentItem(form->Row(r));
        EXPECT_EQ(lblDetails(*form)->Caption(), QString::fromLatin1(cases[r].caption)) << r;
    }
}

// The no-connection hint appears only when more than one row was checked and every row failed: 2
// of 2 and 5 of 5, but not 1 of 1 or 2 of 3.
TEST_F(ConsoleTest, NoInternetTextOnlyWhenMoreThanOneRowFailedAndAllDid) {
    const struct {
        int rows, errors;
        bool hint;
    } cases[] = {{2, 2, true}, {1, 1, false}, {3, 2, false}, {5, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.errors << " errors");
        auto form = makeForm({QStringLiteral("/showall")});
        Timer1(*form)->stop();
        // Offline is turned off so the failures count as online checks.
        form->Offline = false;
        for (int i = 0; i < c.rows; ++i)
            addRows(*form, {{i < c.errors ? ciFailed : ciUpToDate, ""}});
        form->ErrorCount = c.errors;
        // An empty working text goes back to idle, which recomputes the Details from ErrorCount.
        form->SetWorking(QString());
        EXPECT_EQ(
            lblDetails(*form)->Caption() ==
                QStringLiteral("It appears that there is no active Internet connection available right now."),
            c.hint);
        // The next idle state without failures takes the hint away again.
        form->ErrorCount = 0;
        form->SetWorking(QString());
        EXPECT_EQ(lblDetails(*form)->Caption(), QString());
    }
}

TEST_F(ConsoleTest, AnEmptyCatalogSaysHowApplicationsRegisterAndTheWindowStays) {
    qunsetenv("ORVELD_UPDATES_ROOT"); // installed by the package manager: not even the console's own entry
    auto form = makeForm();
    form->show();
    ASSERT_TRUE(waitUntil(
        [&] { return !Timer1(*form)->isActive() && !form->IsWorking() && !form->CheckForm(); }, 30000));
    EXPECT_EQ(form->RowCount(), 0);
    const QString details = lblDetails(*form)->Caption();
    EXPECT_TRUE(details.contains(QLatin1String("register themselves when they first run")))
        << details.toStdString();
    // The text also mentions F1 for help.
    EXPECT_TRUE(details.contains(QLatin1String("F1"))) << details.toStdString();
    EXPECT_EQ(form->MainButtonMode(), TMainForm::mmIdle) << "no countdown when there was nothing to check";
    saveScreenshot(*form, "console-empty-catalog.png");
    EXPECT_FALSE(Timer2(*form)->isActive()) << "no exit countdown runs";
    // A running countdown would end the caption with a parenthesised number.
    EXPECT_FALSE(InstallButton(*form)->text().endsWith(u')')) << InstallButton(*form)->text().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(terminated, 0);
}

// The about box shows the program name and version in bold, opens only web and mail links, plays
// the warning sound and is centred on the main window.
TEST_F(ConsoleTest, AboutBoxShowsTitleVersionAndOpensLinks) {
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    // Away from the middle of the screen, so that centred on the one is not centred on the other.
    form->move(20, 30);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QString title, label;
    QPoint aboutCentre;
    // Runs while the box is shown: it records title, label and position, checks the notice and its
    // link colour, saves screenshots, follows four links and closes with Button1.
    dialogs.onDialog = [&](QDialog& dialog) {
        auto& about = dynamic_cast<TAboutForm&>(dialog);
        title = about.windowTitle();
        label = Label1(about)->text();
        aboutCentre = about.frameGeometry().center();
        EXPECT_TRUE(Label1(about)->font().bold());
        EXPECT_EQ(LinkLabel1(about)->Caption(), TAboutForm::NoticeText());
        EXPECT_EQ(LinkLabel1(about)->LinkColor(), QColor(255, 128, 0));
        saveScreenshot(about, "console-about.png");
        saveScreenshotOver(*form, about, "console-about-over-main.png");
        // The notice's web site and mail address open; no other scheme does.
        for (const char* uri : {"https://www.orveld.com/", "mailto:support@orveld.com", "httpx://x.test/",
                                "file:///etc/passwd"})
            LinkLabel1(about)->OnLinkClick(LinkLabel1(about), QString::fromLatin1(uri), QString(), QString());
        Button1(about)->click();
        return about.result();
    };
    AboutAction(*form)->trigger();
    EXPECT_EQ(title, QStringLiteral("About"));
    // The "FileVersion" of the running program (the test's own).
    EXPECT_EQ(label, QStringLiteral("Quorvanes 1.0.0.7"));
    // Opening the box plays exactly one warning sound.
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Warning});
    // Centred on the main window.
    const QPoint mainCentre = form->frameGeometry().center();
    // A difference of up to two pixels is allowed for rounding when centring.
    EXPECT_LE((aboutCentre - mainCentre).manhattanLength(), 2)
        << aboutCentre.x() << "," << aboutCentre.y() << " vs " << mainCentre.x() << "," << mainCentre.y();
    ASSERT_EQ(dialogs.openedUrls().size(), 2u);
    EXPECT_EQ(dialogs.openedUrls()[1].scheme(), QStringLiteral("mailto"));

    // The version label is the program name, a space and the version; an empty version leaves the
    // trailing space.
    TAboutForm about;
    about.SetVersionText(QStringLiteral("1.1.4.46"));
    EXPECT_EQ(Label1(about)->text(), QStringLiteral("Quorvanes 1.1.4.46"));
    about.SetVersionText(QString()); // a program without version information
    EXPECT_EQ(Label1(about)->text(), QStringLiteral("Quorvanes "));
}

// In the about box, Enter presses OK until focus is moved to a link; on the link, Enter opens it
// and a failed open is reported.
TEST_F(ConsoleTest, AboutBoxEnterPressesOkUntilTheUserTabsToALink) {
    dialogs.openResult = false; // no browser or mail program on this desktop
    QWidget* focusAtOpen = nullptr;
    int result = -1;
    dialogs.onDialog = [&](QDialog& dialog) {
        auto& about = dynamic_cast<TAboutForm&>(dialog);
        // The box is made active so that it gets focus and the key clicks reach it.
        QApplication::setActiveWindow(&about);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&about));
        focusAtOpen = QApplication::focusWidget();
        EXPECT_TRUE(Button1(about)->isDefault());
        saveScreenshot(about, "console-about-focus.png");
        // Return goes to the focused widget, which at opening is the default OK button.
        QTest::keyClick(about.focusWidget(), Qt::Key_Return);
        result = about.result();
        return about.result();
    };
    // Shown without a parent window.
    TAboutForm::ShowFor(nullptr);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(dialogs.openedUrls().empty()) << "Enter opened a link the user never chose";
    ASSERT_NE(focusAtOpen, nullptr);
    EXPECT_EQ(focusAtOpen->objectName(), QStringLiteral("Button1"));

    // Tabbed to the web site, Enter follows it; no browser starts, and the box says so.
    dialogs.onDialog = [&](QDialog& dialog) {
        auto& about = dynamic_cast<TAboutForm&>(dialog);
        QApplication::setActiveWindow(&about);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&about));
        // One Tab moves focus from Button1 to the link label.
        QTest::keyClick(about.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(about.focusWidget(), LinkLabel1(about));
        // With openResult false the open fails, so a message gives the address as its informative
        // text.
        QTest::keyClick(about.focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(about.isVisible()) << "following a link does not close the box";
        Button1(about)->click();
        return about.result();
    };
    TAboutForm::ShowFor(nullptr);
    ASSERT_EQ(dialogs.openedUrls().size(), 1u);
    EXPECT_EQ(dialogs.openedUrls()[0], QUrl(QStringLiteral("https://www.orveld.com/")));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].text, QStringLiteral("No web browser could be started. The address is:"));
    EXPECT_EQ(dialogs.requests()[0].informativeText, QStringLiteral("https://www.orveld.com/"));
}

// A build without an update site leaves out the console's own entry and says the package manager
// updates it.
TEST_F(ConsoleTest, WithoutAnUpdateSiteTheConsoleNeitherRegistersNorChecksItself) {
    // The rest applies only when the build names no default update site.
    if (!orveld::DefaultUpdatesRoot().empty())
        GTEST_SKIP() << "this build names an update site";
    writeThreeEntries();
    // A console with a site registers itself; one without removes that entry again.
    makeForm({QStringLiteral("/offline")}).reset();
    ASSERT_TRUE(UserRegistry().keyExists(CatalogEntryKey(std::string(QuorvmanGUID))));
    // With no root left, the next form deletes that entry again and lists only B and C.
    qunsetenv("ORVELD_UPDATES_ROOT");
    auto form = makeForm({QStringLiteral("/offline")});
    ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 2 && !form->IsWorking(); }, 3000));
    EXPECT_FALSE(UserRegistry().keyExists(CatalogEntryKey(std::string(QuorvmanGUID))));
    ASSERT_EQ(form->RowCount(), 2);
    for (int i = 0; i < form->RowCount(); ++i)
        EXPECT_NE(form->Row(i)->Data()->GUID, std::string(QuorvmanGUID));

    QString notice;
    dialogs.onDialog = [&](QDialog& dialog) {
        auto& about = dynamic_cast<TAboutForm&>(dialog);
        notice = LinkLabel1(about)->Caption();
        saveScreenshot(about, "console-about-package-managed.png");
        // The box is never closed here; 0 is handed back as its result.
        return 0;
    };
    AboutAction(*form)->trigger();
    EXPECT_TRUE(notice.endsWith(QLatin1String("Updated by your system's package manager")))
        << notice.toStdString();
}

// The help page sits beside the program: only the last suffix of the file name is replaced by
// .html, or .html is added when there is none. A dot in a directory name does not count. When the
// page is missing, only the default sound plays.
TEST_F(ConsoleTest, HelpPageIsBesideTheProgramAndAMissingOneBeeps) {
    const struct {
        const char* exe;
        const char* help;
    } cases[] = {
        {"/opt/orveld/quorvman", "/opt/orveld/quorvman.html"},
        {"/opt/orveld/quorvman.exe", "/opt/orveld/quorvman.html"},
        {"/opt/or.veld/quorvman", "/opt/or.veld/quorvman.html"},
        {"/opt/orveld/quorvman.1.2", "/opt/orveld/quorvman.1.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpFileFor(QString::fromLatin1(c.exe)), QString::fromLatin1(c.help));

    // The build puts the page beside the console.
    const QString page = HelpFileFor(QStringLiteral(QUORVMAN_PATH));
    EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
    EXPECT_THAT(testsupport::readFile(page.toStdString()), testing::HasSubstr("<title>Quorvanes Manager"));

    // The test program has no page: only the default beep.
    auto form = makeForm({QStringLiteral("/offline")});
    Timer1(*form)->stop();
    // The test binary has no page beside it, so nothing opens and no message appears.
    ViewHelpAction(*form)->trigger();
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Default});
    EXPECT_TRUE(dialogs.openedUrls().empty());
    EXPECT_TRUE(dialogs.requests().empty());
}

// The help page goes to the desktop when that works, and otherwise into the console's own help
// window, which passes outside links on the same way.
TEST_F(ConsoleTest, HelpWithoutABrowserOpensInOurOwnWindow) {
    const QUrl page = QUrl::fromLocalFile(HelpFileFor(QStringLiteral(QUORVMAN_PATH)));
    // openResult defaults to success here, so the service takes the page and the help window stays
    // hidden.
    orveld::OpenHelpPage(page);
    ASSERT_EQ(dialogs.openedUrls(), std::vector<QUrl>{page});
    EXPECT_FALSE(orveld::THelpWindow::instance().isVisible()) << "the browser took it";

    dialogs.openResult = false;
    orveld::OpenHelpPage(page);
    // A single window instance is shared across calls and tests.
    orveld::THelpWindow& window = orveld::THelpWindow::instance();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.Browser->source(), page);
    EXPECT_TRUE(window.windowTitle().startsWith(QLatin1String("Quorvanes Manager")))
        << window.windowTitle().toStdString();
    // More than 200 characters show that the page loaded and was not left blank.
    EXPECT_GT(window.Browser->toPlainText().size(), 200);
    saveScreenshot(window, "console-help-window.png");

    // An outside link of the page goes to the desktop, or into a message with its address.
    emit window.Browser->anchorClicked(QUrl(QStringLiteral("https://example.test/more")));
    EXPECT_EQ(window.Browser->source(), page);
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].informativeText, QStringLiteral("https://example.test/more"));
    // The shared window is closed so it does not stay visible for later tests.
    window.close();
}

// Without a display, help switches print the switch list to stdout and exit 0. Starting without
// them exits 1 with a message on stderr instead of letting Qt pick a platform and abort.
TEST(ConsoleWithoutDisplay, PrintsTheSwitchesOrSaysWhyItCannotStart) {
    // As in a text console: no display, and the platform Qt would pick by itself.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY"),
                     wayland = qgetenv("WAYLAND_DISPLAY");
    // The variables are cleared only around the child runs and put back right after, before any
    // check can return early.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const auto help = testsupport::runProcess({QUORVMAN_PATH, "/?"});
    const auto upper = testsupport::runProcess({QUORVMAN_PATH, "/offline", "/HELP"});
    const auto plain = testsupport::runProcess({QUORVMAN_PATH, "/offline"});
    const auto dashed = testsupport::runProcess({QUORVMAN_PATH, "--help"});
    const auto shortDashed = testsupport::runProcess({QUORVMAN_PATH, "/offline", "-h"});
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);

    EXPECT_EQ(help.exitCode, 0) << help.err;
    // The printed text is the help lines joined with newlines, plus a final newline.
    EXPECT_EQ(help.out, CommandLineHelpLines().join(u'\n').toStdString() + "\n");
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
    EXPECT_EQ(upper.out, help.out);
    // Exit code 1 is the console's own refusal; the platform plug-in's abort would end
    // differently.
    EXPECT_EQ(plain.exitCode, 1) << "not the platform plug-in's abort";
    EXPECT_EQ(plain.out, "");
    EXPECT_THAT(plain.err, testing::HasSubstr("quorvman: no display"));
    // GNU-style --help and -h print the same text.
    for (const auto& r : {dashed, shortDashed}) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, help.out);
    }
}

// timeout ends a window that opens after 30 s, and timeout then exits with 124, so exit 0 with the
// help text shows the help was printed without a window.
TEST(ConsoleCommandLine, DashedHelpPrintsTheSwitchesInsteadOfOpeningTheWindow) {
    // With a display too: a window would keep running, so the time-out ends it.
    for (const char* option : {"--help", "-h"}) {
        const auto r = testsupport::runProcess({"/usr/bin/timeout", "30", QUORVMAN_PATH, "/offline", option});
        EXPECT_EQ(r.exitCode, 0) << option << ": " << r.err;
        EXPECT_EQ(r.out, CommandLineHelpLines().join(u'\n').toStdString() + "\n") << option;
    }
}

// The check dialog counts finished checks; its Cancel triggers the main window's main action, and
// the dialog only closes while Cancel is enabled.
TEST_F(ConsoleTest, CheckDialogCountsAndOnlyClosesWhileCancelIsEnabled) {
    // Stands for the main window's main action that Cancel triggers.
    QAction main;
    int triggered = 0;
    QObject::connect(&main, &QAction::triggered, [&] { ++triggered; });
    TCheckForm dialog(nullptr, &main);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorvanes"));
    EXPECT_EQ(named<QLabel>(dialog, "lblDetails")->text(), QStringLiteral("Starting..."));
    EXPECT_EQ(LinkLabel1(dialog)->Caption(), QStringLiteral("<b>Checking for updates...</b>"));
    dialog.show();
    // SetCheckCount sets the total; each StepProgress(1) adds one, so two steps give "2 of 5" and
    // a bar value of 2.
    dialog.SetCheckCount(5);
    dialog.StepProgress(1);
    dialog.StepProgress(1);
    EXPECT_EQ(named<QLabel>(dialog, "lblDetails")->text(), QStringLiteral("2 of 5 checks done"));
    EXPECT_EQ(ProgressBar1(dialog)->value(), 2);
    saveScreenshot(dialog, "console-checkdialog.png");
    CancelButton(dialog)->click();
    EXPECT_EQ(triggered, 1) << "Cancel runs the main window's main button";

    // Escape is no way out while the pass runs: the dialog stays and nothing is cancelled.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(triggered, 1);

    // With Cancel disabled, close() is refused and returns false.
    dialog.DisableCancel();
    EXPECT_FALSE(dialog.close());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Enabling the button directly is enough for close() to succeed again.
    CancelButton(dialog)->setEnabled(true);
    EXPECT_TRUE(dialog.close());
}

// At close a stored version later than the record's is kept, and a missing one is filled from the
// record.
TEST_F(ConsoleTest, ClosingNeverMovesAStoredVersionBack) {
    writeThreeEntries();
    auto form = makeForm({QStringLiteral("/offline")});
    ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 3; }, 3000));
    // While the console is open, Beta installs its update and Gamma's entry loses
    // its version.
    UserRegistry reg;
    reg.writeString(CatalogEntryKey(GuidB), "Version", "2.2.0.0");
    reg.deleteValue(CatalogEntryKey(GuidC), "Version");
    form->Row(0)->Data()->LastCheck = 45400;
    form.reset();
    EXPECT_EQ(reg.readString(CatalogEntryKey(GuidB), "Version"), "2.2.0.0");
    EXPECT_EQ(reg.readString(CatalogEntryKey(GuidC), "Version"), "3.0.0.1") << "written where it was missing";
    // LastCheck is still written when it is later than the stored one.
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidB), "LastCheck"), 45400);
}

// While another writer holds the store's lock, listing must not wait for the busy time-out.
// Closing waits at most one time-out in all, then drops the write-back and logs it.
TEST_F(ConsoleTest, AnotherProcessHoldingTheWriteLockFreezesNeitherStartNorClose) {
    constexpr int kTimeoutMs = 3000;
    // Every UserRegistry made after this waits up to 3 s for a busy store; the default is put back
    // to 10 s at the end.
    UserRegistry::setDefaultBusyTimeoutMs(kTimeoutMs);
    writeThreeEntries();
    {
        // Three more entries with only a title, so five rows are expected in all.
        UserRegistry reg;
        for (int i = 0; i < 3; ++i)
            reg.writeString(CatalogEntryKey("{4D000000-0000-4000-8000-00000000000" + std::to_string(i) + "}"),
                            "Title", "More " + std::to_string(i));
    }
    LogCapture log;
    {
        // Holds the store's write lock for this scope, as another process would.
        testsupport::StoreWriteLock lock(testsupport::registryPath());
        auto form = makeForm();
        form->show();
        QElapsedTimer timer;
        timer.start();
        // Listed well before a writer's time-out could have passed.
        ASSERT_TRUE(waitUntil([&] { return form->RowCount() == 5; }, kTimeoutMs - 500))
            << form->RowCount() << " rows after " << timer.elapsed() << " ms; " << log.all().toStdString();
        EXPECT_LT(timer.elapsed(), kTimeoutMs) << "the listing waited for the writer";
        EXPECT_EQ(log.all().indexOf(QStringLiteral("write-back")), -1) << log.all().toStdString();

        // Every record gets a later LastCheck, so closing has something to write for each row.
        for (int r = 0; r < form->RowCount(); ++r)
            form->Row(r)->Data()->LastCheck = 46000;
        timer.restart();
        form.reset();
        // Five rows each waiting a full time-out would take 15 s; less than 6 s means one time-out
        // was shared.
        EXPECT_LT(timer.elapsed(), 2 * kTimeoutMs) << "one time-out for all rows, not one each";
        EXPECT_NE(
            log.all().indexOf(QStringLiteral("orveld.console: Catalog write-back of 5 product(s) dropped")),
            -1)
            << log.all().toStdString();
    }
    UserRegistry reg;
    EXPECT_EQ(reg.readDate(CatalogEntryKey(GuidB), "LastCheck"), NewYearAfternoon) << "dropped, not retried";
    EXPECT_TRUE(dialogs.requests().empty());
    // Later tests expect the usual busy time-out.
    UserRegistry::setDefaultBusyTimeoutMs(10000);
}

// A damaged value table gives an empty list, a "malformed" log line and a non-empty Details text,
// with no message box and no termination.
TEST_F(ConsoleTest, ADamagedStoreIsLoggedNotShown) {
    writeThreeEntries();
    // Damages the store's value table after the entries are written, so the start-up read fails.
    testsupport::damageStoreTable(testsupport::registryPath(), "vals");
    LogCapture log;
    auto form = makeForm({QStringLiteral("/offline")});
    // A Details text appears once the failed start-up pass has ended.
    ASSERT_TRUE(waitUntil([&] { return !lblDetails(*form)->text().isEmpty(); }, 3000));
    EXPECT_EQ(form->RowCount(), 0);
    EXPECT_NE(log.all().indexOf(QStringLiteral("malformed")), -1) << log.all().toStdString();
    EXPECT_TRUE(dialogs.requests().empty());
    EXPECT_EQ(terminated, 0);
}

} // namespace
