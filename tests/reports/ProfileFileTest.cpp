/*
 * Checks ProfileFile, a reader of section-and-key profile text. Section and key names match
 * without regard to case, and blanks around them are trimmed. For a repeated key, or a repeated
 * section name, only the first one counts. Text marked as UTF-16 is read as 8-bit Windows-1252
 * text. The whole-text reader is compared with the static helpers that read one file:
 * fileSectionHasKeys, loadText and sectionEntries. These must agree on every sample, including
 * empty, headerless, mixed line ends and UTF-16 input.
 */
#include "ProfileFile.h"

#include "TestSupport.h"

#include <string>
#include <utility>
#include <vector>

using orveld::reports::ProfileFile;

namespace {

TEST(ProfileFile, WindowsProfileRules) {
    // One text mixes several cases: line ends of \r\n, \n and a lone \r; a key before any section;
    // a duplicated key in two spellings; a comment; a line without '='; and a second History
    // section.
    const ProfileFile p("\xEF\xBB\xBF"
                        "orphan=before any section\r\n"
                        "  [ History ]  \r\n"
                        "  Count =  3 \r\n"
                        "count=99\n"
                        "000MB=\"12#5\"\r"
                        "000DT= \"40179\n"
                        "; a comment\n"
                        "loose line\n"
                        "\n"
                        "[other]\n"
                        "Count=7\n"
                        "[HISTORY]\n"
                        "001MB=1\n");
    // A null `expected` means value() must return nullptr, not an empty string.
    struct Case {
        const char* section;
        const char* key;
        const char* expected; // nullptr: missing
    };
    const Case cases[] = {
        {"history", "COUNT", "3"},           // names ignore case, blanks trimmed, first key wins
        {"History", "000mb", "12#5"},        // matching quotes dropped
        {"History", "000DT", "\"40179"},     // a lone quote stays
        {"History", "loose line", ""},       // a line without '=' is a key without value
        {"History", "; a comment", nullptr}, // comments are no keys
        {"History", "001MB", nullptr},       // the second section of a name is invisible
        {"OTHER", "count", "7"},
        {"History", "orphan", nullptr},
        {"missing", "Count", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto* v = p.value(c.section, c.key);
        if (!c.expected) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, c.expected);
        }
    }
    // readString falls back to its third argument when the key is missing.
    EXPECT_EQ(p.readString("History", "none", "dflt"), "dflt");
    EXPECT_TRUE(p.sectionHasKeys("history"));
}

TEST(ProfileFile, EmptySectionAndMissingFile) {
    // History is followed only by a blank line, so the section exists with no keys. `section()` is
    // non-null while sectionHasKeys is false.
    const ProfileFile p("[History]\n\n[Next]\na=1\n");
    EXPECT_NE(p.section("History"), nullptr);
    EXPECT_FALSE(p.sectionHasKeys("History"));

    // A file that does not exist loads as an empty profile instead of failing.
    const ProfileFile missing = ProfileFile::load(testsupport::testDir() + "/nothing.ini");
    EXPECT_TRUE(missing.sections().empty());
}

TEST(ProfileFile, LoadedFileSurvivesMove) {
    const std::string path = testsupport::testDir() + "/a.ini";
    testsupport::writeFile(path, "[s]\nk=v\n");
    ProfileFile p = ProfileFile::load(path);
    // The moved-to object still answers lookups, here with names spelled in other cases than in
    // the file.
    ProfileFile moved = std::move(p);
    EXPECT_EQ(moved.readString("S", "K", ""), "v");
}

} // namespace

namespace {

// Reduces entries to name/value pairs so two entry lists can be compared with EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> keysOf(const std::vector<ProfileFile::Entry>& entries) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& e : entries)
        keys.emplace_back(e.name, e.value);
    return keys;
}

