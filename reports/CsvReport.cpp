#include "CsvReport.h"

#include "DayNumber.h"

#include <charconv>
#include <cmath>

namespace orveld::reports {

std::string CsvReport(const THistorySeries& series) {
    std::string out = "date,day_number,megabytes\n";
    for (const auto& p : series.Points()) {
        const auto day = static_cast<long long>(std::trunc(p.X));
        // to_chars, not printf: the GUI sets the C locale from the user's, and the
        // file must read the same everywhere.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, p.Y, std::chars_format::fixed, 6);
        out += isoDate(day) + ',' + std::to_string(day) + ',' + std::string(buf, r.ptr) + '\n';
    }
    return out;
}

} // namespace orveld::reports
