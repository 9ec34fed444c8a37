#pragma once

// The history as the chart holds it: one point per day, X the day number, Y the
// megabytes freed that day summed over every entry read, kept in X order, plus the
// running total in bytes. Paging works on this list: 30 points to a page.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orveld::reports {

struct DayPoint {
    double X = 0;      // day number
    double Y = 0;      // megabytes
    std::string Label; // the day in the user's short date format, fixed at creation
};

class THistorySeries {
public:
    static constexpr int MaxPointsPerPage = 30;

    THistorySeries();

    // Adds an amount in bytes to the bar of its day (a whole day number; 0 = today),
    // creating the bar when the day has none. A zero amount changes nothing.
    void AddPoint(double Bytes, double Date);
    void Clear();

    // In X order; valid until the next AddPoint or Clear.
    const std::vector<DayPoint>& Points() const;
    // Changes with every AddPoint and Clear, so that views know when to look again.
    std::uint64_t Revision() const { return m_revision; }
    long double TotalFreed() const { return m_totalFreed; }
    void SetTotalFreed(long double value) { m_totalFreed = value; }

    // Pages of MaxPointsPerPage points; at least one.
    int PageCount() const;
    // The page that (points div MaxPointsPerPage) + 1 names after clamping: the last.
    int LastPage() const;

    // Seams: the day used for Date 0, and the label of a new point.
    std::function<double()> Today;
    std::function<std::string(double day)> DayLabel;

private:
    // Days in a search tree, so that a load costs n log n in whatever order the
    // files list them; the list in X order is made when it is asked for.
    std::map<double, DayPoint> m_days;
    // The day the last amount went to: files list their days in order, so the next
    // amount most often goes to this day or the one after it. A copy starts without
    // one, as the place belongs to the other series' days.
    struct LastDay {
        std::map<double, DayPoint>::iterator at;
        bool known = false;
        LastDay() = default;
        LastDay(const LastDay&) {}
        LastDay& operator=(const LastDay&) {
            known = false;
            return *this;
        }
    } m_lastDay;
    mutable std::vector<DayPoint> m_points;
    mutable bool m_pointsStale = false;
    std::uint64_t m_revision = 0;
    long double m_totalFreed = 0;
};

} // namespace orveld::reports
