/*
 * Checks that TaskMessageDlg takes one of two display paths, chosen by the global taskDialogProbe,
 * and reaches a user only through the scripted dialog service. A MajorVersion of 5 selects the
 * classic message box path, which beeps, shows only the content and keeps long text; the default
 * probe selects the task dialog path, which stays silent, splits instruction and content and cuts
 * each text. The fixture records requests and sounds, and the last test drives real modal boxes
 * through a polling timer.
 */
#include "TaskMessageDlg.h"

#include "DialogService.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <memory>

using namespace orveld;
using namespace orveld::reports;

namespace {

class TaskMessage : public ::testing::Test {
protected:
    // The probe is global, so a MajorVersion or failure flag set by one test would otherwise leak
    // into the next.
    void TearDown() override { taskDialogProbe() = TaskDialogProbe(); }
    ScriptedDialogService dialogs;
    SoundRecorder sounds;
};

TEST_F(TaskMessage, ClassicPathTypesBeepsAndButtons) {
    taskDialogProbe().MajorVersion = 5;
    struct Case {
        std::int32_t icon;
        ClassicDialogType type;
        QMessageBox::Icon boxIcon;
        std::vector<SoundKind> beeps;
        const char* caption;
    };
    // Each case pairs an icon value with the expected classic type, box icon, beep and caption; 0
    // gives a Custom box with no beep whose caption is the application name set just below.
    const Case cases[] = {
        {65533,
         ClassicDialogType::Information,
         QMessageBox::Information,
         {SoundKind::Information},
         "Information"},
        {106,
         ClassicDialogType::Information,
         QMessageBox::Information,
         {SoundKind::Information},
         "Information"},
        {54, ClassicDialogType::Confirmation, QMessageBox::Question, {SoundKind::Question}, "Confirm"},
        {104, ClassicDialogType::Confirmation, QMessageBox::Question, {SoundKind::Question}, "Confirm"},
        {65534, ClassicDialogType::Error, QMessageBox::Critical, {SoundKind::Error}, "Error"},
        {65529, ClassicDialogType::Error, QMessageBox::Critical, {SoundKind::Error}, "Error"},
        {65535, ClassicDialogType::Warning, QMessageBox::Warning, {SoundKind::Warning}, "Warning"},
        {65530, ClassicDialogType::Warning, QMessageBox::Warning, {SoundKind::Warning}, "Warning"},
        {0, ClassicDialogType::Custom, QMessageBox::NoIcon, {}, "Qiv Reports"},
    };
    QApplication::setApplicationName(QStringLiteral("Qiv Reports"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        sounds.clear();
        const std::size_t before = dialogs.requests().size();
        // The content's lone high byte is expected to arrive as U+00E9 in the box text.
        EXPECT_EQ(TaskMessageDlg("Title", "Instruction", "Body \xE9", c.icon, TDCBF_OK_BUTTON), mrOk);
        EXPECT_EQ(sounds.sounds(), c.beeps);
        EXPECT_EQ(classicChoiceForIcon(c.icon).Type, c.type);
        ASSERT_EQ(dialogs.requests().size(), before + 1);
        const MessageRequest& box = dialogs.requests().back();
        EXPECT_EQ(box.icon, c.boxIcon);
        EXPECT_EQ(box.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(box.text, QStringLiteral("Body \u00E9")); // only the content is shown
        EXPECT_TRUE(box.informativeText.isEmpty());
        EXPECT_EQ(box.textFormat, Qt::PlainText);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }

    // Every button, each answered with its own result; Close stands as Abort.
    struct Answer {
        QMessageBox::StandardButton pressed;
        int result;
    };
    // Flags 63 show all six buttons at once; NoButton, a box closed without pressing anything,
    // yields mrCancel because Cancel is among them.
    for (const Answer a :
         {Answer{QMessageBox::Ok, mrOk}, Answer{QMessageBox::Yes, mrYes}, Answer{QMessageBox::No, mrNo},
          Answer{QMessageBox::Cancel, mrCancel}, Answer{QMessageBox::Retry, mrRetry},
          Answer{QMessageBox::Abort, mrAbort}, Answer{QMessageBox::NoButton, mrCancel}}) {
        SCOPED_TRACE(a.pressed);
        dialogs.addAnswer(a.pressed);
        EXPECT_EQ(TaskMessageDlg("", "", "x", 0, 63), a.result);
        EXPECT_EQ(dialogs.requests().back().buttons, QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No |
                                                         QMessageBox::Cancel | QMessageBox::Retry |
                                                         QMessageBox::Abort);
    }
    // The Close flag alone is shown as an Abort button on this path.
    TaskMessageDlg("", "", "x", 0, TDCBF_CLOSE_BUTTON);
    EXPECT_EQ(dialogs.requests().back().buttons, QMessageBox::Abort);
    // Closed by its title bar without a Cancel button: no result.
    dialogs.addAnswer(QMessageBox::NoButton);
    // With Yes and No only, no button stands for a plain close, so mrNone comes back.
    EXPECT_EQ(TaskMessageDlg("", "", "x", 0, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON), mrNone);
}

// The default probe selects the task dialog path, where Close keeps its own button and maps to
// mrAbort.
TEST_F(TaskMessage, TaskDialogPathMapsResults) {
    struct Case {
        QMessageBox::StandardButton pressed;
        int result;
    };
    const std::int32_t all = 63;
    for (const Case c :
         {Case{QMessageBox::Ok, mrOk}, Case{QMessageBox::Cancel, mrCancel}, Case{QMessageBox::Retry, mrRetry},
          Case{QMessageBox::Yes, mrYes}, Case{QMessageBox::No, mrNo}, Case{QMessageBox::Close, mrAbort},
          Case{QMessageBox::NoButton, mrCancel}}) {
        SCOPED_TRACE(c.pressed);
        dialogs.addAnswer(c.pressed);
        EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_WARNING_ICON, all), c.result);
        EXPECT_EQ(dialogs.requests().back().buttons, QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No |
                                                         QMessageBox::Cancel | QMessageBox::Retry |
                                                         QMessageBox::Close);
    }
    // Identifiers the dialog's own buttons never give count as OK.
    EXPECT_EQ(modalResultForTaskButton(3), mrOk);
    EXPECT_EQ(modalResultForTaskButton(1234), mrOk);

    dialogs.addAnswer(QMessageBox::No);
    EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_WARNING_ICON, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON), mrNo);
    const MessageRequest& t = dialogs.requests().back();
    EXPECT_EQ(t.caption, QStringLiteral("T"));
    // Unlike the classic path, the instruction becomes the main text and the content the
    // informative text.
    EXPECT_EQ(t.text, QStringLiteral("I"));
    EXPECT_EQ(t.informativeText, QStringLiteral("C"));
    EXPECT_EQ(t.textFormat, Qt::PlainText);
    EXPECT_EQ(t.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(t.icon, QMessageBox::Warning);
    EXPECT_TRUE(sounds.sounds().empty()); // no beep of its own

    struct Icon {
        std::int32_t id;
        QMessageBox::Icon icon;
    };
    for (const Icon i :
         {Icon{TD_ERROR_ICON, QMessageBox::Critical}, Icon{TD_INFORMATION_ICON, QMessageBox::Information},
          Icon{54, QMessageBox::NoIcon}}) {
        TaskMessageDlg("T", "I", "C", i.id, 0);
        EXPECT_EQ(dialogs.requests().back().icon, i.icon);
        // Flags 0 would leave the box without a button, so OK is added.
        EXPECT_EQ(dialogs.requests().back().buttons, QMessageBox::Ok); // never without a button
    }
}

