/*
 * Checks conversion between single-byte text and Unicode: every byte survives a trip through
 * UTF-8, listed bytes map to fixed code points and UTF-8 strings, and text with no single-byte
 * form turns into question marks.
 */
#include "Ansi.h"

#include <gtest/gtest.h>

using namespace orveld;

TEST(Ansi, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The string holds all 256 byte values, so one byte lost or changed in either direction fails
    // the comparison.
    EXPECT_EQ(utf8ToAnsi(ansiToUtf8(all)), all);
}

TEST(Ansi, KnownCharacters) {
    struct Case {
        unsigned char byte;
        char32_t cp;
        const char* utf8;
    };
    const Case cases[] = {
        {'A', U'A', "A"},          {0x80, 0x20AC, "\xE2\x82\xAC"},
        {0x81, 0x81, "\xC2\x81"},  {0x92, 0x2019, "\xE2\x80\x99"},
        {0x9F, 0x178, "\xC5\xB8"}, {0xA0, 0xA0, "\xC2\xA0"},
        {0xE9, 0xE9, "\xC3\xA9"},  {0xFF, 0xFF, "\xC3\xBF"},
    };
    for (const auto& c : cases) {
        // Each failure is tagged with the byte value, so it names the case that failed.
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(ansiToUnicode(c.byte), c.cp);
        EXPECT_EQ(ansiToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
        EXPECT_EQ(unicodeToAnsi(c.cp), static_cast<char>(c.byte));
    }
}

TEST(Ansi, UnmappableAndInvalidBecomeQuestionMarks) {
    EXPECT_EQ(utf8ToAnsi("\xE4\xB8\xAD"), "?"); // a CJK character
    EXPECT_EQ(utf8ToAnsi("a\xC3"), "a?");       // cut sequence
    EXPECT_EQ(utf8ToAnsi("\xFF"
                         "b"),
              "?b"); // invalid lead byte
    EXPECT_EQ(utf8ToAnsi("\xF0\x9F\x98\x80"
                         "x"),
              "?x"); // outside the BMP
}
