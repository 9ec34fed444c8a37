#include "HistorySeries.h"

#include "DayNumber.h"

#include <algorithm>
#include <cmath>

namespace orveld::reports {

THistorySeries::THistorySeries()
    : Today([] { return static_cast<double>(todayDayNumber()); }),
      DayLabel([](double day) { return isoDate(static_cast<std::int64_t>(std::trunc(day))); }) {}

void THistorySeries::AddPoint(double Bytes, double Date) {
    if (Bytes == 0)
        return;
    if (Date == 0)
        Date = std::trunc(Today());
    const double megabytes = Bytes / 1048576.0;

    // The points are in X order, and so are their truncated X values: a binary
    // search finds the same point as a search from the end, which matters with
    // the hundreds of thousands of entries of a large site.
    auto first = std::lower_bound(m_points.begin(), m_points.end(), Date,
                                  [](const DayPoint& p, double d) { return std::trunc(p.X) < d; });
    auto last = first;
    while (last != m_points.end() && std::trunc(last->X) == Date)
        ++last;
    if (last != first) {
        std::prev(last)->Y += megabytes;
    } else {
        auto at = std::upper_bound(m_points.begin(), m_points.end(), Date,
                                   [](double d, const DayPoint& p) { return d < p.X; });
        m_points.insert(at, DayPoint{Date, megabytes, DayLabel(Date)});
    }
    m_totalFreed += Bytes;
}

void THistorySeries::Clear() {
    m_points.clear();
}

int THistorySeries::PageCount() const {
    const auto n = static_cast<int>(m_points.size());
    return n == 0 ? 1 : (n + MaxPointsPerPage - 1) / MaxPointsPerPage;
}

int THistorySeries::LastPage() const {
    const int wanted = static_cast<int>(m_points.size()) / MaxPointsPerPage + 1;
    return std::clamp(wanted, 1, PageCount());
}

} // namespace orveld::reports
