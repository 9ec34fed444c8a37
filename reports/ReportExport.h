#pragma once

// Renders the report without a window: "qivlog --export FILE [FOLDER]".
// FILE ending in .pdf: the printed page; .png: the chart as on screen; .csv: one
// line per day. Without FOLDER the report folder is resolved as the window does.

#include "HistoryFolders.h"

#include <QString>

#include <optional>
#include <string>

class QTextStream;

namespace orveld::reports {

// The size of the chart in the window as it first opens.
inline constexpr int ScreenChartWidth = 600;
inline constexpr int ScreenChartHeight = 410;

// Returns the exit code: 0, or 1 with the error written to `err`. Files that could
// not be read are reported on `err` and left out, as in the window.
int ExportReport(const QString& file, const std::optional<std::string>& folder, const ReportEnvironment& env,
                 QTextStream& err);

} // namespace orveld::reports
