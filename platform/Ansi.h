#pragma once

// The 8-bit text of the system is Windows-1252. These conversions are the only
// place where it meets Unicode; the GUI wrapper in AnsiText.h builds on them.

#include <string>
#include <string_view>

namespace orveld {

// The Unicode code point of one Windows-1252 byte. The five bytes that
// Windows-1252 leaves undefined map to the C1 controls of the same number, so
// all 256 bytes round-trip.
char32_t ansiToUnicode(unsigned char byte);
// The byte for a code point, or '?' when Windows-1252 has none.
char unicodeToAnsi(char32_t cp);

std::string ansiToUtf8(std::string_view ansi);
// Invalid UTF-8 sequences become '?'.
std::string utf8ToAnsi(std::string_view utf8);

} // namespace orveld
