#pragma once

// The date-time of the catalog and of index files: days since 1899-12-30 in
// local time, the fraction the time of day (45292.5 is 2024-01-01 12:00); 0 means
// never. Before 1899-12-30 the fraction still counts forward into the day:
// -1.25 is 1899-12-29 06:00.

#include "Clock.h"

#include <optional>

namespace orveld {

// A date-time's local calendar date and time of day.
struct LocalDateTime {
    int Year = 0;
    unsigned Month = 0; // 1..12
    unsigned Day = 0;   // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// The date-time of a moment, in the local time zone.
double DateTimeOf(Clock::TimePoint moment);

// Now, by the clock in use.
double DateTimeNow();

// The date and time a date-time stands for, to the nearest millisecond (never
// rounded up into the next day). Nothing for 0 (never), for values that are no
// number, and outside the years 1 to 9999: any program can write the catalog.
std::optional<LocalDateTime> SplitDateTime(double value);

} // namespace orveld
