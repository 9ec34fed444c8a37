/*
 * Moves Windows-1252 text into and out of QString one character at a time, using the byte mapping
 * of Ansi.h.
 */
#include "AnsiText.h"

#include "Ansi.h"

namespace orveld {

QString fromAnsi(std::string_view ansi) {
    QString out;
    out.reserve(static_cast<qsizetype>(ansi.size()));
    for (char c : ansi)
        out += QChar(static_cast<char16_t>(ansiToUnicode(static_cast<unsigned char>(c))));
    return out;
}

std::string toAnsi(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character with no Windows-1252 byte, so it gives a single '?'; a
        // lone surrogate reaches unicodeToAnsi and also becomes '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += '?';
            ++i;
            continue;
        }
        out += unicodeToAnsi(c.unicode());
    }
    return out;
}

} // namespace orveld
