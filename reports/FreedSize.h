#pragma once

// Number texts of the report in the user's number format.

#include <string>

namespace orveld::reports {

struct NumberFormat {
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
};

// The number rounded half away from zero to `decimals` places, integer digits in
// groups of three.
std::string formatGrouped(long double value, int decimals, const NumberFormat& fmt);

// "1,234.5 MB", "1.5 GB", "1.0 TB": MB below 2^30 bytes, GB below 2^40, TB above.
std::string FormatFreedSize(long double bytes, const NumberFormat& fmt);

// The chart title for a total in bytes.
std::string HistoryTitleText(long double totalBytes, const NumberFormat& fmt);

} // namespace orveld::reports
