/*
 * Drives the index dialog TCreateIdxForm through its widgets, which it finds by object name. File
 * and message boxes are answered from a ScriptedDialogService queue, and a SoundRecorder catches
 * the sounds the dialog plays. Fixture programs from PE_DIR are copied under setup-like names into
 * the test directory, then picked through the Browse button or through Ctrl+Return in the version
 * field. The saved XML is parsed back with ReadUpdateIndex and compared with sizes and SHA-256
 * digests computed here. Each answer must be queued before the click that asks for it; a file
 * request with no queued answer behaves as cancelled, which several tests use to look at a
 * proposal without saving.
 */
#include "IndexDlg.h"

#include "DateTime.h"
#include "DialogService.h"
#include "IndexAuthoring.h"
#include "IndexFile.h"
#include "LinkLabel.h"
#include "Sha256.h"
#include "Sound.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <tuple>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace orveld;
using testsupport::readFile;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// Fixture programs are read from the folder the build passes in as PE_DIR.
std::string peFixture(const char* name) {
    return std::string(PE_DIR) + "/" + name;
}

// A copy of a fixture program under the name a maker would give it.
QString placeFile(const char* fixture, const std::string& relative) {
    // Returns the absolute path, the form in which a file dialog answer is queued.
    const std::string path = testDir() + "/" + relative;
    writeFile(path, readFile(peFixture(fixture)));
    return QString::fromStdString(path);
}

// Narrowed to 32 bits to compare with the size fields of the IndexEntry values parsed back from
// the index.
std::int32_t sizeOf(const QString& path) {
    return static_cast<std::int32_t>(std::filesystem::file_size(path.toStdString()));
}

