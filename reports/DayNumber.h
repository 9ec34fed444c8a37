#pragma once

// Day numbers: whole days since 30 December 1899 (day 40179 is 1 January 2010).

#include <cstdint>
#include <string>

namespace orveld::reports {

struct CivilDate {
    std::int64_t year;
    int month; // 1..12
    int day;   // 1..31
};

CivilDate civilFromDayNumber(std::int64_t day);
std::int64_t dayNumberFromCivil(const CivilDate& date);
// "2010-01-01".
std::string isoDate(std::int64_t day);
// Today in local time.
std::int64_t todayDayNumber();

} // namespace orveld::reports
