#include "HistoryFile.h"

#include <algorithm>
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

struct KeyedValue {
    std::int32_t index;
    std::string_view value;
};

// Sorts by entry number; of several keys with one number the first in the file wins,
// as with keyed reads.
void keepFirstOfEachNumber(std::vector<KeyedValue>& list) {
    const auto byIndex = [](const KeyedValue& x, const KeyedValue& y) { return x.index < y.index; };
    if (!std::is_sorted(list.begin(), list.end(), byIndex))
        std::stable_sort(list.begin(), list.end(), byIndex);
    list.erase(std::unique(list.begin(), list.end(),
                           [](const KeyedValue& x, const KeyedValue& y) { return x.index == y.index; }),
               list.end());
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
    const ProfileFile::Section* section = profile.section(HistorySection);
    HistoryFileData data;
    if (section)
        readHistory(section->entries, data);
    return data;
}

void readHistory(std::span<const ProfileFile::Entry> section, HistoryFileData& data) {
    data.Count = 0;
    data.entries.clear();
    // One pass over the section instead of two keyed searches per entry. The keys are
    // gathered as (entry number, value) pairs, never into a table indexed by the
    // number: one key "2000000000MB" must not cost gigabytes.
    const std::string_view* count = nullptr;
    // Reused from file to file: a scan reads thousands on each thread.
    thread_local std::vector<KeyedValue> amounts, days;
    amounts.clear();
    days.clear();
    for (const auto& e : section) {
        std::int64_t i = entryIndexOf(e.name, 'm', 'b');
        auto* list = &amounts;
        if (i < 0) {
            i = entryIndexOf(e.name, 'd', 't');
            list = &days;
        }
        if (i >= 0) {
            if (i <= std::numeric_limits<std::int32_t>::max())
                list->push_back({static_cast<std::int32_t>(i), e.value});
        } else if (!count && equalsIgnoringAsciiCase(e.name, "Count")) {
            count = &e.value;
        }
    }
    if (!count)
        return;
    data.Count = readCount(*count);
    if (data.Count <= 0)
        return;
    keepFirstOfEachNumber(amounts);
    keepFirstOfEachNumber(days);

    // A real file holds at most a year of entries. Past MissingEntryWalk only the
    // entries with a key are listed, so a broken Count of two billion does not cost
    // two billion reads.
    const std::int64_t end = data.Count;
    const std::int64_t dense = std::min<std::int64_t>(end, static_cast<std::int64_t>(MissingEntryWalk));
    data.entries.reserve(static_cast<std::size_t>(
        std::min<std::int64_t>(end, dense + static_cast<std::int64_t>(amounts.size() + days.size()))));
    std::size_t a = 0, d = 0;
    for (std::int64_t i = 0;; ++i) {
        while (a < amounts.size() && amounts[a].index < i)
            ++a;
        while (d < days.size() && days[d].index < i)
            ++d;
        if (i >= dense) {
            std::int64_t next = end;
            if (a < amounts.size())
                next = std::min<std::int64_t>(next, amounts[a].index);
            if (d < days.size())
                next = std::min<std::int64_t>(next, days[d].index);
            i = next;
        }
        if (i >= end)
            break;
        const std::string_view* mb =
            a < amounts.size() && amounts[a].index == i ? &amounts[a].value : nullptr;
        const std::string_view* dt = d < days.size() && days[d].index == i ? &days[d].value : nullptr;
        HistoryEntry entry;
        entry.Index = static_cast<std::int32_t>(i);
        entry.Bytes = mb ? parseAmount(*mb) * BytesPerMegabyte : 0.0;
        if (!std::isfinite(entry.Bytes))
            throw HistoryConversionError("'" + std::string(*mb) + "' is too large an amount");
        entry.Date = dt ? parseDay(*dt) : 0;
        data.entries.push_back(entry);
    }
}

} // namespace orveld::reports
