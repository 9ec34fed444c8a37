/*
 * Converts day numbers (days since 1899-12-30, so day 0 is 1899-12-30) to and from proleptic
 * Gregorian dates and formats them as ISO text; dayNumberFromCivil inverts civilFromDayNumber, and
 * todayDayNumber takes the local date through it.
 */
#include "DayNumber.h"

#include <cstdio>
#include <ctime>

namespace orveld::reports {

namespace {
// Days from 1970-01-01 to 1899-12-30.
constexpr std::int64_t EpochOffset = -25569;
} // namespace

// Howard Hinnant's civil calendar algorithms on the proleptic Gregorian calendar.
CivilDate civilFromDayNumber(std::int64_t day) {
    // Adding 719468 counts from 0000-03-01, so each year starts in March and the leap day falls at
    // its end; day 0 gives z = 693899, which traces to 1899-12-30.
    std::int64_t z = day + EpochOffset + 719468;
    // Rounds toward minus infinity for negative z; an era is 400 years of 146097 days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February of the next year, hence the +1 below.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t dayNumberFromCivil(const CivilDate& date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - EpochOffset;
}

std::string isoDate(std::int64_t day) {
    const CivilDate c = civilFromDayNumber(day);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
    return buf;
}

std::int64_t todayDayNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The local calendar date, not UTC, decides which day is today.
    localtime_r(&now, &local);
    return dayNumberFromCivil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

} // namespace orveld::reports
