#include "ProfileFile.h"

#include "TestSupport.h"

using orveld::reports::ProfileFile;

namespace {

TEST(ProfileFile, WindowsProfileRules) {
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
    EXPECT_EQ(p.readString("History", "none", "dflt"), "dflt");
    EXPECT_TRUE(p.sectionHasKeys("history"));
}

TEST(ProfileFile, EmptySectionAndMissingFile) {
    const ProfileFile p("[History]\n\n[Next]\na=1\n");
    EXPECT_NE(p.section("History"), nullptr);
    EXPECT_FALSE(p.sectionHasKeys("History"));

    const ProfileFile missing = ProfileFile::load(testsupport::testDir() + "/nothing.ini");
    EXPECT_TRUE(missing.sections().empty());
}

TEST(ProfileFile, LoadedFileSurvivesMove) {
    const std::string path = testsupport::testDir() + "/a.ini";
    testsupport::writeFile(path, "[s]\nk=v\n");
    ProfileFile p = ProfileFile::load(path);
    ProfileFile moved = std::move(p);
    EXPECT_EQ(moved.readString("S", "K", ""), "v");
}

} // namespace

namespace {

TEST(ProfileFile, QuickSectionCheckAgreesWithTheFullReader) {
    const char* texts[] = {
        "[History]\nCount=1\n",
        "[history]\r\n; only a comment\r\n[History]\r\nCount=1\r\n", // the first section of the name decides
        "[Other]\nk=v\n[ HISTORY ]\n\n  \nloose\n",
        "[History]\n[Other]\nk=v\n",
        "Count=1\n",
        "\xEF\xBB\xBF[History]\r=1",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string path = testsupport::testDir() + "/p.qiv";
        testsupport::writeFile(path, text);
        EXPECT_EQ(ProfileFile::fileSectionHasKeys(path, "History"),
                  ProfileFile(text).sectionHasKeys("History"));
    }
    EXPECT_FALSE(ProfileFile::fileSectionHasKeys(testsupport::testDir() + "/none.qiv", "History"));
    EXPECT_FALSE(ProfileFile::fileSectionHasKeys(testsupport::testDir(), "History")); // a directory
}

} // namespace
