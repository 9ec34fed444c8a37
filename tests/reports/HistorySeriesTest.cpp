/*
 * Tests THistorySeries, which merges byte amounts into one bar per day in megabytes, sorted by day
 * and paged 30 bars at a time. Load time must not depend on the order of the days.
 * FormatFreedSize, formatGrouped and HistoryTitleText are checked with two number styles, and the
 * day-number calendar conversions are checked too. makeSeries fixes Today and DayLabel so results
 * do not depend on the clock.
 */
#include "HistorySeries.h"

#include "DayNumber.h"
#include "FreedSize.h"

#include "TestSupport.h"

#include <chrono>

using namespace orveld::reports;

namespace {

constexpr double MB = 1048576.0;

THistorySeries makeSeries() {
    THistorySeries s;
    // Day 0 maps to this fixed today.
    s.Today = [] { return 45000.0; };
    s.DayLabel = [](double d) { return "d" + std::to_string(static_cast<long long>(d)); };
    return s;
}

std::vector<double> xs(const THistorySeries& s) {
    std::vector<double> out;
    for (const auto& p : s.Points())
        out.push_back(p.X);
    return out;
}

TEST(HistorySeries, MergesByDayInOrder) {
    THistorySeries s = makeSeries();
    // Expected: 40181 = 2 + 3 = 5 MB; 40179 = 1 − 1 = 0 but keeps its bar; the zero amount on
    // 40100 makes no bar; day 0 lands on 45000. Total = 9 MB.
    s.AddPoint(2 * MB, 40181);
    s.AddPoint(3 * MB, 40181);
    s.AddPoint(1 * MB, 40179); // an earlier day goes before
    s.AddPoint(0, 40100);      // zero: nothing at all
    s.AddPoint(4 * MB, 0);     // day 0 is today
    s.AddPoint(-1 * MB, 40179);
    EXPECT_EQ(xs(s), (std::vector<double>{40179, 40181, 45000}));
    EXPECT_DOUBLE_EQ(s.Points()[0].Y, 0);
    EXPECT_DOUBLE_EQ(s.Points()[1].Y, 5);
    EXPECT_EQ(s.Points()[1].Label, "d40181");
    EXPECT_DOUBLE_EQ(static_cast<double>(s.TotalFreed()), 9 * MB);
}

// Amounts in file order go to the day they name, whether that is the day of the
// amount before, the day after it or any other; also in a copy and after Clear.
TEST(HistorySeries, EveryAmountFindsItsDay) {
    THistorySeries s = makeSeries();
    // Expected sums: 40001 = 1 + 8, 40002 = 2 + 4, 40003 = 16 + 64, 40005 = 32 + 256; 40000 comes
    // last in file order yet sorts first.
    const std::pair<double, double> amounts[] = {{1, 40001},   {2, 40002},  {4, 40002},  {8, 40001},
                                                 {16, 40003},  {32, 40005}, {64, 40003}, {128, 40004},
                                                 {256, 40005}, {512, 40000}};
    for (const auto& [megabytes, day] : amounts)
        s.AddPoint(megabytes * MB, day);
    const auto bars = [](const THistorySeries& series) {
        std::vector<std::pair<double, double>> out;
        for (const auto& p : series.Points())
            out.emplace_back(p.X, p.Y);
        return out;
    };
    const std::vector<std::pair<double, double>> expected = {{40000, 512}, {40001, 9},   {40002, 6},
                                                             {40003, 80},  {40004, 128}, {40005, 288}};
    EXPECT_EQ(bars(s), expected);

    // The copy must be independent: adding to it leaves the original's bars unchanged.
    THistorySeries copy = s;
    copy.AddPoint(MB, 40000); // the day the original added to last
    EXPECT_EQ(bars(s), expected);
    EXPECT_EQ(bars(copy)[0], (std::pair<double, double>{40000, 513}));

    // After Clear, days added in reverse order still come out sorted.
    s.Clear();
    s.AddPoint(MB, 40001);
    s.AddPoint(MB, 40000);
    EXPECT_EQ(bars(s), (std::vector<std::pair<double, double>>{{40000, 1}, {40001, 1}}));
}

TEST(HistorySeries, PagesOfThirty) {
    struct Case {
        int points, pages, last;
    };
    for (const Case c :
         {Case{0, 1, 1}, Case{1, 1, 1}, Case{30, 1, 1}, Case{31, 2, 2}, Case{60, 2, 2}, Case{61, 3, 3}}) {
        SCOPED_TRACE(c.points);
        THistorySeries s = makeSeries();
        for (int i = 0; i < c.points; ++i)
            s.AddPoint(MB, 40000 + i);
        EXPECT_EQ(s.PageCount(), c.pages);
        EXPECT_EQ(s.LastPage(), c.last);
    }
}

// A load costs about the same whatever order its days come in.
TEST(HistorySeries, NewestFirstCostsNoMoreThanOldestFirst) {
    constexpr int Days = 100000;
    const auto load = [](bool newestFirst) {
        THistorySeries s = makeSeries();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Days; ++i)
            s.AddPoint(MB, newestFirst ? 10000 + Days - 1 - i : 10000 + i);
        EXPECT_EQ(s.Points().size(), std::size_t{Days});
        EXPECT_EQ(s.Points().front().X, 10000);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double oldestFirst = load(false);
    const double newestFirst = load(true);
    // Generous for a loaded machine; a list that shifts on every insert takes
    // hundreds of times longer.
    EXPECT_LT(newestFirst, 5 * oldestFirst + 1.0) << oldestFirst << " s against " << newestFirst << " s";
}

TEST(FreedSize, Formats) {
    const NumberFormat en;
    // As the expected strings show, this format groups with "." and uses "," as the decimal mark.
    const NumberFormat de{".", ","};
    struct Case {
        long double bytes;
        const char* en;
        const char* de;
    };
    const Case cases[] = {
        {0, "0.0 MB", "0,0 MB"},
        {1073741823.0L, "1,024.0 MB", "1.024,0 MB"},
        {1073741824.0L, "1.0 GB", "1,0 GB"},
        {1610612736.0L, "1.5 GB", "1,5 GB"},
        {1099511627776.0L, "1.0 TB", "1,0 TB"},
        {1099511627776.0L * 1234.56L, "1,234.6 TB", "1.234,6 TB"},
        {-5.0L * 1048576, "-5.0 MB", "-5,0 MB"},
        {0.04L * 1048576, "0.0 MB", "0,0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(FormatFreedSize(c.bytes, en), c.en);
        EXPECT_EQ(FormatFreedSize(c.bytes, de), c.de);
    }
    // With zero decimals the value is rounded: 1234567.5 gives 1,234,568.
    EXPECT_EQ(formatGrouped(1234567.5L, 0, en), "1,234,568");
    EXPECT_EQ(formatGrouped(999.4L, 0, en), "999");
    EXPECT_EQ(HistoryTitleText(0, en),
              "Amount of disk space (in MB) freed on specific dates (Total: 0.0 MB)");
}

TEST(DayNumber, Calendar) {
    // Day 0 is 1899-12-30; 40237 and 40238 straddle the end of February 2010, which is not a leap
    // year.
    EXPECT_EQ(isoDate(0), "1899-12-30");
    EXPECT_EQ(isoDate(40179), "2010-01-01");
    EXPECT_EQ(isoDate(-1), "1899-12-29");
    EXPECT_EQ(isoDate(40238), "2010-03-01");
    EXPECT_EQ(isoDate(40237), "2010-02-28");
    // Round-trips a day far before day 0, day 0 itself, a 2010 day and 2958465.
    for (std::int64_t d : {-700000LL, 0LL, 40179LL, 2958465LL})
        EXPECT_EQ(dayNumberFromCivil(civilFromDayNumber(d)), d);
}

} // namespace
