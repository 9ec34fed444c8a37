/*
 * Provides the default dialog service using real Qt dialogs, and the global switch that picks
 * which service answers. The two message dialogs share one pattern. A table maps the caller's
 * button flags to QMessageBox standard buttons. The box runs modally, and the pressed standard
 * button is mapped back through the same table to the caller's result code. reportDialogs and
 * setReportDialogs share the one installed pointer.
 */
#include "ReportDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>

namespace orveld::reports {

namespace {

// The service installed by setReportDialogs, not owned. While it is null, reportDialogs answers
// with its own QtReportDialogs.
ReportDialogs* g_installed = nullptr;

// Custom has no icon of its own, so it falls out of the switch and gets NoIcon.
QMessageBox::Icon iconForType(ClassicDialogType type) {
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

// Any icon value other than the three listed, 0 for example, shows a box without an icon.
QMessageBox::Icon iconForTaskIcon(int icon) {
    switch (icon) {
    case 65535: // TD_WARNING_ICON
        return QMessageBox::Warning;
    case 65534: // TD_ERROR_ICON
        return QMessageBox::Critical;
    case 65533: // TD_INFORMATION_ICON
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

// The dialog gives an empty string when cancelled, and that is turned into nullopt.
std::optional<QString> QtReportDialogs::chooseFolder(QWidget* parent, const QString& preset) {
    const QString dir = QFileDialog::getExistingDirectory(
        parent, QCoreApplication::translate("Qivlog", "Current folder:"), preset, QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

// Decided when Qt is built, not at run time.
bool QtReportDialogs::printDialogAvailable() {
#if QT_CONFIG(printdialog)
    return true;
#else
    return false;
#endif
}

// Without the print dialog feature this answers as if cancelled and leaves the printer untouched.
bool QtReportDialogs::choosePrinter(QWidget* parent, QPrinter& printer) {
#if QT_CONFIG(printdialog)
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
#else
    Q_UNUSED(parent);
    Q_UNUSED(printer);
    return false;
#endif
}

void QtReportDialogs::showError(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QCoreApplication::applicationName(), message);
}

// Buttons are added in table order, whatever order the flags come in. For example, buttons = mbYes
// | mbNo shows Yes and No, and pressing No returns mrNo (7).
int QtReportDialogs::showClassic(QWidget* parent, ClassicDialogType type, const QString& caption,
                                 const QString& content, int buttons) {
    QMessageBox box(iconForType(type), caption, content, QMessageBox::NoButton, parent);
    // The text is shown as written, never taken for markup.
    box.setTextFormat(Qt::PlainText);
    const struct {
        int flag;
        QMessageBox::StandardButton button;
        int result;
    } table[] = {
        {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    };
    for (const auto& t : table)
        if (buttons & t.flag)
            box.addButton(t.button);
    const auto pressed = box.exec();
    // A pressed value that matches no table row means the box was closed without a button, so the
    // search falls through.
    for (const auto& t : table)
        if (pressed == t.button)
            return t.result;
    // Closed by its title bar: Cancel when there is one, as the original dialog did.
    return (buttons & mbCancel) ? mrCancel : mrNone;
}

// The flags map as the table shows. For example, commonButtons = 2 | 8 shows Yes and Cancel, and
// pressing Yes returns 6. Every path here returns a value, so this implementation never gives
// nullopt.
std::optional<int> QtReportDialogs::showTaskDialog(QWidget* parent, const QString& windowTitle,
                                                   const QString& mainInstruction, const QString& content,
                                                   int commonButtons, int icon) {
    // The main instruction stands out above the content, as in a task dialog.
    QMessageBox box(iconForTaskIcon(icon), windowTitle, QString(), QMessageBox::NoButton, parent);
    // Rich text makes the bold tag work. The instruction itself is escaped, so its own characters
    // print as written.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>%1</b>").arg(mainInstruction.toHtmlEscaped()));
    // The content as written: the label would take text that looks like markup for
    // markup, so it gets it escaped, with its blanks and line breaks kept.
    box.setInformativeText(
        QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(content.toHtmlEscaped()));
    const struct {
        int flag;
        QMessageBox::StandardButton button;
        int id;
    } table[] = {
        {1, QMessageBox::Ok, 1},     {2, QMessageBox::Yes, 6},    {4, QMessageBox::No, 7},
        {8, QMessageBox::Cancel, 2}, {16, QMessageBox::Retry, 4}, {32, QMessageBox::Close, 8},
    };
    // Bits outside the table add nothing. For example, commonButtons = 64 leaves any false, and
    // the box gets OK.
    bool any = false;
    for (const auto& t : table)
        if (commonButtons & t.flag) {
            box.addButton(t.button);
            any = true;
        }
    if (!any) // a task dialog without buttons still has OK
        box.addButton(QMessageBox::Ok);
    const auto pressed = box.exec();
    for (const auto& t : table)
        if (pressed == t.button)
            return t.id;
    return 2; // closed by its title bar: IDCANCEL
}

void QtReportDialogs::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// The default is built once, on the first call. An installed service always takes precedence over
// it.
ReportDialogs& reportDialogs() {
    static QtReportDialogs defaults;
    return g_installed ? *g_installed : defaults;
}

// Returning the previous service lets a caller put it back. For example, a test installs its own
// service and restores the returned pointer at the end.
ReportDialogs* setReportDialogs(ReportDialogs* dialogs) {
    ReportDialogs* previous = g_installed;
    g_installed = dialogs;
    return previous;
}

} // namespace orveld::reports