// The digest the index publishes for the file.
std::string sha256Of(const QString& path) {
    return orveld::Sha256Hex(orveld::Sha256OfFile(path.toStdString()));
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Screenshots for looking at the dialog: written when ORVELD_SCREENSHOTS names a folder.
void saveScreenshot(QWidget& widget, const char* name) {
    // Unset or empty, the variable turns every call into a no-op, so tests never depend on
    // screenshots being written.
    const char* dir = std::getenv("ORVELD_SCREENSHOTS");
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    if (widget.layout())
        widget.layout()->activate(); // texts changed just now
    widget.grab().save(QString::fromLocal8Bit(dir) + u'/' + QString::fromLatin1(name));
}

const char* const WithVersion = "OneLanguage-x86_64.exe"; // FileVersion 3.1.4.15
const char* const AppProgram = "OneLanguage-x86_64.dll";  // the same version, another size
const char* const NoVersion = "NoResource-x86_64.exe";

class IndexDlgTest : public ::testing::Test {
protected:
    // The form is shown and made active before each test, and SetUp waits until it is, because
    // focus checks and key clicks need an active window.
    void SetUp() override {
        QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
        form = std::make_unique<TCreateIdxForm>();
        form->move(150, 100);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    template <typename T> T* child(const char* name) {
        // A missing child is reported with its name as a failure, but the lookup still returns, so
        // the test carries on.
        auto* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* SetupEdit() { return child<QLineEdit>("SetupEdit"); }
    QLineEdit* VersionEdit() { return child<QLineEdit>("VersionEdit"); }
    QLineEdit* PortableEdit() { return child<QLineEdit>("PortableEdit"); }
    QPlainTextEdit* NotesMemo() { return child<QPlainTextEdit>("NotesMemo"); }
    QCheckBox* PortableCheckBox() { return child<QCheckBox>("PortableCheckBox"); }
    QCheckBox* OnlyPortableCheckBox() { return child<QCheckBox>("OnlyPortableCheckBox"); }
    QPushButton* OKButton() { return child<QPushButton>("OKButton"); }
    TLinkLabel* lblDetails() { return child<TLinkLabel>("lblDetails"); }

    void chooseSetup(const QString& path) {
        // The answer goes into the queue first because the click opens the file dialog at once,
        // and that dialog takes the next queued answer.
        dialogs.addFileAnswer(path);
        child<QPushButton>("FileButton")->click();
    }
    void chooseApplication(const QString& path) {
        dialogs.addFileAnswer(path);
        // Ctrl+Return in the version field asks for the application's file, the same request the
        // version button makes.
        QTest::keyClick(VersionEdit(), Qt::Key_Return, Qt::ControlModifier);
    }
    // Saves through the Save button; the index's bytes, or "" when nothing was written.
    std::string save(const QString& path) {
        // Queued before the click, so the Save dialog gets this path; a refusal or an error later
        // in the save leaves no file, and the method then returns "".
        dialogs.addFileAnswer(path);
        OKButton()->click();
        return std::filesystem::exists(path.toStdString()) ? readFile(path.toStdString()) : std::string();
    }
    void clickImport() {
        // The centre of the first rectangle of the first link is used, so the click lands on the
        // link's text and not on the label's empty area.
        auto* link = child<TLinkLabel>("LinkLabel1");
        ASSERT_FALSE(link->Links().empty());
        const TRect r = link->Links().front().Rects[0];
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseMove(link, at);
        QTest::mouseClick(link, Qt::LeftButton, {}, at);
    }

    SoundRecorder sounds;
    ScriptedDialogService dialogs;
    std::unique_ptr<TCreateIdxForm> form;
};

// Tab goes top to bottom, left to right through every control that takes input,
// the version button included; the preview takes no focus, whatever its links.
TEST_F(IndexDlgTest, TabOrderFollowsTheLayout) {
    // A chosen setup and the portable box make every input control enabled; the notes include a
    // link so that the preview has one to skip.
    chooseSetup(placeFile(WithVersion, "dist/MyApp-Setup-2.1.0.exe"));
    PortableCheckBox()->setChecked(true);
    NotesMemo()->setPlainText(QStringLiteral("See <a href=\"https://example.org\">the notes</a>."));
    ASSERT_EQ(lblDetails()->LinkCount(), 1);
    // Lets pending updates run before the Save button's enabled state is read.
    QApplication::processEvents();
    ASSERT_TRUE(OKButton()->isEnabled());

    PortableCheckBox()->setFocus(Qt::TabFocusReason);
    // Focus starts at PortableCheckBox; 11 Tabs give 12 names, and the last one wraps back to the
    // first.
    std::vector<std::string> order{QApplication::focusWidget()->objectName().toStdString()};
    QList<QWidget*> widgets{QApplication::focusWidget()};
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName().toStdString());
        widgets << QApplication::focusWidget();
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"PortableCheckBox", "OnlyPortableCheckBox", "PortableEdit",
                                        "SetupEdit", "FileButton", "VersionEdit", "VerButton", "NotesMemo",
                                        "LinkLabel1", "OKButton", "CancelButton", "PortableCheckBox"}));
    // As laid out: each stop lies below the one before, or on its row to the right.
    for (qsizetype i = 1; i + 1 < widgets.size(); ++i) {
        const QRect a(widgets[i - 1]->mapTo(form.get(), QPoint()), widgets[i - 1]->size());
        const QRect b(widgets[i]->mapTo(form.get(), QPoint()), widgets[i]->size());
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() > a.top())
            << order[static_cast<std::size_t>(i) - 1] << " -> " << order[static_cast<std::size_t>(i)];
    }

    // Written only when this variable is set.
    if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/index-dialog.png"));

    // The version button by keyboard, and the preview never in focus.
    QApplication::focusWidget()->setFocus(); // PortableCheckBox
    // Tabs forward from PortableCheckBox, so the button is reached by keyboard alone; Space then
    // presses it.
    while (QApplication::focusWidget()->objectName() != QStringLiteral("VerButton"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    dialogs.addFileAnswer(placeFile(AppProgram, "build/myapp"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The application file "myapp" has no extension, so the portable name is just "latest-"
    // followed by it.
    EXPECT_EQ(PortableEdit()->text(), QStringLiteral("latest-myapp"));
    EXPECT_EQ(std::count(order.begin(), order.end(), "lblDetails"), 0);
    EXPECT_EQ(lblDetails()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(lblDetails()->parentWidget()->parentWidget()->focusPolicy(), Qt::NoFocus); // its scroll area
}

// Nothing is chosen yet, so Save and the portable controls stay disabled.
TEST_F(IndexDlgTest, StartsEmptyWithTheFocusOnTheBrowseButton) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Create Index Xml"));
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("FileButton"));
    EXPECT_FALSE(OKButton()->isEnabled());
    EXPECT_EQ(OKButton()->text(), QStringLiteral("&Save..."));
    EXPECT_FALSE(OnlyPortableCheckBox()->isEnabled());
    EXPECT_FALSE(PortableEdit()->isEnabled());
    EXPECT_TRUE(SetupEdit()->isReadOnly());
    saveScreenshot(*form, "index-dialog-empty.png");

    // The file dialog keeps its title and filters; "All Files" takes names without extension.
    child<QPushButton>("FileButton")->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const FileDialogRequest& open = dialogs.fileRequests()[0];
    EXPECT_EQ(open.title, QStringLiteral("Select Setup File..."));
    EXPECT_EQ(open.filter, QStringLiteral("Setup Files (*.exe *.msi);;All Files (*)"));
    EXPECT_EQ(open.defaultSuffix, QStringLiteral("exe"));
    EXPECT_TRUE(open.mustExist);
    EXPECT_EQ(open.mode, QFileDialog::AcceptOpen);
    EXPECT_TRUE(SetupEdit()->text().isEmpty()) << "cancelled: nothing changes";
}

// The fixed size is checked together with each listed widget: at least as wide as its minimum size
// hint and wholly inside the form.
TEST_F(IndexDlgTest, OpensAtItsSizeAtTheDefaultFont) {
    EXPECT_EQ(form->size(), QSize(425, 442));
    saveScreenshot(*form, "index-dialog-size.png");
    // Nothing is cut short to fit.
    for (const char* name : {"Label4", "PortableCheckBox", "OnlyPortableCheckBox", "Label5", "FileButton",
                             "Label3", "LinkLabel1", "OKButton", "CancelButton"}) {
        auto* w = child<QWidget>(name);
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        EXPECT_TRUE(form->rect().contains(QRect(w->mapTo(form.get(), QPoint()), w->size()))) << name;
    }
}

TEST_F(IndexDlgTest, LinesTypedInTheNotesPreviewAsSpaces) {
    NotesMemo()->setFocus();
    // The text is typed through key events rather than set, so the Return goes through the field's
    // own handling.
    QTest::keyClicks(NotesMemo(), QStringLiteral("alpha"));
    QTest::keyClick(NotesMemo(), Qt::Key_Return);
    QTest::keyClicks(NotesMemo(), QStringLiteral("<b>beta</b>"));
    ASSERT_EQ(NotesMemo()->toPlainText(), QStringLiteral("alpha\n<b>beta</b>"));
    saveScreenshot(*form, "index-dialog-two-lines.png");
    // What the preview shows: both words on one line, a space between them.
    const auto& runs = lblDetails()->Links();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Text + runs[1].Text, QStringLiteral("alpha beta"));
    EXPECT_EQ(runs[0].Rects[0].Top, runs[1].Rects[0].Top) << "one line";
}

TEST_F(IndexDlgTest, SetupWithoutVersionInformationAsksForTheVersion) {
    // This fixture has no version resource, so the dialog leaves the version empty, shows the
    // note, plays the Information sound and moves focus to the version field.
    const QString setup = placeFile(NoVersion, "Tool-Setup.exe");
    chooseSetup(setup);
    EXPECT_EQ(SetupEdit()->text(), QStringLiteral("Tool-Setup.exe"));
    EXPECT_TRUE(VersionEdit()->text().isEmpty());
    EXPECT_EQ(
        lblDetails()->Caption(),
        QStringLiteral("<b>Note bene</b>: This file doesn't contain any version information. Please, pick it "
                       "up from your applicatian's main executable file, or enter it manually."));
    EXPECT_EQ(QApplication::focusWidget(), VersionEdit());
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Information});
    EXPECT_FALSE(OKButton()->isEnabled());

    // Typing a version is the only step Save was waiting for.
    QTest::keyClicks(VersionEdit(), QStringLiteral("1.0.0.7"));
    EXPECT_TRUE(OKButton()->isEnabled());
    const std::string text = save(q(testDir() + "/Tool-Setup.xml"));
    const UpdateIndex index = ReadUpdateIndex(text);
    ASSERT_TRUE(index.Setup);
    // The fields are the published name, the version, the size and the digest, the last two
    // computed here from the copied file.
    EXPECT_EQ(*index.Setup, (IndexEntry{"Tool-Setup.exe", "1.0.0.7", sizeOf(setup), sha256Of(setup)}));
}

