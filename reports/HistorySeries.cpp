/*
 * Keeps one point per day in a map ordered by day number, adding each amount to its day's megabyte
 * total. A cursor to the last day touched lets repeated adds to the same or the following day skip
 * the search. Points flattens the map into a vector only when it is stale, and every add or clear
 * bumps m_revision.
 */
#include "HistorySeries.h"

#include "DayNumber.h"

#include <algorithm>
#include <cmath>

namespace orveld::reports {

THistorySeries::THistorySeries()
    : Today([] { return static_cast<double>(todayDayNumber()); }),
      DayLabel([](double day) { return isoDate(static_cast<std::int64_t>(std::trunc(day))); }) {}

void THistorySeries::AddPoint(double Bytes, double Date) {
    // A zero amount changes nothing: no day, revision or total.
    if (Bytes == 0)
        return;
    if (Date == 0)
        Date = std::trunc(Today());
    const double megabytes = Bytes / 1048576.0;

    auto at = m_days.end();
    // The cursor matches either its own day or the next day in the map.
    if (m_lastDay.known) {
        if (m_lastDay.at->first == Date)
            at = m_lastDay.at;
        else if (const auto next = std::next(m_lastDay.at); next != m_days.end() && next->first == Date)
            at = next;
    }
    if (at == m_days.end()) {
        // Files list their days oldest first: a new last day goes in without a search.
        const bool last = m_days.empty() || Date > m_days.rbegin()->first;
        const auto size = m_days.size();
        // The end hint makes appending a newest day amortized constant; an existing day is not
        // inserted again.
        at = last ? m_days.try_emplace(m_days.end(), Date) : m_days.try_emplace(Date).first;
        if (m_days.size() != size) {
            at->second.X = Date;
            at->second.Label = DayLabel(Date);
        }
    }
    m_lastDay.at = at;
    m_lastDay.known = true;
    // Two adds of 1048576 bytes on one day give Y = 2.
    at->second.Y += megabytes;
    m_pointsStale = true;
    ++m_revision;
    m_totalFreed += Bytes;
}

void THistorySeries::Clear() {
    m_days.clear();
    m_lastDay.known = false;
    m_points.clear();
    m_pointsStale = false;
    ++m_revision;
}

const std::vector<DayPoint>& THistorySeries::Points() const {
    // The returned reference holds until the next rebuild.
    if (m_pointsStale) {
        m_points.clear();
        m_points.reserve(m_days.size());
        for (const auto& [day, point] : m_days)
            m_points.push_back(point);
        m_pointsStale = false;
    }
    return m_points;
}

int THistorySeries::PageCount() const {
    const auto n = static_cast<int>(m_days.size());
    // With P per page, 0 days still give 1 page, P days give 1 and P + 1 days give 2.
    return n == 0 ? 1 : (n + MaxPointsPerPage - 1) / MaxPointsPerPage;
}

int THistorySeries::LastPage() const {
    // For 2P days, wanted is 3 but the clamp returns page 2; for 2P + 1 days it is 3.
    const int wanted = static_cast<int>(m_days.size()) / MaxPointsPerPage + 1;
    return std::clamp(wanted, 1, PageCount());
}

} // namespace orveld::reports
