/*
 * Builds JSON string literals for the commands' output: jsonAnsi converts the system's 8-bit text
 * to UTF-8 and passes it to jsonString, which adds the quotes and escapes the text.
 */
#include "Command.h"

#include "Ansi.h"

#include <cstdio>

namespace quorvtool {

std::string jsonAnsi(std::string_view ansi) {
    return jsonString(orveld::ansiToUtf8(ansi));
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace quorvtool
