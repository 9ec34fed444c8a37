#include "TaskMessageDlg.h"

#include "ScriptedDialogs.h"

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
    void TearDown() override { taskDialogProbe() = TaskDialogProbe(); }
    ScriptedDialogs dialogs;
    SoundRecorder sounds;
};

TEST_F(TaskMessage, ClassicPathTypesBeepsAndButtons) {
    taskDialogProbe().MajorVersion = 5;
    struct Case {
        std::int32_t icon;
        ClassicDialogType type;
        std::vector<SoundKind> beeps;
        const char* caption;
    };
    const Case cases[] = {
        {65533, ClassicDialogType::Information, {SoundKind::Information}, "Information"},
        {106, ClassicDialogType::Information, {SoundKind::Information}, "Information"},
        {54, ClassicDialogType::Confirmation, {SoundKind::Question}, "Confirm"},
        {104, ClassicDialogType::Confirmation, {SoundKind::Question}, "Confirm"},
        {65534, ClassicDialogType::Error, {SoundKind::Error}, "Error"},
        {65529, ClassicDialogType::Error, {SoundKind::Error}, "Error"},
        {65535, ClassicDialogType::Warning, {SoundKind::Warning}, "Warning"},
        {65530, ClassicDialogType::Warning, {SoundKind::Warning}, "Warning"},
        {0, ClassicDialogType::Custom, {}, "Qiv Reports"},
    };
    QApplication::setApplicationName(QStringLiteral("Qiv Reports"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        sounds.clear();
        dialogs.classics.clear();
        dialogs.classicAnswer = mrOk;
        EXPECT_EQ(TaskMessageDlg("Title", "Instruction", "Body \xE9", c.icon, TDCBF_OK_BUTTON), mrOk);
        EXPECT_EQ(sounds.sounds(), c.beeps);
        ASSERT_EQ(dialogs.classics.size(), 1u);
        EXPECT_EQ(dialogs.classics[0].type, c.type);
        EXPECT_EQ(dialogs.classics[0].caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(dialogs.classics[0].content, QStringLiteral("Body \u00E9")); // only the content is shown
        EXPECT_EQ(dialogs.classics[0].buttons, mbOK);
    }
    EXPECT_TRUE(dialogs.tasks.empty());

    dialogs.classics.clear();
    dialogs.classicAnswer = mrAbort;
    EXPECT_EQ(TaskMessageDlg("", "", "x", 0, 63), mrAbort);
    EXPECT_EQ(dialogs.classics[0].buttons, mbOK | mbYes | mbNo | mbCancel | mbRetry | mbAbort);
    dialogs.classics.clear();
    TaskMessageDlg("", "", "x", 0, TDCBF_CLOSE_BUTTON);
    EXPECT_EQ(dialogs.classics[0].buttons, mbAbort); // Close stands as Abort
}

TEST_F(TaskMessage, TaskDialogPathMapsResults) {
    struct Case {
        int pressed;
        int result;
    };
    for (const Case c : {Case{1, mrOk}, Case{2, mrCancel}, Case{4, mrRetry}, Case{6, mrYes}, Case{7, mrNo},
                         Case{8, mrAbort}, Case{3, mrOk}, Case{1234, mrOk}}) {
        SCOPED_TRACE(c.pressed);
        dialogs.taskAnswer = c.pressed;
        EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_WARNING_ICON, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON),
                  c.result);
    }
    ASSERT_FALSE(dialogs.tasks.empty());
    const auto& t = dialogs.tasks.back();
    EXPECT_EQ(t.title, QStringLiteral("T"));
    EXPECT_EQ(t.instruction, QStringLiteral("I"));
    EXPECT_EQ(t.content, QStringLiteral("C"));
    EXPECT_EQ(t.buttons, 6);
    EXPECT_EQ(t.icon, 65535);
    EXPECT_TRUE(sounds.sounds().empty()); // no beep of its own
    EXPECT_TRUE(dialogs.classics.empty());
}

TEST_F(TaskMessage, LongTextsAreCutOnlyOnTheTaskDialogPath) {
    const std::string content(1500, 'x');
    TaskMessageDlg(std::string(1100, 't'), std::string(1024, 'i'), content, TD_INFORMATION_ICON, 1);
    ASSERT_EQ(dialogs.tasks.size(), 1u);
    EXPECT_EQ(dialogs.tasks[0].content, QString(1024, QLatin1Char('x')));
    EXPECT_EQ(dialogs.tasks[0].title.size(), 1024);
    EXPECT_EQ(dialogs.tasks[0].instruction.size(), 1024);

    taskDialogProbe().MajorVersion = 5;
    TaskMessageDlg("", "", content, TD_INFORMATION_ICON, 1);
    ASSERT_EQ(dialogs.classics.size(), 1u);
    EXPECT_EQ(dialogs.classics[0].content.size(), 1500);
}

TEST_F(TaskMessage, NothingShownWithoutTheTaskDialog) {
    const auto breakProbe = std::vector<void (*)(TaskDialogProbe&)>{
        [](TaskDialogProbe& p) { p.LibraryLoads = false; },
        [](TaskDialogProbe& p) { p.HasTaskDialog = false; },
        [](TaskDialogProbe& p) { p.CallSucceeds = false; },
    };
    for (auto change : breakProbe) {
        taskDialogProbe() = TaskDialogProbe();
        change(taskDialogProbe());
        EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_INFORMATION_ICON, 1), 0);
    }
    taskDialogProbe() = TaskDialogProbe();
    dialogs.taskAnswer.reset(); // the call itself fails
    EXPECT_EQ(TaskMessageDlg("T", "I", "C", TD_INFORMATION_ICON, 1), 0);
    EXPECT_EQ(dialogs.tasks.size(), 1u);
    EXPECT_TRUE(dialogs.classics.empty());
    EXPECT_TRUE(sounds.sounds().empty());
}

} // namespace

namespace {

// Reads what the labels of the next message box say, as a screen reader gets it,
// and closes the box with its first button.
std::shared_ptr<QStringList> answerNextBox() {
    auto texts = std::make_shared<QStringList>();
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        static int boxes = 0;
        if (const char* dir = std::getenv("ORVELD_SCREENSHOT_DIR"))
            box->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/message-%1.png").arg(++boxes));
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                *texts << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        box->buttons().first()->click();
        poll->deleteLater();
    });
    poll->start(10);
    return texts;
}

TEST(TaskMessageShown, ContentIsShownAsWritten) {
    const std::string content = "Use <b>bold</b> & <i>more</i>\nnext line";
    const QString expected = QStringLiteral("Use <b>bold</b> & <i>more</i>\nnext line");

    auto shown = answerNextBox();
    TaskMessageDlg("T", "I", content, TD_INFORMATION_ICON, TDCBF_OK_BUTTON);
    EXPECT_TRUE(shown->contains(expected)) << shown->join(QLatin1Char('|')).toStdString();

    taskDialogProbe().MajorVersion = 5;
    shown = answerNextBox();
    TaskMessageDlg("T", "I", content, TD_INFORMATION_ICON, TDCBF_OK_BUTTON);
    taskDialogProbe() = TaskDialogProbe();
    EXPECT_TRUE(shown->contains(expected)) << shown->join(QLatin1Char('|')).toStdString();
}

} // namespace
