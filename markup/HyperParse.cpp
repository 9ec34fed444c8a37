#include "HyperParse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orveld {

namespace {

THyperParse::YieldHook& yieldHook() {
    static THyperParse::YieldHook hook;
    return hook;
}

constexpr std::size_t kYieldEvery = 512;

// The characters that end an entity candidate: its terminators, and an "&"
// that opens the next one.
constexpr std::array<bool, 256> kEndsCandidate = [] {
    std::array<bool, 256> ends{};
    ends['&'] = ends[';'] = ends[' '] = true;
    return ends;
}();

// The characters that end a run of ordinary text: the brackets and everything
// below code 32, which is dropped.
constexpr std::array<bool, 256> kEndsRun = [] {
    std::array<bool, 256> ends{};
    for (int c = 0; c < 32; ++c)
        ends[static_cast<std::size_t>(c)] = true;
    ends['<'] = ends['>'] = true;
    return ends;
}();

// memchr skips the long stretches between brackets at memory speed.
std::size_t countOf(std::string_view text, char c) {
    std::size_t n = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && (p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// Every code maps to itself except the control characters and the non-breaking
// space, which become a plain space: a decoded "&nbsp;" must wrap like a space.
constexpr char mapCharacter(int code) {
    return code < 32 || code == 160 ? ' ' : static_cast<char>(static_cast<unsigned char>(code));
}

struct EntityRow {
    std::string_view entity; // with its "&" and ";"
    int code;                // the numeric reference it stands for
};

// Searched in this order; names are case-sensitive ("&Auml;" is not "&auml;").
constexpr std::array<EntityRow, 100> kEntities{{
    {"&quot;", 34},    {"&amp;", 38},     {"&lt;", 60},      {"&gt;", 62},      {"&nbsp;", 160},
    {"&iexcl;", 161},  {"&cent;", 162},   {"&pound;", 163},  {"&curren;", 164}, {"&yen;", 165},
    {"&brvbar;", 166}, {"&sect;", 167},   {"&uml;", 168},    {"&copy;", 169},   {"&ordf;", 170},
    {"&laquo;", 171},  {"&not;", 172},    {"&shy;", 173},    {"&reg;", 174},    {"&macr;", 175},
    {"&deg;", 176},    {"&plusmn;", 177}, {"&sup2;", 178},   {"&sup3;", 179},   {"&acute;", 180},
    {"&micro;", 181},  {"&para;", 182},   {"&middot;", 183}, {"&cedil;", 184},  {"&sup1;", 185},
    {"&ordm;", 186},   {"&raquo;", 187},  {"&frac14;", 188}, {"&frac12;", 189}, {"&frac34;", 190},
    {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},  {"&Atilde;", 195},
    {"&Auml;", 196},   {"&Aring;", 197},  {"&AElig;", 198},  {"&Ccedil;", 199}, {"&Egrave;", 200},
    {"&Eacute;", 201}, {"&Ecirc;", 202},  {"&Euml;", 203},   {"&Igrave;", 204}, {"&Iacute;", 205},
    {"&Icirc;", 206},  {"&Iuml;", 207},   {"&ETH;", 208},    {"&Ntilde;", 209}, {"&Ograve;", 210},
    {"&Oacute;", 211}, {"&Ocirc;", 212},  {"&Otilde;", 213}, {"&Ouml;", 214},   {"&times;", 215},
    {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219},  {"&Uuml;", 220},
    {"&Yacute;", 221}, {"&THORN;", 222},  {"&szlig;", 223},  {"&agrave;", 224}, {"&aacute;", 225},
    {"&acirc;", 226},  {"&atilde;", 227}, {"&auml;", 228},   {"&aring;", 229},  {"&aelig;", 230},
    {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},  {"&euml;", 235},
    {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},  {"&iuml;", 239},   {"&eth;", 240},
    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244},  {"&otilde;", 245},
    {"&ouml;", 246},   {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249}, {"&uacute;", 250},
    {"&ucirc;", 251},  {"&uuml;", 252},   {"&yacute;", 253}, {"&thorn;", 254},  {"&yuml;", 255},
}};

// Every entity of the table fits in eight bytes, "&" and ";" included, so a
// candidate is compared as one integer. The rows are grouped by the first
// letter of their name, built once, so that a text dense with entities costs a
// few integer comparisons per entity rather than a walk over a hundred rows.
constexpr std::size_t kMaxEntityLength = 8;

// Built byte by byte: a memcpy of a variable length into the key stalls on
// the store it has just made.
std::uint64_t packEntity(std::string_view text) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        key |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    return key;
}

struct PackedRow {
    std::uint64_t key;
    int code;
};

// The packed rows ordered by the first letter of the name, and for every
// letter the range of its rows.
struct EntityIndex {
    std::array<PackedRow, kEntities.size()> rows{};
    std::array<std::uint8_t, 257> first{};
};

const EntityIndex& entityIndex() {
    static const EntityIndex index = [] {
        EntityIndex x;
        std::array<EntityRow, kEntities.size()> byLetter = kEntities;
        std::stable_sort(byLetter.begin(), byLetter.end(),
                         [](const EntityRow& l, const EntityRow& r) { return l.entity[1] < r.entity[1]; });
        for (std::size_t i = 0; i < byLetter.size(); ++i)
            x.rows[i] = {packEntity(byLetter[i].entity), byLetter[i].code};
        std::size_t row = 0;
        for (std::size_t letter = 0; letter < 256; ++letter) {
            x.first[letter] = static_cast<std::uint8_t>(row);
            while (row < byLetter.size() && static_cast<unsigned char>(byLetter[row].entity[1]) == letter)
                ++row;
        }
        x.first[256] = static_cast<std::uint8_t>(row);
        return x;
    }();
    return index;
}

// The code of a named entity, terminator included; -1 when no row matches.
int namedEntityCode(std::string_view candidate) {
    if (candidate.size() < 2 || candidate.size() > kMaxEntityLength)
        return -1;
    const EntityIndex& index = entityIndex();
    const auto letter = static_cast<unsigned char>(candidate[1]);
    const std::uint64_t key = packEntity(candidate);
    for (std::size_t i = index.first[letter]; i < index.first[letter + 1u]; ++i) {
        if (index.rows[i].key == key)
            return index.rows[i].code;
    }
    return -1;
}

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The code written between "&#" and the terminator: decimal with an optional
// sign, or hexadecimal after an "x". At most three characters, the "x" counted,
// so "&#065;" and "&#x41;" are read while "&#0065;" and "&#x041;" are not. The
// character map has 256 entries: -1 when it is no number or lies outside 0 to
// 255, and the reference then stays as written.
int numericReference(std::string_view digits) {
    if (digits.empty() || digits.size() > 3)
        return -1;
    int base = 10;
    bool negative = false;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits[0] == '-' || digits[0] == '+') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return -1;
    int value = 0;
    for (char c : digits) {
        const int d = digitValue(c, base);
        if (d < 0)
            return -1;
        value = value * base + d;
    }
    if (negative)
        value = -value; // "-0" still reads as 0
    return value < 0 || value > 255 ? -1 : value;
}

