/*
 * Shows a message box from task-dialog arguments through DialogService, choosing a path by the
 * process-wide TaskDialogProbe. Below major version 6 the classic path turns the icon into a
 * dialog type, caption and beep, and shows only Content. Otherwise the task path shows title,
 * instruction and content, each cut to TaskDialogTextLimit units, provided the probe reports that
 * the library, its entry point and the call all work; if not, nothing is shown and the result is
 * mrNone. Both paths translate flags to buttons and the pressed button back to a modal result
 * through the one Buttons table, which classicButtonsFor shares.
 */
#include "TaskMessageDlg.h"

#include "AnsiText.h"
#include "DialogService.h"

#include <QApplication>

namespace orveld::reports {

namespace {

// The buttons of both dialogs: the task dialog's flag, the box's button, the
// pressed button's identifier in the task dialog and the classic dialog's result.
// The classic dialog has no Close button; Abort stands for it both ways.
struct ButtonRow {
    std::int32_t flag;
    QMessageBox::StandardButton task;
    int taskId;
    QMessageBox::StandardButton classic;
    int classicResult;
};
// Scanned in order by both paths and by classicButtonsFor. Flags 2|4 (Yes, No) give Yes|No
// buttons, and pressing No returns mrNo on the classic path, or taskId 7, mapped to mrNo, on the
// task path. Flag 32 shows Close on the task path but Abort on the classic one, and either button
// pressed yields mrAbort.
constexpr ButtonRow Buttons[] = {
    {TDCBF_OK_BUTTON, QMessageBox::Ok, 1, QMessageBox::Ok, mrOk},
    {TDCBF_YES_BUTTON, QMessageBox::Yes, 6, QMessageBox::Yes, mrYes},
    {TDCBF_NO_BUTTON, QMessageBox::No, 7, QMessageBox::No, mrNo},
    {TDCBF_CANCEL_BUTTON, QMessageBox::Cancel, 2, QMessageBox::Cancel, mrCancel},
    {TDCBF_RETRY_BUTTON, QMessageBox::Retry, 4, QMessageBox::Retry, mrRetry},
    {TDCBF_CLOSE_BUTTON, QMessageBox::Close, 8, QMessageBox::Abort, mrAbort},
};

// Custom, and any value the switch does not list, falls through to NoIcon.
QMessageBox::Icon classicIcon(ClassicDialogType type) {
    switch (type) {
    case ClassicDialogType::Warning:
        return QMessageBox::Warning;
    case ClassicDialogType::Error:
        return QMessageBox::Critical;
    case ClassicDialogType::Information:
        return QMessageBox::Information;
    case ClassicDialogType::Confirmation:
        return QMessageBox::Question;
    case ClassicDialogType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Only the three TD_ icon constants get an icon; any other value, 0 included, shows none.
QMessageBox::Icon taskIcon(std::int32_t icon) {
    switch (icon) {
    case TD_WARNING_ICON:
        return QMessageBox::Warning;
    case TD_ERROR_ICON:
        return QMessageBox::Critical;
    case TD_INFORMATION_ICON:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Only Content reaches this path: the window title and main instruction are dropped, and the
// caption comes from the type that the icon chose. The beep plays before the dialog opens.
int showClassic(const std::string& Content, std::int32_t Icon, std::int32_t CommonButtons) {
    const ClassicChoice choice = classicChoiceForIcon(Icon);
    if (choice.Beep)
        playSound(*choice.Beep);
    MessageRequest request;
    request.parent = QApplication::activeWindow();
    request.icon = classicIcon(choice.Type);
    request.caption = classicCaption(choice.Type);
    request.text = fromAnsi(Content);
    request.textFormat = Qt::PlainText;
    request.buttons = classicButtonsFor(CommonButtons);
    const QMessageBox::StandardButton pressed = DialogService::current().showMessage(request);
    // A pressed value that matches no row's classic button, such as NoButton from the title bar,
    // falls through to the return below.
    for (const ButtonRow& b : Buttons)
        if (pressed == b.classic)
            return b.classicResult;
    // Closed by its title bar: Cancel when there is one, as the original dialog did.
    return (request.buttons & QMessageBox::Cancel) ? mrCancel : mrNone;
}

int showTaskDialog(const QString& WindowTitle, const QString& MainInstruction, const QString& Content,
                   std::int32_t Icon, std::int32_t CommonButtons) {
    MessageRequest request;
    request.parent = QApplication::activeWindow();
    request.icon = taskIcon(Icon);
    request.caption = WindowTitle;
    request.text = MainInstruction;
    request.informativeText = Content;
    request.textFormat = Qt::PlainText;
    request.buttons = QMessageBox::NoButton;
    // Each set flag adds its button; bits that match no row are ignored.
    for (const ButtonRow& b : Buttons)
        if (CommonButtons & b.flag)
            request.buttons |= b.task;
    if (request.buttons == QMessageBox::NoButton) // a task dialog without buttons still has OK
        request.buttons = QMessageBox::Ok;
    const QMessageBox::StandardButton pressed = DialogService::current().showMessage(request);
    // The pressed button goes through its taskId and modalResultForTaskButton, so both paths
    // return the same numbering.
    for (const ButtonRow& b : Buttons)
        if (pressed == b.task)
            return modalResultForTaskButton(b.taskId);
    return mrCancel; // closed by its title bar: IDCANCEL
}

} // namespace

// A function-local static, created on the first call and shared by every later one; tests change
// its fields before showing a message.
TaskDialogProbe& taskDialogProbe() {
    static TaskDialogProbe probe;
    return probe;
}

// 65533, 65534 and 65535 are the header's TD_INFORMATION_ICON, TD_ERROR_ICON and TD_WARNING_ICON;
// each listed value picks a type together with its matching beep. Any other value, 0 included,
// gives Custom with no beep, which classicCaption turns into the application name.
ClassicChoice classicChoiceForIcon(std::int32_t icon) {
    switch (icon) {
    case 54:
    case 99:
    case 104:
        return {ClassicDialogType::Confirmation, SoundKind::Question};
    case 106:
    case 65528:
    case 65533:
        return {ClassicDialogType::Information, SoundKind::Information};
    case 65529:
    case 65534:
        return {ClassicDialogType::Error, SoundKind::Error};
    case 65530:
    case 65535:
        return {ClassicDialogType::Warning, SoundKind::Warning};
    default:
        return {ClassicDialogType::Custom, std::nullopt};
    }
}

QMessageBox::StandardButtons classicButtonsFor(std::int32_t commonButtons) {
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    for (const ButtonRow& b : Buttons)
        if (commonButtons & b.flag)
            buttons |= b.classic;
    return buttons;
}

// Any identifier not listed, 1 included, gives mrOk.
int modalResultForTaskButton(int pressed) {
    switch (pressed) {
    case 2:
        return mrCancel;
    case 4:
        return mrRetry;
    case 6:
        return mrYes;
    case 7:
        return mrNo;
    case 8: // IDCLOSE
        return mrAbort;
    default:
        return mrOk;
    }
}

QString classicCaption(ClassicDialogType type) {
    switch (type) {
    case ClassicDialogType::Warning:
        return QStringLiteral("Warning");
    case ClassicDialogType::Error:
        return QStringLiteral("Error");
    case ClassicDialogType::Information:
        return QStringLiteral("Information");
    case ClassicDialogType::Confirmation:
        return QStringLiteral("Confirm");
    case ClassicDialogType::Custom:
        break;
    }
    return QApplication::applicationName();
}

std::int32_t TaskMessageDlg(const std::string& WindowTitle, const std::string& MainInstruction,
                            const std::string& Content, std::int32_t Icon, std::int32_t CommonButtons) {
    const TaskDialogProbe& probe = taskDialogProbe();
    // The version is checked first, so an old system takes the classic path even when the other
    // probe flags are false.
    if (probe.MajorVersion < 6)
        return showClassic(Content, Icon, CommonButtons);
    if (!probe.LibraryLoads || !probe.HasTaskDialog)
        return mrNone;
    // Each text goes through a fixed buffer of 1024 UTF-16 units and a terminator.
    const auto cut = [](const std::string& ansi) { return fromAnsi(ansi).left(TaskDialogTextLimit); };
    if (!probe.CallSucceeds)
        return mrNone;
    // The three texts are converted from Windows-1252 and cut here, just before the dialog is
    // shown.
    return showTaskDialog(cut(WindowTitle), cut(MainInstruction), cut(Content), Icon, CommonButtons);
}

} // namespace orveld::reports
