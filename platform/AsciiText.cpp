/*
 * String forms of the header's per-character ASCII case helpers; any byte outside A-Z and a-z,
 * non-ASCII included, passes through unchanged.
 */
#include "AsciiText.h"

namespace orveld {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Differing lengths can never match, since folding changes no length.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

} // namespace orveld