TEST_F(IndexDlgTest, SavesIntoTheOutputFolderAndReadsBackThroughTheEngine) {
    // The setup lies in MyApp, and an Output folder is created beside it, so the save should be
    // proposed inside MyApp/Output.
    const QString setup = placeFile(WithVersion, "MyApp/MyApp-Setup-2.1.0.exe");
    std::filesystem::create_directories(testDir() + "/MyApp/Output");
    chooseSetup(setup);
    EXPECT_EQ(SetupEdit()->text(), QStringLiteral("MyApp-Setup-2.1.0.exe"));
    // The version comes from the fixture's file version resource, so focus moves on to the notes.
    EXPECT_EQ(VersionEdit()->text(), QStringLiteral("3.1.4.15"));
    EXPECT_EQ(QApplication::focusWidget(), NotesMemo());
    EXPECT_TRUE(sounds.sounds().empty());
    ASSERT_TRUE(OKButton()->isEnabled());

    NotesMemo()->setPlainText(QStringLiteral("<b>New:</b> faster start-up.<br>\nFixed the "
                                             "<a href=\"https://example.org/bugs/17\">crash on exit</a>."));
    EXPECT_EQ(lblDetails()->Caption(), NotesMemo()->toPlainText()) << "the preview shows the notes";
    saveScreenshot(*form, "index-dialog-filled.png");

    // Cancelling the save dialog writes nothing and keeps the dialog.
    OKButton()->click();
    const FileDialogRequest& proposal = dialogs.fileRequests().back();
    const QString output = q(testDir() + "/MyApp/Output");
    EXPECT_EQ(proposal.title, QStringLiteral("Save Index As..."));
    EXPECT_EQ(proposal.mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(proposal.confirmOverwrite);
    EXPECT_EQ(proposal.directory, output);
    // The proposed name is IndexBaseName of the setup plus ".xml": "MyApp-Setup-2.1.0.exe" gives
    // "MyApp-Setup.xml".
    EXPECT_EQ(proposal.fileName, output + QStringLiteral("/MyApp-Setup.xml"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Saved());

    const QString target = output + QStringLiteral("/MyApp-Setup.xml");
    testsupport::ManualClock clock(testsupport::localMoment(2024, 5, 6, 14, 30, 0, 250));
    // ScopedClock makes the dialog read the manual clock only inside this lambda, so the created
    // stamp is the fixed moment set above.
    const std::string text = [&] {
        ScopedClock use(clock);
        return save(target);
    }();
    // A successful save closes the dialog as Accepted.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->Saved());
    EXPECT_EQ(form->SaveDialog1().FileName, target);
    const UpdateIndex index = ReadUpdateIndex(text);
    ASSERT_TRUE(index.Setup);
    EXPECT_EQ(*index.Setup,
              (IndexEntry{"MyApp-Setup-2.1.0.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}));
    EXPECT_FALSE(index.Portable);
    // Written now, in local time.
    const auto createdAt = text.find("created=\"") + 9;
    const auto created =
        SplitDateTime(std::stod(text.substr(createdAt, text.find('"', createdAt) - createdAt)));
    ASSERT_TRUE(created);
    EXPECT_EQ(std::tuple(created->Year, created->Month, created->Day, created->Hour, created->Minute,
                         created->Second, created->Millisecond),
              std::tuple(2024, 5u, 6u, 14, 30, 0, 250));
    // The saved notes span two lines. Read back, the line break between them is gone, while the
    // six-space indent of the second line stays.
    EXPECT_EQ(index.Notes, "<b>New:</b> faster start-up.<br>      Fixed the <a "
                           "href=\"https://example.org/bugs/17\">crash on exit</a>.");
    EXPECT_EQ(std::filesystem::directory_iterator(output.toStdString())->path().filename(), "MyApp-Setup.xml")
        << "no temporary file is left beside it";
}

TEST_F(IndexDlgTest, TheSetupFieldIsReadOnlyLooksItAndItsLettersFireNoLink) {
    // The setup file's name is shown in a read-only field, which must look unlike the fields that
    // take typing.
    chooseSetup(placeFile(WithVersion, "MyApp/MyApp-Setup-2.1.0.exe"));
    EXPECT_TRUE(SetupEdit()->isReadOnly());
    EXPECT_NE(SetupEdit()->palette().color(QPalette::Base), VersionEdit()->palette().color(QPalette::Base))
        << "looks like the fields that take typing";
    EXPECT_EQ(SetupEdit()->palette().color(QPalette::Base), form->palette().color(QPalette::Window));
    saveScreenshot(*form, "index-dialog-read-only-setup.png");

    const auto fileDialogs = dialogs.fileRequests().size();
    SetupEdit()->setFocus();
    // Typing in the read-only field must change nothing and must not set off any shortcut; a
    // letter such as "i" must not open the import dialog.
    QTest::keyClicks(SetupEdit(), QStringLiteral("isi"));
    EXPECT_EQ(dialogs.fileRequests().size(), fileDialogs) << "\"i\" opened \"Open Index File...\"";
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(SetupEdit()->text(), QStringLiteral("MyApp-Setup-2.1.0.exe"));
}

TEST_F(IndexDlgTest, ANameCarryingTheSetupsVersionIsSavedOnlyWhenConfirmed) {
    // Both the setup name and the proposed index name carry the version "1.1", so saving under
    // that name needs a confirmation.
    const QString setup = placeFile(WithVersion, "MyApp/myapp-1.1-setup.exe");
    chooseSetup(setup);
    OKButton()->click(); // cancelled: just the proposal
    const QString proposed = dialogs.fileRequests().back().fileName;
    EXPECT_EQ(proposed, q(testDir() + "/MyApp/myapp-1.1-setup.xml"));
    EXPECT_TRUE(dialogs.requests().empty());

    // No refuses the warning, so save returns "" and the dialog stays open, unsaved.
    dialogs.addAnswer(QMessageBox::No);
    EXPECT_EQ(save(proposed), "");
    ASSERT_EQ(dialogs.requests().size(), 1u);
    const MessageRequest& warning = dialogs.requests().back();
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_THAT(warning.text.toStdString(), testing::HasSubstr("\"myapp-1.1-setup.xml\""));
    EXPECT_THAT(warning.text.toStdString(), testing::HasSubstr("IndexName"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Saved());

    // Another name passes without a word; the maker's choice of this one is kept.
    EXPECT_NE(save(q(testDir() + "/MyApp/myapp.xml")), "");
    EXPECT_EQ(dialogs.requests().size(), 1u);
    EXPECT_TRUE(form->Saved());
}

TEST(IndexNameVersion, ANameIsVersionedWhereTheSetupsIs) {
    const struct {
        const char* index;
        const char* setup;
        bool versioned;
    } cases[] = {
        {"myapp-1.1-setup.xml", "myapp-1.1-setup.exe", true},
        {"/www/myapp-2.0.1.xml", "myapp-2.0.1.exe", true},
        {"myapp-setup.xml", "myapp-1.1-setup.exe", false},
        {"myapp.xml", "myapp-1.1-setup.exe", false},
        {"mp3-tools.xml", "mp3-tools-1.1.exe", false}, // one number is a name, not a version
        {"myapp-1.1.xml", "otherapp-1.1.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexNameCarriesSetupVersion(c.index, c.setup), c.versioned) << c.index << " / " << c.setup;
}

TEST_F(IndexDlgTest, PortableVariants) {
    // The two fixtures differ in size, so the checks below can tell which file the portable entry
    // was sized from.
    const QString setup = placeFile(WithVersion, "Rel/Output/MyApp-Setup.exe");
    const QString app = placeFile(AppProgram, "Bin/MyApp.exe");
    ASSERT_NE(sizeOf(setup), sizeOf(app));
    chooseSetup(setup);

    // No application file: ticking the option publishes the setup under "latest-".
    PortableCheckBox()->click();
    EXPECT_EQ(PortableEdit()->text(), QStringLiteral("latest-MyApp-Setup.exe"));
    EXPECT_TRUE(OnlyPortableCheckBox()->isEnabled());
    EXPECT_TRUE(PortableEdit()->isEnabled());
    UpdateIndex index = ReadUpdateIndex(save(q(testDir() + "/a.xml")));
    ASSERT_TRUE(index.Setup && index.Portable);
    EXPECT_EQ(*index.Portable,
              (IndexEntry{"latest-MyApp-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}));
    EXPECT_EQ(*index.Setup, (IndexEntry{"MyApp-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}));

    // The application's own file, chosen from the version field, starts beside
    // the Output folder and becomes the portable entry with its own size.
    form->show();
    chooseApplication(app);
    const FileDialogRequest& open = dialogs.fileRequests().back();
    EXPECT_EQ(open.title, QStringLiteral("Select Application File..."));
    // The application dialog starts in "Rel", the folder that holds Output, as FolderWithoutOutput
    // gives it.
    EXPECT_EQ(open.directory, q(testDir() + "/Rel"));
    EXPECT_EQ(PortableEdit()->text(), QStringLiteral("latest-MyApp.exe"));
    index = ReadUpdateIndex(save(q(testDir() + "/b.xml")));
    ASSERT_TRUE(index.Setup && index.Portable);
    EXPECT_EQ(*index.Portable, (IndexEntry{"latest-MyApp.exe", "3.1.4.15", sizeOf(app), sha256Of(app)}));
    EXPECT_EQ(*index.Setup, (IndexEntry{"MyApp-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}));

    // Asked again, the application dialog starts at the file chosen before.
    form->show();
    // A second request starts at the file chosen before, in its own folder.
    child<QToolButton>("VerButton")->click();
    EXPECT_EQ(dialogs.fileRequests().back().fileName, app);
    EXPECT_EQ(dialogs.fileRequests().back().directory, q(testDir() + "/Bin"));
}

TEST_F(IndexDlgTest, OnlyPortableModeWritesOnlyThePortableEntry) {
    // With both boxes ticked, the first row asks for a portable file instead of a setup, and its
    // label and button text change to match.
    PortableCheckBox()->click();
    OnlyPortableCheckBox()->click();
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("Portable &File:"));
    EXPECT_EQ(child<QPushButton>("FileButton")->text(), QStringLiteral("&Browse for a Portable..."));
    const QString exe = placeFile(WithVersion, "Tool/Tool-1.2.exe");
    chooseSetup(exe);
    EXPECT_EQ(SetupEdit()->text(), QStringLiteral("Tool-1.2.exe"));
    // The portable name is "latest-" plus the chosen file's name.
    EXPECT_EQ(PortableEdit()->text(), QStringLiteral("latest-Tool-1.2.exe"));
    saveScreenshot(*form, "index-dialog-only-portable.png");

    std::string text = save(q(testDir() + "/Tool/Tool.xml"));
    UpdateIndex index = ReadUpdateIndex(text);
    EXPECT_FALSE(index.Setup);
    // The setup element is missing from the raw text, not just absent once parsed.
    EXPECT_EQ(text.find("<setup"), std::string::npos);
    ASSERT_TRUE(index.Portable);
    EXPECT_EQ(*index.Portable, (IndexEntry{"latest-Tool-1.2.exe", "3.1.4.15", sizeOf(exe), sha256Of(exe)}));

    // Without the first box the second keeps its tick but no longer counts.
    form->show();
    // Unticking the first box disables the second but keeps its tick; it is ignored, so the save
    // writes only a setup entry.
    PortableCheckBox()->click();
    EXPECT_TRUE(OnlyPortableCheckBox()->isChecked());
    EXPECT_FALSE(OnlyPortableCheckBox()->isEnabled());
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("Setup &File:"));
    EXPECT_EQ(child<QPushButton>("FileButton")->text(), QStringLiteral("&Browse for a Setup file..."));
    // The version typed here replaces the one read from the file in the saved entry.
    VersionEdit()->setText(QStringLiteral("3.1.4.16")); // an edit after saving
    text = save(q(testDir() + "/Tool/Tool2.xml"));
    index = ReadUpdateIndex(text);
    ASSERT_TRUE(index.Setup);
    EXPECT_EQ(*index.Setup, (IndexEntry{"Tool-1.2.exe", "3.1.4.16", sizeOf(exe), sha256Of(exe)}));
    EXPECT_FALSE(index.Portable);
}

TEST_F(IndexDlgTest, ImportTakesAnIndexNamedLikeTheSetupWithoutAFileDialog) {
    // Import looks for an index named like the setup, here MyApp-Setup.xml in Imp/Output, and
    // opens it without asking.
    chooseSetup(placeFile(WithVersion, "Imp/MyApp-Setup-2.1.exe"));
    std::filesystem::create_directories(testDir() + "/Imp/Output");
    writeFile(testDir() + "/Imp/Output/MyApp-Setup.xml",
              "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\" created=\"1\">\r\n"
              "    <notes format=\"html\">\r\n      <b>One</b>,<br>\r\n      two   and\r\n      three.\r\n"
              "    </notes>\r\n  </update>\r\n</Quorvanes>\r\n");
    const auto requestsBefore = dialogs.fileRequests().size();
    clickImport();
    // Line breaks and the indents after them become single spaces, and the run of spaces in "two
    // and" shrinks to one, so the notes come back as one block.
    EXPECT_EQ(NotesMemo()->toPlainText(), QStringLiteral("<b>One</b>,<br> two and three."));
    EXPECT_EQ(NotesMemo()->document()->blockCount(), 1);
    EXPECT_EQ(dialogs.fileRequests().size(), requestsBefore) << "no file dialog";
    EXPECT_EQ(lblDetails()->Caption(), NotesMemo()->toPlainText());

    // Another format version: an error box, the notes stay.
    writeFile(testDir() + "/Imp/Output/MyApp-Setup.xml", "<update version=\"1.00\"><notes>x</notes>");
    clickImport();
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].text, QStringLiteral("Invalid or unsupported Index version specified"));
    EXPECT_EQ(dialogs.requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.requests()[0].topLeft, form->frameGeometry().topLeft() + QPoint(10, 30));
    EXPECT_EQ(NotesMemo()->toPlainText(), QStringLiteral("<b>One</b>,<br> two and three."));

    // Not there, but in the current folder: taken from there.
    std::filesystem::remove(testDir() + "/Imp/Output/MyApp-Setup.xml");
    writeFile(testDir() + "/Cwd/MyApp-Setup.xml", "<update version=\"1.0\"><notes>From here.</notes>");
    const QString before = QDir::currentPath();
    // With Imp/Output empty, the current folder is tried next; the previous current folder is
    // restored at once so later tests don't depend on it.
    QDir::setCurrent(q(testDir() + "/Cwd"));
    clickImport();
    QDir::setCurrent(before);
    EXPECT_EQ(NotesMemo()->toPlainText(), QStringLiteral("From here."));
    EXPECT_EQ(dialogs.fileRequests().size(), requestsBefore) << "no file dialog";
    // The earlier notes are put back, so the cancelled import below can be shown to leave them
    // alone.
    NotesMemo()->setPlainText(QStringLiteral("<b>One</b>,<br> two and three."));

    // No such index: the file dialog opens in the proposed place.
    clickImport();
    ASSERT_EQ(dialogs.fileRequests().size(), requestsBefore + 1);
    EXPECT_EQ(dialogs.fileRequests().back().title, QStringLiteral("Open Index File..."));
    EXPECT_EQ(dialogs.fileRequests().back().fileName, q(testDir() + "/Imp/Output/MyApp-Setup.xml"));
    EXPECT_EQ(NotesMemo()->toPlainText(), QStringLiteral("<b>One</b>,<br> two and three.")) << "cancelled";
}

TEST_F(IndexDlgTest, LongNoteLinesAreSavedAsTheFieldWrapsThem) {
    chooseSetup(placeFile(WithVersion, "Wrap/App-Setup.exe"));
    QString line;
    // Forty numbered words make a single line far wider than the field, so it must wrap.
    for (int i = 1; i <= 40; ++i)
        line += QStringLiteral("word%1 ").arg(i);
    line = line.trimmed();
    // A final line break adds no empty line.
    NotesMemo()->setPlainText(QStringLiteral("First line.\n") + line + u'\n');
    // NotesDisplayLines returns the lines as the field shows them wrapped: "First line." and then
    // the pieces of the long line. The final line break adds no empty line.
    const QStringList shown = form->NotesDisplayLines();
    ASSERT_GT(shown.size(), 3) << "the long line wraps";
    EXPECT_EQ(shown.front(), QStringLiteral("First line."));
    // Each line fits the field, and together they are the text as typed.
    const QFontMetrics metrics(NotesMemo()->font());
    const int width = NotesMemo()->viewport()->width();
    QString joined;
    for (int i = 1; i < shown.size(); ++i) {
        // Each piece is trimmed before it is measured because it keeps the space at which it
        // broke; joined untrimmed, the pieces give back the typed line exactly.
        EXPECT_LE(metrics.horizontalAdvance(shown[i].trimmed()), width) << shown[i].toStdString();
        joined += shown[i];
    }
    EXPECT_EQ(joined, line);

    const std::string text = save(q(testDir() + "/Wrap/App-Setup.xml"));
    // In the saved index, each shown line is written with a six-space indent and CRLF between the
    // notes tags, so the index keeps the field's wrapping.
    std::string expected = "    <notes format=\"html\">\r\n";
    for (const QString& s : shown)
        expected += "      " + s.toStdString() + "\r\n";
    expected += "    </notes>\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(IndexDlgTest, AnUnreadableSizeAbandonsTheSave) {
    const QString setup = placeFile(WithVersion, "Gone/App-Setup.exe");
    chooseSetup(setup);
    // The setup is deleted after it was chosen, so its size can't be read at save time.
    std::filesystem::remove(setup.toStdString());
    const QString target = q(testDir() + "/Gone/App-Setup.xml");
    // Reading the size fails, so the save is dropped: a Critical box at the usual offset, the
    // Error sound, no file, and the dialog stays open with its input.
    EXPECT_EQ(save(target), "");
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].text, QStringLiteral("Could not retrieve file size (file not found?)."));
    EXPECT_EQ(dialogs.requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.requests()[0].topLeft, form->frameGeometry().topLeft() + QPoint(10, 30));
    EXPECT_EQ(sounds.sounds().back(), SoundKind::Error);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Saved());
    EXPECT_EQ(SetupEdit()->text(), QStringLiteral("App-Setup.exe"));
}

TEST_F(IndexDlgTest, CancelAsksBeforeDiscardingInput) {
    // Untouched: closes at once.
    child<QPushButton>("CancelButton")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialogs.requests().empty());

    form->show();
    // Any typed input makes Cancel ask first; the Question sound plays and Yes and No are the
    // buttons.
    QTest::keyClicks(VersionEdit(), QStringLiteral("2.0"));
    dialogs.addAnswer(QMessageBox::No);
    child<QPushButton>("CancelButton")->click();
    ASSERT_EQ(dialogs.requests().size(), 1u);
    const MessageRequest& question = dialogs.requests()[0];
    EXPECT_EQ(question.text,
              QStringLiteral("Would you like to discard current settings and close the dialog?"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.topLeft, form->frameGeometry().topLeft() + QPoint(10, 30));
    EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Question});
    EXPECT_TRUE(form->isVisible()) << "No keeps the dialog";

    dialogs.addAnswer(QMessageBox::Yes);
    // Escape takes the same path as the Cancel button; with Yes it closes the dialog as Rejected.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(dialogs.requests().size(), 2u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

} // namespace