// Reads one token of a tag's text from p on; see THyperParse::ParseTag.
std::string readToken(std::string_view s, std::size_t& p) {
    const std::size_t n = s.size();
    // A space in the last position is not skipped, so the caller sees an empty
    // token there and stops.
    while (p + 1 < n && s[p] == ' ')
        ++p;
    std::string token;
    while (p < n && s[p] != '=' && s[p] != ' ')
        token += s[p++];
    if (p < n && s[p] == '=') {
        if (p + 1 < n && s[p + 1] == '"') {
            // "=", the opening quote and the first character of the value.
            token += s.substr(p, 3);
            const bool emptyValue = p + 2 < n && s[p + 2] == '"';
            p += 3;
            if (!emptyValue) {
                // Spaces belong to a quoted value; it ends at the closing quote
                // or, unterminated, at the end of the tag text.
                while (p < n) {
                    const char c = s[p++];
                    token += c;
                    if (c == '"')
                        break;
                }
            }
        } else {
            while (p < n && s[p] != ' ')
                token += s[p++];
        }
    }
    return token;
}

void splitParam(THtmlParameter& param) {
    const auto eq = param.Raw.find('=');
    if (eq == std::string::npos) {
        param.Name = param.Raw;
        param.Value.clear();
        return;
    }
    param.Name = param.Raw.substr(0, eq);
    param.Value.clear();
    for (std::size_t i = eq + 1; i < param.Raw.size(); ++i) {
        if (param.Raw[i] != '"')
            param.Value += param.Raw[i];
    }
}

} // namespace

THtmlParameter& THtmlInfo::AddParam() {
    return m_params.emplace_back();
}

std::string THtmlInfo::ParamValue(std::string_view name) const {
    for (const auto& p : m_params) {
        if (equalsIgnoringAsciiCase(p.Name, name))
            return p.Value;
    }
    return {};
}

THyperParse::YieldHook THyperParse::SetYieldHook(YieldHook hook) {
    auto previous = std::move(yieldHook());
    yieldHook() = std::move(hook);
    return previous;
}

