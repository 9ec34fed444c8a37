/*
 * Checks that CsvReport writes a header and one line per day, ordered by day number, with a dot
 * decimal mark even under a comma-decimal locale.
 */
#include "CsvReport.h"

#include "TestSupport.h"

#include <clocale>

using namespace orveld::reports;

namespace {

TEST(CsvReport, OneLinePerDayWhateverTheLocale) {
    // Copies the current locale name, because the pointer setlocale returns may be overwritten by
    // the next call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Takes the first comma-decimal locale installed; if none is, the test runs under the current
    // locale.
    for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, loc))
            break;
    THistorySeries s;
    // Amounts are bytes and are added out of day order: 1.5 × 1048576 must print as 1.500000
    // megabytes, and day 40179 as 2010-01-01.
    s.AddPoint(1.5 * 1048576, 40180);
    s.AddPoint(1048576.0 / 3, 40179);
    s.AddPoint(-2 * 1048576, 40181);
    EXPECT_EQ(CsvReport(s), "date,day_number,megabytes\n"
                            "2010-01-01,40179,0.333333\n"
                            "2010-01-02,40180,1.500000\n"
                            "2010-01-03,40181,-2.000000\n");
    // An empty series still yields the header line.
    EXPECT_EQ(CsvReport(THistorySeries()), "date,day_number,megabytes\n");
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