// The quick check and the one-section reader see what the whole profile holds.
TEST(ProfileFile, QuickSectionCheckAgreesWithTheFullReader) {
    // Each text is checked three ways: the quick file check, the one-section reader and the whole
    // profile parsed from the same bytes.
    const char* texts[] = {
        "[History]\nCount=1\n",
        "[history]\r\n; only a comment\r\n[History]\r\nCount=1\r\n", // the first section of the name decides
        "[Other]\nk=v\n[ HISTORY ]\n\n  \nloose\n",
        "[History]\n[Other]\nk=v\n",
        "Count=1\n",
        "\xEF\xBB\xBF[History]\r=1",
        "",
        "x=1\n [ History ] \r\n Count = 3 \r\ncount=9\n000MB=\"12#5\"\r000DT= \"40179\n; c\nloose "
        "line\n[HISTORY]\n001MB=1\n",
        "\xFF\xFE[\0H\0i\0s\0t\0o\0r\0y\0]\0\n\0k\0=\0\xE9\0\n\0", // UTF-16
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string path = testsupport::testDir() + "/p.qiv";
        // The UTF-16 text holds zero bytes: written up to its last line end.
        const std::string bytes = text[0] == '\xFF' ? std::string(text, 30) : std::string(text);
        testsupport::writeFile(path, bytes);
        const ProfileFile whole(bytes);
        EXPECT_EQ(ProfileFile::fileSectionHasKeys(path, "History"), whole.sectionHasKeys("History"));

        // The string is filled in advance to show that loadText replaces the content rather than
        // appending to it.
        std::string loaded = "left over from another file";
        ASSERT_TRUE(ProfileFile::loadText(path, loaded));
        // The stale entry must be gone afterwards. Where the section is missing, the list must end
        // up empty, like the empty vector it is compared with.
        std::vector<ProfileFile::Entry> entries{{"stale", "key"}};
        const ProfileFile::Section* section = whole.section("History");
        // The lower-case name checks that sectionEntries matches names as the full reader does. It
        // returns true exactly when the full reader finds the section.
        EXPECT_EQ(ProfileFile::sectionEntries(loaded, "history", entries), section != nullptr);
        EXPECT_EQ(keysOf(entries), keysOf(section ? section->entries : std::vector<ProfileFile::Entry>{}));
    }
    std::string whyNot;
    std::string loaded;
    EXPECT_FALSE(ProfileFile::loadText(testsupport::testDir() + "/none.qiv", loaded, &whyNot));
    // The reason given is the system's text for the failed open.
    EXPECT_EQ(whyNot, "No such file or directory");
    EXPECT_FALSE(ProfileFile::fileSectionHasKeys(testsupport::testDir() + "/none.qiv", "History"));
    // A directory is not a readable profile, so the quick check answers false.
    EXPECT_FALSE(ProfileFile::fileSectionHasKeys(testsupport::testDir(), "History")); // a directory
}

} // namespace

namespace {

// UTF-16 of `text` (code points), with the byte-order mark of the given order.
std::string utf16(const std::u32string& text, bool littleEndian) {
    // The first two bytes are the byte-order mark for the chosen order.
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    const auto unit = [&](char16_t u) {
        // Each 16-bit unit is split into its high and low byte. The order of the two bytes follows
        // the endianness asked for.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    };
    for (const char32_t cp : text) {
        // A code point above 0xFFFF becomes a surrogate pair. For example, 0x10000 gives 0xD800
        // followed by 0xDC00.
        if (cp >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(cp));
        }
    }
    return out;
}

TEST(ProfileFile, UnicodeFilesReadAsEightBitText) {
    const std::u32string text = U"[History]\r\nCount=2\r\n000MB=12#5\r\n000DT=40179\r\n"
                                U"Name=Caf\u00E9 \u20AC \u0416 \U0001F600\r\nLone=\xD800x\r\n";
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const std::string path = testsupport::testDir() + "/u.qiv";
        // The little-endian run gets one extra byte, so the file has an odd length. The reader
        // must drop that last byte and still read every key.
        testsupport::writeFile(path,
                               utf16(text, little) + (little ? "\n" : "")); // an odd last byte is dropped
        const ProfileFile p = ProfileFile::load(path);
        EXPECT_EQ(p.readString("history", "count", ""), "2");
        EXPECT_EQ(p.readString("History", "000MB", ""), "12#5");
        EXPECT_EQ(p.readString("History", "000DT", ""), "40179");
        // Windows-1252 holds e-acute and the euro sign; the rest becomes '?'.
        EXPECT_EQ(p.readString("History", "Name", ""), "Caf\xE9 \x80 ? ?");
        // A lone high surrogate turns into a single '?'. The 'x' after it is kept.
        EXPECT_EQ(p.readString("History", "Lone", ""), "?x");
        // The quick check decodes UTF-16 as well and finds the keys.
        EXPECT_TRUE(ProfileFile::fileSectionHasKeys(path, "History"));
    }
    // Without the mark the bytes are 8-bit text as always.
    EXPECT_FALSE(ProfileFile(utf16(U"[History]\nCount=1\n", true).substr(2)).sectionHasKeys("History"));
}

} // namespace
