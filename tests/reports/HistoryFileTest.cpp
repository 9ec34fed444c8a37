/*
 * Tests the parsing of history profile files. parseAmount reads megabyte amounts that use '#' or
 * '.' as the decimal mark; parseInteger, readCount and parseDay read counts and days; entryKey
 * builds the numbered key names. readHistory and hasHistory then read whole files, covering
 * missing, duplicate and foreign keys, odd Count values and entry numbers beyond MissingEntryWalk.
 * Bad values must raise HistoryConversionError, whose message quotes the bad text.
 */
#include "HistoryFile.h"

#include "TestSupport.h"

#include <clocale>
#include <cmath>

using namespace orveld::reports;

namespace {

TEST(HistoryFile, Amounts) {
    struct Case {
        const char* text;
        double megabytes;
    };
    // Either mark is accepted; exponents, signs and an empty integer or fraction part are too.
    const Case cases[] = {
        {"12#5", 12.5}, {"1#5E-5", 1.5e-5}, {"1#5e+3", 1500}, {"0", 0},  {"-3#25", -3.25},
        {"+7", 7},      {"42", 42},         {"#5", 0.5},      {"3#", 3}, {"1.5", 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(parseAmount(c.text), c.megabytes);
    }
    // Empty text, letters, two marks, a comma, infinities, NaN, a bare exponent, a double sign,
    // spaces, hex and an overflow to infinity must all throw.
    for (const char* bad : {"", "abc", "1#5#5", "1,5", "inf", "nan", "1e", "--1", "1 5", "0x10", "1e999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseAmount(bad), HistoryConversionError);
    }
}

TEST(HistoryFile, AmountIgnoresTheUserLocale) {
    // A comma-decimal locale, when the machine has one, must not change the reading.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_NUMERIC, loc))
            break;
    EXPECT_DOUBLE_EQ(parseAmount("1#5"), 1.5);
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(HistoryFile, Integers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"2", 2},           {"0x2", 2},        {"0X1f", 31},       {"$10", 16}, {"-5", -5},
        {"abc", {}},        {"", {}},          {"0x", {}},         {"1.0", {}}, {"2147483647", 2147483647},
        {"2147483648", {}}, {"$FFFFFFFF", -1}, {"$100000000", {}}, {" 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInteger(c.text), c.value);
    }
    // readCount turns text it cannot read into 0; parseDay trims spaces but throws on other junk.
    EXPECT_EQ(readCount("abc"), 0);
    EXPECT_EQ(readCount("0x2"), 2);
    EXPECT_EQ(parseDay(" 40179 "), 40179);
    EXPECT_THROW(parseDay("4017x"), HistoryConversionError);
}

TEST(HistoryFile, EntryKeys) {
    // The number is zero-padded to three digits; wider numbers are written in full.
    EXPECT_EQ(entryKey(0, "MB"), "000MB");
    EXPECT_EQ(entryKey(7, "DT"), "007DT");
    EXPECT_EQ(entryKey(1000, "MB"), "1000MB");
}

TEST(HistoryFile, ReadsEntriesWithMissingAndOddKeys) {
    // Keys match in any case (001dt); Count fixes five entries, and entry 4 gets nothing from the
    // [Other] section.
    const ProfileFile p("[History]\n"
                        "Count=5\n"
                        "000MB=1#5\n000DT=40179\n"
                        "001dt=40180\n"          // amount missing: reads 0
                        "002MB=2\n"              // day missing: 0 (today)
                        "0003MB=9\n003MB=4\n"    // only the 3-digit form is the key
                        "003MB=8\n003DT=40182\n" // first key wins
                        "[Other]\n004MB=100\n");
    const HistoryFileData d = readHistory(p);
    EXPECT_EQ(d.Count, 5);
    ASSERT_EQ(d.entries.size(), 5u);
    // Amounts are stored as bytes: megabytes × 1048576.
    EXPECT_DOUBLE_EQ(d.entries[0].Bytes, 1.5 * 1048576);
    EXPECT_EQ(d.entries[0].Date, 40179);
    EXPECT_EQ(d.entries[1].Bytes, 0);
    EXPECT_EQ(d.entries[1].Date, 40180);
    EXPECT_DOUBLE_EQ(d.entries[2].Bytes, 2 * 1048576.0);
    EXPECT_EQ(d.entries[2].Date, 0);
    EXPECT_DOUBLE_EQ(d.entries[3].Bytes, 4 * 1048576.0);
    EXPECT_EQ(d.entries[3].Date, 40182);
    EXPECT_EQ(d.entries[4].Bytes, 0);
}

TEST(HistoryFile, CountForms) {
    struct Case {
        const char* file;
        bool history;
        std::size_t entries;
    };
    const Case cases[] = {
        {"[History]\nCount=0x2\n000MB=1\n001MB=2\n", true, 2},
        {"[History]\nCount=abc\n000MB=1\n", true, 0},
        {"[History]\n000MB=1\n", true, 0}, // no Count: a history file without entries
        {"[History]\nCount=-4\n000MB=1\n", true, 0},
        {"[History]\nCount=2147483647\n", true, MissingEntryWalk}, // a huge count is not walked to its end
        {"[History]\nCount=0x7FFFFFFF\n70000MB=1\n", true, MissingEntryWalk + 1},
        // Far entry numbers cost no table of that size, with or without a Count.
        {"[History]\nCount=0x7FFFFFFF\n2147483646MB=1\n2147483646DT=40179\n", true, MissingEntryWalk + 1},
        {"[History]\n402401815MB=\t\n", true, 0},
        {"[History]\nCount=3\n2147483647MB=1\n9999999999DT=1\n", true, 3},
        {"[History]\n", false, 0},
        {"[Settings]\nCount=1\n000MB=1\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProfileFile p(c.file);
        EXPECT_EQ(hasHistory(p), c.history);
        EXPECT_EQ(readHistory(p).entries.size(), c.entries);
    }
}

TEST(HistoryFile, EntriesPastTheWalkKeepTheirNumbers) {
    // The walk fills slots 0 to MissingEntryWalk − 1; the far keys follow in ascending number. An
    // entry with only a DT key has 0 bytes.
    const ProfileFile p("[History]\nCount=0x7FFFFFFF\n"
                        "2147483646MB=1\n99999MB=3\n70000DT=40179\n99999MB=4\n000MB=2\n");
    const HistoryFileData d = readHistory(p);
    ASSERT_EQ(d.entries.size(), MissingEntryWalk + 3);
    EXPECT_EQ(d.entries[0].Index, 0);
    EXPECT_DOUBLE_EQ(d.entries[0].Bytes, 2 * 1048576.0);
    EXPECT_EQ(d.entries[MissingEntryWalk - 1].Index, static_cast<std::int32_t>(MissingEntryWalk - 1));
    const HistoryEntry* far = &d.entries[MissingEntryWalk];
    EXPECT_EQ(far[0].Index, 70000);
    EXPECT_EQ(far[0].Bytes, 0);
    EXPECT_EQ(far[0].Date, 40179);
    EXPECT_EQ(far[1].Index, 99999);
    EXPECT_DOUBLE_EQ(far[1].Bytes, 3 * 1048576.0); // first key wins
    EXPECT_EQ(far[2].Index, 2147483646);
    EXPECT_DOUBLE_EQ(far[2].Bytes, 1048576.0);
    // Count ends the list even among keys present.
    EXPECT_EQ(readHistory(ProfileFile("[History]\nCount=99999\n99999MB=3\n70000MB=1\n")).entries.back().Index,
              70000);
}

TEST(HistoryFile, BadValueNamesIt) {
    const ProfileFile p("[History]\nCount=2\n000MB=1\n001MB=1x5\n");
    try {
        readHistory(p);
        FAIL() << "no error";
    } catch (const HistoryConversionError& e) {
        // The message quotes the offending text exactly.
        EXPECT_STREQ(e.what(), "'1x5' is not a valid floating point value");
    }
    EXPECT_THROW(readHistory(ProfileFile("[History]\nCount=1\n000MB=1\n000DT=day\n")),
                 HistoryConversionError);
    // 1e307 parses as a double, but 1e307 × 1048576 bytes does not fit, and an error is expected.
    EXPECT_THROW(readHistory(ProfileFile("[History]\nCount=1\n000MB=1e307\n")), HistoryConversionError);
}

} // namespace
