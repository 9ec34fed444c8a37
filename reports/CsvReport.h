#pragma once

// The day series as CSV: a header line, then one line per day
// "date,day_number,megabytes" (ISO date, megabytes with '.' and 6 decimals).

#include "HistorySeries.h"

#include <string>

namespace orveld::reports {

std::string CsvReport(const THistorySeries& series);

} // namespace orveld::reports
