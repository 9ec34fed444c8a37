#pragma once

// A message box with task-dialog arguments: the task dialog where the system has
// one, the classic message dialog with a beep before it on older systems. Both
// are shown through DialogService. The result is a ModalResult either way, 0 when
// nothing was shown.

#include "Sound.h"

#include <QMessageBox>

#include <cstdint>
#include <optional>
#include <string>

namespace orveld::reports {

// Modal results, numbered as in the original toolkit so that results keep their meaning.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrYes = 6, mrNo = 7 };
// The classic message dialog's kinds.
enum class ClassicDialogType { Warning, Error, Information, Confirmation, Custom };

// Common-button flags and icons of the task dialog.
inline constexpr std::int32_t TDCBF_OK_BUTTON = 1;
inline constexpr std::int32_t TDCBF_YES_BUTTON = 2;
inline constexpr std::int32_t TDCBF_NO_BUTTON = 4;
inline constexpr std::int32_t TDCBF_CANCEL_BUTTON = 8;
inline constexpr std::int32_t TDCBF_RETRY_BUTTON = 16;
inline constexpr std::int32_t TDCBF_CLOSE_BUTTON = 32;
inline constexpr std::int32_t TD_WARNING_ICON = 65535;
inline constexpr std::int32_t TD_ERROR_ICON = 65534;
inline constexpr std::int32_t TD_INFORMATION_ICON = 65533;

// Each text is cut to this many UTF-16 units on the task-dialog path.
inline constexpr int TaskDialogTextLimit = 1024;

// What the system offers; tests set their own.
struct TaskDialogProbe {
    int MajorVersion = 6;      // below 6: the classic path
    bool LibraryLoads = true;  // the library that holds the task dialog
    bool HasTaskDialog = true; // its entry point
    bool CallSucceeds = true;  // the call itself
};

TaskDialogProbe& taskDialogProbe();

struct ClassicChoice {
    ClassicDialogType Type;
    std::optional<SoundKind> Beep;
};
ClassicChoice classicChoiceForIcon(std::int32_t icon);
// The classic dialog's buttons for task-dialog common-button flags.
QMessageBox::StandardButtons classicButtonsFor(std::int32_t commonButtons);
// The modal result for a pressed task-dialog button.
int modalResultForTaskButton(int pressed);
// The caption the classic dialog shows for its type.
QString classicCaption(ClassicDialogType type);

std::int32_t TaskMessageDlg(const std::string& WindowTitle, const std::string& MainInstruction,
                            const std::string& Content, std::int32_t Icon, std::int32_t CommonButtons);

} // namespace orveld::reports
