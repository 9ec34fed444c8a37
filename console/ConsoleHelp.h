#pragma once

// The console's help and notices: its page beside the program, the
// command-line switches, and the information box that shows them. GUI thread
// only (the page opens through the desktop or our own help window; boxes go
// through DialogService).

#include <QString>
#include <QStringList>

class QWidget;

// The help page beside an executable: its path with the extension replaced by ".html".
QString HelpFileFor(const QString& executable);

// Opens the running program's help page; a missing page only beeps.
void ViewConsoleHelp();

// The lines of the command-line help (shown in a message box, or printed when
// there is no display).
QStringList CommandLineHelpLines();

// An information box over `window` with the information sound, placed by the
// window, or by the dialog it follows (`placedBy`).
void ShowInformation(QWidget* window, const QString& text, const QWidget* placedBy = nullptr);
