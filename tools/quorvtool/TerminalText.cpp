/*
 * Converts text between the locale's character encoding and 8-bit Windows-1252 text, with UTF-32LE
 * as the common form in between. ansiArgument decodes an argument with iconv into UTF-32LE and
 * maps each code point to a byte with orveld::unicodeToAnsi. It throws TextError on undecodable
 * input or on a character with no byte. terminalText goes the other way: it maps bytes to code
 * points, replaces control characters, and lets iconv put '?' for what the locale cannot encode.
 * Each direction keeps one function-local static Converter, so its iconv descriptor is opened on
 * first use with the codeset current then.
 */
#include "TerminalText.h"

#include "Ansi.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <vector>

namespace quorvtool {

namespace {

std::string localeCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    // With no codeset reported, plain ASCII is assumed.
    return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
}

// One conversion descriptor for the program's life.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; on a sequence it cannot convert, calls `bad` with the rest of
    // the input and how much was consumed, and stops when it returns false.
    template <typename OnBad> std::string convert(std::string_view in, std::size_t badStep, OnBad bad) {
        // Resets the shift state so that a stateful encoding starts fresh on each call, since the
        // descriptor is reused.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        // Four output bytes per input byte covers UTF-32 output from single-byte input; if the
        // buffer still fills, E2BIG loops again with a fresh buffer after keeping what fit.
        std::vector<char> buf(4 * in.size() + 16);
        while (left > 0) {
            char* dst = buf.data();
            std::size_t room = buf.size();
            const std::size_t rc = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buf.data(), static_cast<std::size_t>(dst - buf.data()));
            // E2BIG only means the buffer filled, so conversion simply continues; any other error
            // is a bad or incomplete sequence and goes to `bad`.
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            if (!bad(out, static_cast<std::size_t>(src - in.data())))
                break;
            // Skips badStep input bytes past the offending sequence, clamped to what is left so
            // that `left` never underflows; terminalText passes 4, one UTF-32 code point.
            const std::size_t step = left < badStep ? left : badStep;
            src += step;
            left -= step;
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// Assembles a little-endian code point: bytes 41 00 00 00 give U+0041. The caller's loop ensures
// four bytes exist at `at`.
char32_t codePointAt(const std::string& utf32le, std::size_t at) {
    char32_t cp = 0;
    for (std::size_t k = 0; k < 4; ++k)
        cp |= static_cast<char32_t>(static_cast<unsigned char>(utf32le[at + k])) << (8 * k);
    return cp;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

} // namespace

void useEnvironmentLocale() {
    std::setlocale(LC_CTYPE, "");
}

std::string ansiArgument(const std::string& argument) {
    const std::string codeset = localeCodeset();
    // Static, so it is opened once with the codeset of the first call; useEnvironmentLocale has to
    // run before that call.
    static Converter toUnicode("UTF-32LE", codeset);
    if (!toUnicode.valid())
        throw TextError("the locale's character encoding " + codeset + " is not known");
    bool invalid = false;
    const std::string utf32 = toUnicode.convert(argument, 1, [&](const std::string&, std::size_t) {
        invalid = true;
        // Returning false stops at the first bad sequence, and the whole argument is rejected.
        return false;
    });
    if (invalid)
        throw TextError("argument " + quoted(argument) + " is no valid " + codeset +
                        " text (set LC_ALL or LANG to the terminal's encoding)");
    std::string ansi;
    for (std::size_t at = 0; at + 4 <= utf32.size(); at += 4) {
        const char32_t cp = codePointAt(utf32, at);
        const char byte = orveld::unicodeToAnsi(cp);
        // A '?' byte for any code point other than U'?' is taken as a character with no
        // Windows-1252 byte.
        if (byte == '?' && cp != U'?') {
            char code[16];
            // U+00E9 prints as "U+00E9"; %04X pads to four digits and lets larger code points grow
            // longer.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            throw TextError("argument " + quoted(argument) + " holds a character (" + code +
                            ") that Windows-1252 text cannot hold");
        }
        ansi += byte;
    }
    return ansi;
}

std::string terminalText(std::string_view ansi) {
    std::string utf32;
    utf32.reserve(ansi.size() * 4);
    for (char c : ansi) {
        char32_t cp = orveld::ansiToUnicode(static_cast<unsigned char>(c));
        // Text from servers and files must not move the cursor, retitle the
        // window or clear the screen.
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
            cp = U'?';
        for (int k = 0; k < 4; ++k)
            utf32 += static_cast<char>((cp >> (8 * k)) & 0xff);
    }
    static Converter fromUnicode(localeCodeset(), "UTF-32LE");
    if (!fromUnicode.valid())
        return std::string(ansi);
    return fromUnicode.convert(utf32, 4, [](std::string& out, std::size_t) {
        // A code point the locale cannot encode becomes '?', and conversion goes on with the next
        // one.
        out += '?';
        return true;
    });
}

} // namespace quorvtool
