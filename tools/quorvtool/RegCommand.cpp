// quorvtool reg: read and write the user registry store.

#include "Command.h"
#include "TerminalText.h"

#include "AsciiText.h"
#include "UserRegistry.h"

#include <charconv>
#include <iostream>

namespace quorvtool {

namespace {

using orveld::RegType;
using orveld::RegValue;
using orveld::UserRegistry;

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5". The cast to unsigned
// char keeps bytes above 0x7F from indexing with a negative value.
std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string fromHex(std::string_view text) {
    // An odd length is rejected before the loop, which keeps text[i + 1] in range.
    if (text.size() % 2 != 0)
        throw UsageError("REG_BINARY data needs an even number of hex digits");
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = orveld::hexDigitValue(text[i]);
        const int lo = orveld::hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw UsageError("REG_BINARY data must be hex digits");
        // For "A5", hi 10 and lo 5 give byte 165.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// The base-16 prefix is stripped only when digits follow it, so "0x" alone is parsed in base 10
// and fails at 'x'. "0x1F" gives 31. from_chars rejects signs, values above 4294967295 and
// trailing characters, and the empty check catches input with no digits.
std::uint32_t parseDword(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw UsageError("REG_DWORD data must be a 32-bit decimal or 0x hex number");
    return value;
}

// Plain text of a value's data: strings in the locale's encoding, DWORD in
// decimal, binary in hex.
std::string dataText(const RegValue& v) {
    // REG_DWORD shows its number through dword(). Every type other than the two string types and
    // DWORD prints as hex.
    switch (v.type) {
    case orveld::REG_SZ:
    case orveld::REG_EXPAND_SZ:
        return terminalText(v.data);
    case orveld::REG_DWORD:
        return std::to_string(v.dword());
    default:
        return toHex(v.data);
    }
}

// A DWORD is a bare JSON number, and strings go through jsonAnsi. Every other type becomes a
// quoted hex string.
std::string dataJson(const RegValue& v) {
    if (v.type == orveld::REG_DWORD)
        return std::to_string(v.dword());
    if (v.type == orveld::REG_SZ || v.type == orveld::REG_EXPAND_SZ)
        return jsonAnsi(v.data);
    return jsonString(toHex(v.data));
}

int regSet(const Args& a) {
    if (a.size() != 4)
        throw UsageError("reg set needs KEY NAME TYPE DATA");
    // The type is parsed before the data, so the data is read by its type's rules; types other
    // than the four handled throw.
    const RegType type = orveld::regTypeFromName(a[2]);
    RegValue v{ansiArgument(a[1]), type, {}};
    switch (type) {
    case orveld::REG_SZ:
    case orveld::REG_EXPAND_SZ:
        v.data = ansiArgument(a[3]);
        break;
    case orveld::REG_DWORD: {
        const auto n = parseDword(a[3]);
        // Stored little-endian: 0x12345678 becomes the bytes 78 56 34 12.
        v.data = std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                             static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
        break;
    }
    case orveld::REG_BINARY:
        v.data = fromHex(a[3]);
        break;
    default:
        throw UsageError("unknown type '" + a[2] + "' (REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY)");
    }
    // The store is opened only after all data has been checked, so invalid input writes nothing.
    UserRegistry reg;
    reg.writeValue(ansiArgument(a[0]), v);
    return 0;
}

int regGet(const Args& a) {
    if (a.size() != 2)
        throw UsageError("reg get needs KEY NAME");
    const std::string key = ansiArgument(a[0]);
    UserRegistry reg;
    const auto v = reg.readValue(key, ansiArgument(a[1]));
    // keyExists separates a missing key from a missing value. The messages quote the arguments as
    // typed.
    if (!v) {
        std::cerr << "quorvtool: "
                  << (reg.keyExists(key) ? "value '" + a[1] + "' not found in key '" + a[0] + "'"
                                         : "key '" + a[0] + "' not found")
                  << '\n';
        return 1;
    }
    std::cout << dataText(*v) << '\n';
    return 0;
}

int regQuery(const Args& a) {
    // --json is accepted only as the second argument, after KEY.
    const bool json = a.size() == 2 && a[1] == "--json";
    if (a.empty() || a.size() > 2 || (a.size() == 2 && !json))
        throw UsageError("reg query needs KEY [--json]");
    const std::string key = ansiArgument(a[0]);
    UserRegistry reg;
    if (!reg.keyExists(key)) {
        std::cerr << "quorvtool: key '" << a[0] << "' not found\n";
        return 1;
    }
    const auto values = reg.values(key);
    const auto subkeys = reg.subkeys(key);
    if (json) {
        std::cout << "{\"key\":" << jsonAnsi(key) << ",\"values\":[";
        for (std::size_t i = 0; i < values.size(); ++i)
            std::cout << (i ? "," : "") << "{\"name\":" << jsonAnsi(values[i].name) << ",\"type\":\""
                      << orveld::regTypeName(values[i].type) << "\",\"data\":" << dataJson(values[i]) << '}';
        std::cout << "],\"subkeys\":[";
        for (std::size_t i = 0; i < subkeys.size(); ++i)
            std::cout << (i ? "," : "") << jsonAnsi(subkeys[i]);
        std::cout << "]}\n";
        return 0;
    }
    // The key comes first, then each value indented with its type and data, with an empty name
    // shown as "(Default)", then each subkey as KEY\SUB.
    std::cout << a[0] << '\n';
    for (const auto& v : values)
        std::cout << "    " << (v.name.empty() ? "(Default)" : terminalText(v.name)) << "    "
                  << orveld::regTypeName(v.type) << "    " << dataText(v) << '\n';
    for (const auto& s : subkeys)
        std::cout << a[0] << '\\' << terminalText(s) << '\n';
    return 0;
}

int regDelete(const Args& a) {
    if (a.empty() || a.size() > 2)
        throw UsageError("reg delete needs KEY [NAME]");
    const std::string key = ansiArgument(a[0]);
    UserRegistry reg;
    // With NAME, only that value is deleted; without it, the key is deleted. A false result is
    // reported as not found and returns 1.
    const bool done = a.size() == 2 ? reg.deleteValue(key, ansiArgument(a[1])) : reg.deleteKey(key);
    if (!done) {
        std::cerr << "quorvtool: "
                  << (a.size() == 2 ? "value '" + a[1] + "' not found in key '" + a[0] + "'"
                                    : "key '" + a[0] + "' not found")
                  << '\n';
        return 1;
    }
    return 0;
}

int reg(const Args& a) {
    if (a.empty())
        throw UsageError("reg needs a subcommand");
    // Each handler sees only the arguments after the subcommand word.
    const Args rest(a.begin() + 1, a.end());
    if (a[0] == "set")
        return regSet(rest);
    if (a[0] == "get")
        return regGet(rest);
    if (a[0] == "query")
        return regQuery(rest);
    if (a[0] == "delete")
        return regDelete(rest);
    throw UsageError("unknown reg subcommand '" + a[0] + "'");
}

} // namespace

const Command regCommand{"reg",
                         "reg set KEY NAME TYPE DATA   (TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
                         "REG_BINARY)\n"
                         "reg get KEY NAME\n"
                         "reg query KEY [--json]\n"
                         "reg delete KEY [NAME]",
                         reg};

} // namespace quorvtool
