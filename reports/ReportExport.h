#pragma once

// Renders the report without a window: "qivlog [--page N] --export FILE [FOLDER]".
// FILE ending in .pdf: the printed pages, one for every page of 30 days, oldest
// first; .png: the chart as on screen, at its last page; .csv: one line per day.
// --page chooses the one page of a PDF or PNG (1 is the oldest). Without FOLDER
// the report folder is resolved as the window does.

#include "HistoryFolders.h"
#include "HistoryForm.h"

#include <QString>

#include <optional>
#include <string>

class QTextStream;

namespace orveld::reports {

// The size of the chart in the window as it first opens.
inline constexpr int ScreenChartWidth = 600;
inline constexpr int ScreenChartHeight = 410;

// Writes the loaded report of `history` to file, by its ending: .pdf every page
// (or the one page given), .png the view as it is, .csv every day. Pictures and
// pages are the light report of paper with the printed foot line (when, and the
// status panels' texts), whatever the desktop's colours. Throws
// std::runtime_error naming the file and the reason.
void WriteReport(THistoryForm& history, const QString& file, std::optional<int> page,
                 const QString& filesPanel, const QString& folderPanel);

// True when the export of `file` draws the chart (.pdf, .png), which needs the
// application's fonts and widgets; a table (.csv), or a name that is refused, needs
// no application object at all.
bool ExportDrawsChart(const QString& file);

// Returns the exit code: 0, or 1 with the error written to `err`. Files that could
// not be read are reported on `err` and left out, as in the window.
int ExportReport(const QString& file, const std::optional<std::string>& folder, const ReportEnvironment& env,
                 QTextStream& err, std::optional<int> page = std::nullopt);

} // namespace orveld::reports
