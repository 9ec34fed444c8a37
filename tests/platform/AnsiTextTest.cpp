/*
 * Checks the byte mapping through QString: all 256 bytes give 256 characters and come back
 * unchanged.
 */
#include "AnsiText.h"

#include <gtest/gtest.h>

using namespace orveld;

TEST(AnsiText, EveryByteRoundTripsThroughQString) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = fromAnsi(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(toAnsi(text), all);
}

TEST(AnsiText, CharactersWithoutAByteBecomeQuestionMarks) {
    // The four-byte character is a surrogate pair in the QString, yet it still gives only one
    // question mark.
    EXPECT_EQ(toAnsi(QString::fromUtf8("\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80.")), "\x80?"
                                                                                      "?.");
}
