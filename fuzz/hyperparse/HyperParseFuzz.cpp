// Feeds arbitrary bytes to the tokenizer and checks what holds for every input.

#include "HyperParse.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborts instead of returning, so the fuzzer records any input that breaks a property as a crash.
void check(bool ok) {
    if (!ok)
        std::abort();
}

// Any byte below 32 counts, tabs and line ends included, since stored item text must hold none of
// them.
bool hasControlCharacter(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 32)
            return true;
    }
    return false;
}

// The entity rules done the plain way, rewriting the text at every match and
// rescanning as described: the fast in-place decoder must agree with it.
const char* const kNames[] = {
    "quot",   "amp",    "lt",     "gt",     "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",
    "brvbar", "sect",   "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",
    "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",
    "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde",
    "ouml",   "divide", "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// Holds codes for the first four names only; rows from 4 on map to 160 plus the row less four, so
// "nbsp" gives 160 and "copy", row 13, gives 169.
const int kCodes[4] = {34, 38, 60, 62};

// Reads the text between "&#" and the terminator, at most three characters. A leading 'x' or 'X'
// makes the rest hexadecimal and a leading sign applies to a decimal number: "x41" gives 65, and
// "-5" gives -5, which the caller's range check then rejects.
bool readNumber(const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 3)
        return false;
    std::size_t i = 0;
    int base = 10;
    int sign = 1;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        i = 1;
    } else if (digits[0] == '-' || digits[0] == '+') {
        sign = digits[0] == '-' ? -1 : 1;
        i = 1;
    }
    // A prefix with no digits after it, such as "x" or "-", is not a number.
    if (i == digits.size())
        return false;
    value = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * base + d;
    }
    value *= sign;
    return true;
}

// Scans with an open candidate that starts at each '&' (a later '&' restarts it) and closes at ';'
// or a space. A numeric candidate in 0..255 becomes one character, with values below 32 and 160
// turned into a space; a named one is rewritten in its numeric form and scanned again.
std::string referenceDecode(std::string s) {
    std::size_t k = 0;
    bool open = false;
    std::size_t start = 0;
    std::string candidate;
    while (k < s.size()) {
        const char c = s[k];
        if (c == '&') {
            open = true;
            start = k;
            candidate.clear();
        }
        if (open) {
            candidate += c;
            if (c == ';' || c == ' ') {
                open = false;
                const std::size_t length = candidate.size();
                // "&#65;" has length 5, so the digits are substr(2, 2), which is "65"; the
                // terminator, ';' or space, is dropped as well.
                if (length > 2 && candidate[1] == '#') {
                    int value = 0;
                    if (readNumber(candidate.substr(2, length - 3), value) && value >= 0 && value <= 255) {
                        const char mapped = value < 32 || value == 160 ? ' ' : static_cast<char>(value);
                        s.replace(start, length, 1, mapped);
                        // Scanning resumes just past the produced character, so that character is
                        // never read as the start of another entity.
                        k = start + 1;
                    } else {
                        // An unreadable or out-of-range number is left as it stands, and scanning
                        // moves past its terminator.
                        k = k + 1;
                    }
                    continue;
                }
                bool matched = false;
                for (std::size_t row = 0; row < std::size(kNames); ++row) {
                    // Only a ';' terminator can match, so "&copy " ending in a space stays
                    // untouched.
                    if (candidate == std::string("&") + kNames[row] + ";") {
                        const int code = row < 4 ? kCodes[row] : static_cast<int>(160 + row - 4);
                        s.replace(start, length, "&#" + std::to_string(code) + ";");
                        matched = true;
                        break;
                    }
                }
                // On a match the scan restarts at the '&', so the freshly written "&#169;" is
                // decoded on the next round; otherwise it restarts just past the '&'.
                k = matched ? start : start + 1;
                continue;
            }
        }
        ++k;
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The fast decoder must produce, byte for byte, what the reference gives.
    check(orveld::THyperParse::DecodeEntities(text) == referenceDecode(std::string(text)));
    orveld::THyperParse parser;
    parser.Parse(text);

    std::size_t stored = 0;
    for (const auto& item : parser.Items()) {
        stored += item.Data().size();
        check(!hasControlCharacter(item.Data()));
        if (!item.IsTag()) {
            check(item.Name().empty() && item.ParamCount() == 0);
            continue;
        }
        // Tag names are held in upper case, so no lower-case letter may remain.
        for (char c : item.Name())
            check(!(c >= 'a' && c <= 'z'));
        for (int i = 0; i < item.ParamCount(); ++i) {
            const auto& p = item.Param(i);
            // Nothing of a tag reaches beyond its own text.
            check(p.Raw.size() <= item.Data().size());
            // Comment tags ("!--") keep their raw text but are exempt from the parameter shape
            // checks.
            if (item.Name().rfind("!--", 0) == 0)
                continue;
            check(!p.Raw.empty());
            // A parameter's raw text begins with its name.
            check(p.Raw.compare(0, p.Name.size(), p.Name) == 0);
            check(p.Value.find('"') == std::string::npos);
            check(item.ParamValue(p.Name).size() <= item.Data().size());
        }
    }
    // Decoding only shortens text and the brackets are dropped.
    check(stored <= size);

    // The same input gives the same items.
    orveld::THyperParse again;
    again.Parse(text);
    // Parsing the same text twice gives the same item count, and the same text and name for each
    // item.
    check(again.Count() == parser.Count());
    for (int i = 0; i < parser.Count(); ++i)
        check(again.Items(i).Data() == parser.Items(i).Data() &&
              again.Items(i).Name() == parser.Items(i).Name());
    return 0;
}
