#include "TaskMessageDlg.h"

#include "AnsiText.h"

#include <QApplication>

namespace orveld::reports {

TaskDialogProbe& taskDialogProbe() {
    static TaskDialogProbe probe;
    return probe;
}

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

int classicButtonsFor(std::int32_t commonButtons) {
    int buttons = 0;
    if (commonButtons & TDCBF_OK_BUTTON)
        buttons |= mbOK;
    if (commonButtons & TDCBF_YES_BUTTON)
        buttons |= mbYes;
    if (commonButtons & TDCBF_NO_BUTTON)
        buttons |= mbNo;
    if (commonButtons & TDCBF_CANCEL_BUTTON)
        buttons |= mbCancel;
    if (commonButtons & TDCBF_RETRY_BUTTON)
        buttons |= mbRetry;
    // The classic dialog has no Close button; Abort stands for it.
    if (commonButtons & TDCBF_CLOSE_BUTTON)
        buttons |= mbAbort;
    return buttons;
}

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
    QWidget* owner = QApplication::activeWindow();
    if (probe.MajorVersion < 6) {
        const ClassicChoice choice = classicChoiceForIcon(Icon);
        if (choice.Beep)
            playSound(*choice.Beep);
        return reportDialogs().showClassic(owner, choice.Type, classicCaption(choice.Type), fromAnsi(Content),
                                           classicButtonsFor(CommonButtons));
    }
    if (!probe.LibraryLoads || !probe.HasTaskDialog)
        return mrNone;
    // Each text goes through a fixed buffer of 1024 UTF-16 units and a terminator.
    const auto cut = [](const std::string& ansi) { return fromAnsi(ansi).left(TaskDialogTextLimit); };
    if (!probe.CallSucceeds)
        return mrNone;
    const std::optional<int> pressed = reportDialogs().showTaskDialog(
        owner, cut(WindowTitle), cut(MainInstruction), cut(Content), CommonButtons, Icon);
    if (!pressed)
        return mrNone;
    return modalResultForTaskButton(*pressed);
}

} // namespace orveld::reports
