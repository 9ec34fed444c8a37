/*
 * Formats byte counts as text with the user's separators. FormatFreedSize chooses MB, GB or TB
 * from the size and passes the scaled value to formatGrouped, which rounds it and groups the whole
 * part. HistoryTitleText puts that text into the chart title.
 */
#include "FreedSize.h"

#include <charconv>
#include <cmath>

namespace orveld::reports {

std::string formatGrouped(long double value, int decimals, const NumberFormat& fmt) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    // std::round rounds halves away from zero, and it works on the magnitude so the sign is
    // handled separately: 2.25 at one place becomes 22.5, then 23, then 2.3.
    const long double scale = std::pow(10.0L, decimals);
    const long double rounded = std::round(std::fabs(value) * scale) / scale;
    // to_chars, not printf: the GUI sets the C locale from the user's.
    char buf[5000];
    const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string digits(buf, r.ptr);
    std::string fraction;
    if (const auto dot = digits.find('.'); dot != std::string::npos) {
        fraction = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string out;
    // A value that rounds to zero, such as -0.04 at one place, prints as "0.0" rather than "-0.0".
    if (value < 0 && rounded != 0)
        out += '-';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit with a multiple of three digits after it: for
        // "1234567" that is before '2' and before '5', giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += fmt.ThousandSeparator;
        out += digits[i];
    }
    if (decimals > 0)
        out += fmt.DecimalSeparator + fraction;
    return out;
}

std::string FormatFreedSize(long double bytes, const NumberFormat& fmt) {
    constexpr long double GB = 1073741824.0L;
    constexpr long double TB = 1099511627776.0L;
    if (bytes < GB)
        return formatGrouped(bytes / 1048576.0L, 1, fmt) + " MB";
    if (bytes < TB)
        return formatGrouped(bytes / GB, 1, fmt) + " GB";
    return formatGrouped(bytes / TB, 1, fmt) + " TB";
}

std::string HistoryTitleText(long double totalBytes, const NumberFormat& fmt) {
    return "Amount of disk space (in MB) freed on specific dates (Total: " +
           FormatFreedSize(totalBytes, fmt) + ")";
}

} // namespace orveld::reports
