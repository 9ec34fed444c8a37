/*
 * Tests how day-count values split into local calendar parts. A table of fractional, negative and
 * out-of-range values is checked, then time points are round-tripped through DateTimeOf under a
 * fixed time zone. Last, DateTimeNow and sleep read a ManualClock that ScopedClock installs until
 * its scope ends.
 */
#include "DateTime.h"

#include "TestClock.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orveld;
using testsupport::localMoment;
using testsupport::ManualClock;

namespace {

// Turns a result into fixed-width date text, or "none" when there is no value, so each case
// compares as one string.
std::string text(const std::optional<LocalDateTime>& t) {
    if (!t)
        return "none";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", t->Year, t->Month, t->Day, t->Hour,
                  t->Minute, t->Second, t->Millisecond);
    return buf;
}

TEST(DateTime, SplitGivesTheLocalDateAndTime) {
    struct Case {
        double value;
        const char* expected;
    };
    // Day 1 is 1899-12-31, so whole days count from 1899-12-30, yet 0 itself gives none. The
    // accepted span runs from -693593 (0001-01-01) to 2958465.5, while -693594 and 2958466 are
    // rejected.
    const Case cases[] = {
        {1, "1899-12-31 00:00:00.000"},
        {25569.5, "1970-01-01 12:00:00.000"},
        {45292.5, "2024-01-01 12:00:00.000"},
        {45292.0 + 1.0 / 86400, "2024-01-01 00:00:01.000"},
        {45292.0 + 0.4 / 86400000, "2024-01-01 00:00:00.000"},        // below a millisecond
        {45292.0 + 86399999.6 / 86400000, "2024-01-01 23:59:59.999"}, // never into the next day
        {-1.25, "1899-12-29 06:00:00.000"},                           // the fraction counts forward
        {-693593, "0001-01-01 00:00:00.000"},
        {2958465.5, "9999-12-31 12:00:00.000"},
        {0, "none"},
        {-693594, "none"},
        {2958466, "none"},
        {std::nan(""), "none"},
        {HUGE_VAL, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(text(SplitDateTime(c.value)), c.expected);
    }
}

TEST(DateTime, MomentsReadBackAsTheirLocalTime) {
    // Both sides of a summer-time change and a leap day.
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C library reread TZ, and the expected text comes from localtime_r, so the
    // split must match the system's own local conversion.
    tzset();
    for (const auto& moment : {localMoment(2024, 3, 31, 1, 59, 59, 250), localMoment(2024, 3, 31, 3, 0, 0),
                               localMoment(2024, 10, 27, 12, 30, 0),
                               localMoment(2024, 2, 29, 23, 59, 59, 999), localMoment(1970, 1, 1, 0, 0, 0)}) {
        const std::time_t t = std::chrono::system_clock::to_time_t(moment);
        std::tm local{};
        localtime_r(&t, &local);
        char expected[48];
        std::snprintf(
            expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            int(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() %
                1000));
        EXPECT_EQ(text(SplitDateTime(DateTimeOf(moment))), expected);
    }
    // Drops TZ and rereads it, so later tests no longer see the Berlin zone.
    unsetenv("TZ");
    tzset();
}

TEST(DateTime, NowComesFromTheClockInUse) {
    const auto moment = localMoment(2024, 1, 1, 12, 0, 0);
    ManualClock clock(moment);
    {
        // While `use` lives, Clock::current() is the manual clock, so advancing it by 6 hours
        // moves DateTimeNow from noon to 18:00.
        ScopedClock use(clock);
        EXPECT_EQ(DateTimeNow(), DateTimeOf(moment));
        clock.advance(std::chrono::hours(6));
        EXPECT_EQ(text(SplitDateTime(DateTimeNow())), "2024-01-01 18:00:00.000");
        // A sleep moves the test clock on and waits for nothing.
        std::chrono::milliseconds waited{-1};
        Clock::current().sleep(std::chrono::milliseconds(1500),
                               [&](std::chrono::milliseconds d) { waited = d; });
        EXPECT_EQ(waited.count(), 0);
        // 18:00:00.000 plus the 1500 ms sleep gives 18:00:01.500.
        EXPECT_EQ(text(SplitDateTime(DateTimeNow())), "2024-01-01 18:00:01.500");
    }
    EXPECT_NE(&Clock::current(), &clock) << "the system clock is back";
    std::chrono::milliseconds waited{-1};
    Clock::current().sleep(std::chrono::milliseconds(20), [&](std::chrono::milliseconds d) { waited = d; });
    EXPECT_EQ(waited.count(), 20) << "the system clock waits the whole time";
}

} // namespace
