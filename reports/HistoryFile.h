#pragma once

// The cleanup history file: a profile file whose section "History" holds
// "Count" and, for every entry i, the keys "%.3dMB" (megabytes, with "#" as the
// decimal separator so that files move between locales) and "%.3dDT" (the day
// number, days since 30 December 1899).

#include "ProfileFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orveld::reports {

inline constexpr std::string_view HistorySection = "History";
inline constexpr double BytesPerMegabyte = 1048576.0;

// A value of the file that does not convert; the message says which value.
class HistoryConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HistoryEntry {
    double Bytes = 0;       // megabytes x 1048576
    double Date = 0;        // day number; 0 for a missing day
    std::int32_t Index = 0; // the entry number i of its keys
};

struct HistoryFileData {
    std::int32_t Count = 0; // the entry count N as read; entries holds what can matter of it
    std::vector<HistoryEntry> entries;
};

// Decimal, or hexadecimal after "0x" or "$", with an optional sign; nullopt when the
// text does not convert to a 32-bit integer.
std::optional<std::int32_t> parseInteger(std::string_view text);
// "Count": a text that does not convert counts as 0.
std::int32_t readCount(std::string_view text);
// An amount in megabytes: the first "#" is the decimal separator; an exponent may
// follow. Throws HistoryConversionError.
double parseAmount(std::string_view text);
// A day number. Throws HistoryConversionError.
std::int32_t parseDay(std::string_view text);

// The key names of entry i ("000MB", "007DT", "1000MB").
std::string entryKey(std::int32_t i, std::string_view suffix);

// True when the file has a "History" section holding at least one key.
bool hasHistory(const ProfileFile& profile);

// Entries are listed up to Count; past this many, only the entries that have a key
// in the file (the rest would all be zero amounts, which add nothing). So neither
// a huge Count nor a huge entry number costs more than the file's own keys.
inline constexpr std::size_t MissingEntryWalk = 65536;

// Reads every entry of a history file; missing amounts and days read as "0".
// Throws HistoryConversionError
// on the first value that does not convert, so a file is taken whole or not at all.
HistoryFileData readHistory(const ProfileFile& profile);
// The same from the keys of the file's "History" section (ProfileFile::sectionEntries),
// into `data`, whose list keeps its capacity: a scan passes one list from file to file.
void readHistory(std::span<const ProfileFile::Entry> section, HistoryFileData& data);

} // namespace orveld::reports
