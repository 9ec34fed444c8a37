#pragma once

// ASCII-only case and digit helpers. Names of keys, tags, switches and sections
// compare ignoring ASCII case only, whatever the locale, so these never consult it.

#include <string>
#include <string_view>

namespace orveld {

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowerAscii(std::string_view s);
std::string upperAscii(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// 0..15 for a hexadecimal digit, -1 for anything else.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace orveld
