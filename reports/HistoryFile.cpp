#include "HistoryFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orveld::reports {

namespace {

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void notValid(std::string_view text, const char* what) {
    throw HistoryConversionError("'" + std::string(text) + "' is not a valid " + what);
}

// The index of an entry key "%.3dMB"/"%.3dDT" with the given suffix, or -1. Only
// the form Format would write counts: at least three digits, no extra leading zero.
std::int64_t entryIndexOf(std::string_view name, char s0, char s1) {
    const std::size_t n = name.size();
    if (n < 5 || n > 12)
        return -1;
    const char a = name[n - 2], b = name[n - 1];
    if ((a | 0x20) != s0 || (b | 0x20) != s1)
        return -1;
    const std::size_t digits = n - 2;
    if (digits > 3 && name[0] == '0')
        return -1;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!isDigit(name[i]))
            return -1;
        v = v * 10 + (name[i] - '0');
    }
    return v;
}

} // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (!t.empty() && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || ptr != t.data() + t.size())
        return std::nullopt;
    // Hexadecimal reads as the 32-bit pattern, so $FFFFFFFF is -1.
    if (base == 16) {
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
        auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)) : r;
    }
    if (v > (negative ? 2147483648ull : 2147483647ull))
        return std::nullopt;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
}

std::int32_t readCount(std::string_view text) {
    return parseInteger(text).value_or(0);
}

double parseAmount(std::string_view text) {
    std::string_view t = trimBlanks(text);
    // Only what a float-to-text conversion writes; from_chars alone would also take
    // "inf" and "nan".
    char buf[64];
    if (t.empty() || t.size() >= sizeof buf)
        notValid(text, "floating point value");
    std::size_t n = 0;
    bool sawHash = false;
    for (char c : t) {
        if (c == '#' && !sawHash) {
            c = '.';
            sawHash = true;
        } else if (!(isDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) {
            notValid(text, "floating point value");
        }
        buf[n++] = c;
    }
    const char* first = buf;
    const char* last = buf + n;
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (first == last || *first == '+' || *first == '-')
        notValid(text, "floating point value");
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(v))
        notValid(text, "floating point value");
    return negative ? -v : v;
}

std::int32_t parseDay(std::string_view text) {
    const auto v = parseInteger(trimBlanks(text));
    if (!v)
        notValid(text, "integer value");
    return *v;
}

std::string entryKey(std::int32_t i, std::string_view suffix) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%.3d", i);
    return std::string(buf, static_cast<std::size_t>(n)) + std::string(suffix);
}

bool hasHistory(const ProfileFile& profile) {
    return profile.sectionHasKeys(HistorySection);
}

HistoryFileData readHistory(const ProfileFile& profile) {
    HistoryFileData data;
    const ProfileFile::Section* section = profile.section(HistorySection);
    if (!section)
        return data;

    // One pass over the section instead of two keyed searches per entry; the first
    // key of a name wins, as with keyed reads.
    const std::string_view* count = nullptr;
    std::vector<const std::string_view*> amounts, days;
    for (const auto& e : section->entries) {
        std::int64_t i = entryIndexOf(e.name, 'm', 'b');
        auto* list = &amounts;
        if (i < 0) {
            i = entryIndexOf(e.name, 'd', 't');
            list = &days;
        }
        if (i >= 0) {
            if (i > std::numeric_limits<std::int32_t>::max())
                continue;
            const auto at = static_cast<std::size_t>(i);
            if (list->size() <= at)
                list->resize(at + 1, nullptr);
            if (!(*list)[at])
                (*list)[at] = &e.value;
        } else if (!count && equalsIgnoringAsciiCase(e.name, "Count")) {
            count = &e.value;
        }
    }
    if (!count)
        return data;
    data.Count = readCount(*count);
    if (data.Count <= 0)
        return data;

    // A real file holds at most a year of entries. Past the keys present and past
    // MissingEntryWalk every entry would read as zero and add nothing, so a broken
    // Count of two billion does not cost two billion reads.
    const std::size_t present = std::max(amounts.size(), days.size());
    const std::size_t limit =
        std::min<std::size_t>(static_cast<std::size_t>(data.Count), std::max(present, MissingEntryWalk));
    data.entries.reserve(limit);
    for (std::size_t i = 0; i < limit; ++i) {
        const std::string_view* mb = i < amounts.size() ? amounts[i] : nullptr;
        const std::string_view* dt = i < days.size() ? days[i] : nullptr;
        HistoryEntry entry;
        entry.Bytes = mb ? parseAmount(*mb) * BytesPerMegabyte : 0.0;
        if (!std::isfinite(entry.Bytes))
            throw HistoryConversionError("'" + std::string(*mb) + "' is too large an amount");
        entry.Date = dt ? parseDay(*dt) : 0;
        data.entries.push_back(entry);
    }
    return data;
}

} // namespace orveld::reports