// Task path: 1100 title characters and 1500 content characters are both cut to 1024; the classic
// path afterwards keeps all 1500.
TEST_F(TaskMessage, LongTextsAreCutOnlyOnTheTaskDialogPath) {
    const std::string content(1500, 'x');
    TaskMessageDlg(std::string(1100, 't'), std::string(1024, 'i'), content, TD_INFORMATION_ICON, 1);
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].informativeText, QString(1024, QLatin1Char('x')));
    EXPECT_EQ(dialogs.requests()[0].caption.size(), 1024);
    EXPECT_EQ(dialogs.requests()[0].text.size(), 1024);

    taskDialogProbe().MajorVersion = 5;
    TaskMessageDlg("", "", content, TD_INFORMATION_ICON, 1);
    ASSERT_EQ(dialogs.requests().size(), 2u);
    EXPECT_EQ(dialogs.requests()[1].text.size(), 1500);
}

// A library that fails to load, lacks the task dialog or fails its call each make TaskMessageDlg
// return 0 without any box or beep.
TEST_F(TaskMessage, NothingShownWithoutTheTaskDialog) {
    const auto breakProbe = std::vector<void (*)(TaskDialogProbe&)>{
        [](TaskDialogProbe& p) { p.LibraryLoads = false; },
        [](TaskDialogProbe& p) { p.HasTaskDialog = false; },
        [](TaskDialogProbe& p) { p.CallSucceeds = false; },
    };
    for (auto change : breakProbe) {
        // Reset before each change so that only one fault is active at a time.
        taskDialogProbe() = TaskDialogProbe();
        change(taskDialogProbe());
        EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_INFORMATION_ICON, 1), 0);
    }
    EXPECT_TRUE(dialogs.requests().empty());
    EXPECT_TRUE(sounds.sounds().empty());
}

} // namespace

namespace {

// Reads what the labels of the next message box say, as a screen reader gets it,
// and closes the box with its first button.
std::shared_ptr<QStringList> answerNextBox() {
    // Shared because the timer's slot fills the list after this function has returned.
    auto texts = std::make_shared<QStringList>();
    // Polling is needed because TaskMessageDlg blocks in the modal loop; the timer fires inside
    // that loop every 10 ms until a message box is active.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        // Static, so screenshot names keep counting across calls.
        static int boxes = 0;
        if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
            box->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/message-%1.png").arg(++boxes));
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                *texts << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        box->buttons().first()->click();
        // Deferred deletion, since the timer is still running its own slot here.
        poll->deleteLater();
    });
    poll->start(10);
    return texts;
}

// The markup and newline must appear literally on both paths, proving that the text is not
// rendered as rich text.
TEST(TaskMessageShown, ContentIsShownAsWritten) {
    const std::string content = "Use <b>bold</b> & <i>more</i>\nnext line";
    const QString expected = QStringLiteral("Use <b>bold</b> & <i>more</i>\nnext line");

    auto shown = answerNextBox();
    TaskMessageDlg("T", "I", content, TD_INFORMATION_ICON, TDCBF_OK_BUTTON);
    EXPECT_TRUE(shown->contains(expected)) << shown->join(QLatin1Char('|')).toStdString();

    taskDialogProbe().MajorVersion = 5;
    shown = answerNextBox();
    TaskMessageDlg("T", "I", content, TD_INFORMATION_ICON, TDCBF_OK_BUTTON);
    // A plain TEST has no TearDown, so the probe is reset here before other tests run.
    taskDialogProbe() = TaskDialogProbe();
    EXPECT_TRUE(shown->contains(expected)) << shown->join(QLatin1Char('|')).toStdString();
}

} // namespace
