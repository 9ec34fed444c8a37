/*
 * Converts moments to and from the catalog's floating day count. DateTimeOf breaks a moment into
 * the local calendar date and time with localtime_r, then counts days through the civil calendar.
 * SplitDateTime runs the other way, from a day count to calendar fields, with no time-zone step,
 * since the value is already local.
 */
#include "DateTime.h"

#include <cmath>
#include <ctime>

namespace orveld {

namespace {
// Day 0 is 1899-12-30, 25569 days before the Unix epoch.
constexpr int UnixEpochDay = 25569;
constexpr long long MsPerDay = 86400000;
} // namespace

double DateTimeOf(Clock::TimePoint moment) {
    using namespace std::chrono;
    // Floor, not truncation, so moments before 1970 still leave a non-negative millisecond part.
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto ms = duration_cast<milliseconds>(moment - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    const year_month_day date{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                              day{unsigned(local.tm_mday)}};
    // Days come from the local date, so the zone offset is already folded in: local 2024-01-01 is
    // Unix day 19723, plus 25569 gives 45292; at 12:00 the fraction adds 0.5.
    const double days = double(sys_days{date}.time_since_epoch().count()) + UnixEpochDay;
    const double msOfDay =
        (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) * 1000.0 + double(ms);
    return days + msOfDay / MsPerDay;
}

double DateTimeNow() {
    return DateTimeOf(Clock::current().now());
}

std::optional<LocalDateTime> SplitDateTime(double value) {
    // 0 means never; NaN and infinities have no date.
    if (value == 0 || !std::isfinite(value))
        return std::nullopt;
    // Truncates toward zero, and the fraction is taken as its absolute value: -1.25 gives day -1,
    // 1899-12-29, and 0.25 of a day, which is 06:00.
    const double days = std::trunc(value);
    // 0001-01-01 and 9999-12-31.
    if (days < -693593 || days > 2958465)
        return std::nullopt;
    auto ms = std::llround(std::fabs(value - days) * MsPerDay);
    // Rounding a fraction just under 1 can reach a full day; it is held at 23:59:59.999 instead.
    if (ms >= MsPerDay)
        ms = MsPerDay - 1;
    using namespace std::chrono;
    // Moves from day 0 at 1899-12-30 to the Unix epoch that sys_days counts from.
    const year_month_day date{sys_days{} + std::chrono::days{static_cast<long long>(days) - UnixEpochDay}};
    LocalDateTime out;
    out.Year = static_cast<int>(date.year());
    out.Month = static_cast<unsigned>(date.month());
    out.Day = static_cast<unsigned>(date.day());
    // 43200000 ms gives 12:00:00.000.
    out.Hour = static_cast<int>(ms / 3600000);
    out.Minute = static_cast<int>(ms / 60000 % 60);
    out.Second = static_cast<int>(ms / 1000 % 60);
    out.Millisecond = static_cast<int>(ms % 1000);
    return out;
}

} // namespace orveld