void THyperParse::Parse(std::string_view text) {
    Clear();
    // Every tag item starts at a "<", every text item but the first after a
    // ">": one allocation holds all items, instead of a list that grows and
    // moves its items several times over.
    m_items.reserve(countOf(text, '<') + countOf(text, '>') + 1);
    // Index of the item being filled; an index, not a pointer, because the
    // list grows while we fill it.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t current = none;
    bool inTag = false;

    const auto closeCurrent = [&] {
        if (current == none)
            return;
        THtmlInfo& item = m_items[current];
        if (item.IsTag())
            ParseTag(item);
        else
            decodeEntitiesInPlace(item.m_data);
        current = none;
    };

    const auto yieldUpTo = [](std::size_t before, std::size_t after) {
        for (std::size_t n = after / kYieldEvery - before / kYieldEvery; n > 0; --n) {
            if (yieldHook())
                yieldHook()();
        }
    };

    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        if (current != none && code >= 32 && c != '<' && c != '>') {
            // The common case: a run of ordinary characters goes in at once.
            std::size_t end = i + 1;
            while (end < length && !kEndsRun[static_cast<unsigned char>(text[end])])
                ++end;
            m_items[current].m_data.append(text.substr(i, end - i));
            yieldUpTo(i, end);
            i = end;
            continue;
        }
        if (c == '<') {
            // A "<" inside a tag is dropped: it neither opens a tag nor is kept.
            if (!inTag) {
                closeCurrent();
                m_items.emplace_back(true);
                current = m_items.size() - 1;
                inTag = true;
            }
        } else if (c == '>') {
            // Also outside a tag: a stray ">" ends the running text item.
            closeCurrent();
            inTag = false;
        } else if (current == none && !inTag && code >= 21) {
            // Codes 21 to 31 open a text item but, like every control
            // character, are not stored.
            THtmlInfo& item = m_items.emplace_back(false);
            current = m_items.size() - 1;
            if (code >= 32)
                item.m_data += c;
        }
        // Any other character below 32 is dropped wherever it stands.
        yieldUpTo(i, i + 1);
        ++i;
    }
    closeCurrent();
}

void THyperParse::ParseTag(THtmlInfo& item) {
    const std::string_view s = item.m_data;
    std::size_t p = 0;
    std::string name = readToken(s, p);
    std::transform(name.begin(), name.end(), name.begin(), upperAscii);
    item.m_name = std::move(name);

    if (item.m_name.size() >= 3 && item.m_name.compare(0, 3, "!--") == 0) {
        // A comment keeps its text, without the markers, as its one parameter.
        p = 3;
        while (p < s.size() && s[p] == ' ')
            ++p;
        std::string comment;
        if (p + 1 < s.size())
            comment = s.substr(p, s.size() - 1 - p);
        while (!comment.empty() && (comment.back() == ' ' || comment.back() == '-'))
            comment.pop_back();
        item.AddParam().Raw = std::move(comment);
        return;
    }

    while (p < s.size()) {
        std::string token = readToken(s, p);
        if (token.empty())
            break;
        THtmlParameter& param = item.AddParam();
        param.Raw = std::move(token);
        splitParam(param);
    }
}

std::string THyperParse::DecodeEntities(std::string_view text) {
    std::string out(text);
    decodeEntitiesInPlace(out);
    return out;
}

void THyperParse::decodeEntitiesInPlace(std::string& text) {
    // Decoding only ever shortens the text, so it is rewritten in place in one
    // pass: the write position never passes the read position. A decoded
    // reference replaces its candidate at the write position, so nothing after
    // it is copied twice and a decoded character is never read again as the
    // start of another entity ("&amp;lt;" gives "&lt;").
    const std::size_t amp = text.find('&');
    if (amp == std::string::npos)
        return;
    char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* r = begin + amp;
    char* w = begin + amp;
    while (r < end) {
        // *r is the "&" that opens a candidate; it ends at ";" or a space.
        const char* t = r + 1;
        while (t < end && !kEndsCandidate[static_cast<unsigned char>(*t)])
            ++t;
        if (t == end || *t == '&') {
            // Never terminated, or abandoned for the "&" that starts a new one:
            // stays as written.
            while (r < t)
                *w++ = *r++;
            continue;
        }
        const std::string_view candidate(r, static_cast<std::size_t>(t - r) + 1);
        const int code = candidate.size() > 2 && candidate[1] == '#'
                             ? numericReference(candidate.substr(2, candidate.size() - 3))
                             : namedEntityCode(candidate); // "&amp " matches no row
        if (code >= 0) {
            *w++ = mapCharacter(code);
            r = t + 1;
        } else {
            while (r <= t)
                *w++ = *r++;
        }
        while (r < end && *r != '&')
            *w++ = *r++;
    }
    text.resize(static_cast<std::size_t>(w - begin));
}

} // namespace orveld
