/*
 * Converts between Windows-1252 bytes and Unicode, and through that between Windows-1252 strings
 * and UTF-8. Only the 32 bytes 0x80..0x9F need the table; every other byte equals its code point.
 * The reverse map therefore checks those ranges directly and searches the table only for the rest.
 * UTF-8 is encoded and decoded by hand, and '?' stands for whatever cannot be read or represented.
 */
#include "Ansi.h"

#include <array>

namespace orveld {

namespace {
// 0x80..0x9F of Windows-1252; undefined bytes keep their own number.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the sequence length by range, one to four bytes: U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

char32_t ansiToUnicode(unsigned char byte) {
    // The table is indexed from 0x80, so byte 0x85 reads entry 5.
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

char unicodeToAnsi(char32_t cp) {
    // Code points below 0x80 and from 0xA0 to 0xFF are the same number as the byte.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    // A linear search over 32 entries; the table's undefined-byte entries match here too, so those
    // bytes round-trip.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    // The extra eighth is room for bytes that grow to two or three in UTF-8; the string grows
    // further if needed.
    out.reserve(ansi.size() + ansi.size() / 8);
    for (char c : ansi)
        appendUtf8(out, ansiToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // Length from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4; a
        // continuation byte or 0xF8 and above gives 0. For example, 0xC3 >> 5 is 6, so 2.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A truncated or bad lead costs one '?' and scanning resumes at the very next byte, so any
        // stray continuation bytes each become '?' too.
        if (len == 0 || i + static_cast<std::size_t>(len) > utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x7F >> 2 is 0x1F for two bytes. C3 A9 gives
        // (0x03 << 6) | 0x29, which is 0xE9.
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is replaced; the byte that broke the sequence is read again as a new
        // lead.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out += unicodeToAnsi(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

} // namespace orveld
