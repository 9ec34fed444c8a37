#include "IndexFile.h"

#include "HyperParse.h"
#include "Sha256.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orveld {

namespace {

constexpr std::string_view Eol = "\r\n";

// A value goes between double quotes unescaped, and the readers' tokenizer
// drops control characters and ends the tag at ">": such a value would read
// back as something else, or break the file.
void checkAttribute(std::string_view what, std::string_view value) {
    if (value.empty())
        throw IndexError("The " + std::string(what) + " is empty.");
    for (const char c : value) {
        if (c == '"' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 32)
            throw IndexError("The " + std::string(what) + " \"" + std::string(value) +
                             "\" must not contain a double quote, \"<\", \">\" or a control character.");
    }
}

void appendEntry(std::string& out, std::string_view tag, std::string_view file, std::string_view version,
                 std::int64_t size, std::string_view sha256) {
    out += "    <";
    out += tag;
    out += " file=\"";
    out += file;
    out += "\" version=\"";
    out += version;
    out += "\" size=\"";
    out += std::to_string(size);
    if (!sha256.empty()) {
        out += "\" sha256=\"";
        out += sha256;
    }
    out += "\" />";
    out += Eol;
}

std::string digestText(std::string_view entry, std::string_view sha256) {
    if (sha256.empty())
        return {};
    const auto digest = ParseSha256(sha256);
    if (!digest)
        throw IndexError("The SHA-256 of the " + std::string(entry) + " file \"" + std::string(sha256) +
                         "\" is not 64 hexadecimal digits.");
    return Sha256Hex(*digest);
}

void appendNotesLines(std::string& out, std::string_view line) {
    // A line break inside a line would leave its second half unindented.
    for (;;) {
        const auto br = line.find_first_of("\r\n");
        out += "      ";
        out += line.substr(0, br);
        out += Eol;
        if (br == std::string_view::npos)
            return;
        const std::size_t next = line.compare(br, 2, "\r\n") == 0 ? br + 2 : br + 1;
        line.remove_prefix(next);
    }
}

void checkBodySize(std::string_view body) {
    if (body.size() > MaxIndexSize)
        throw IndexError("The update index is too large: " + std::to_string(body.size()) +
                         " bytes, at most " + std::to_string(MaxIndexSize) + " are accepted");
}

void checkUpdateTag(const THtmlInfo& tag) {
    if (tag.ParamValue("version") != "1.0")
        throw IndexError(std::string(UnsupportedIndexVersionText));
}

// Tags inside the notes come back as they were written, text decoded.
void appendToNotes(std::string& notes, const THtmlInfo& item) {
    if (item.IsTag()) {
        notes += '<';
        notes += item.Data();
        notes += '>';
    } else {
        notes += item.Data();
    }
}

std::string trimSpaces(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

IndexEntry entryOf(const THtmlInfo& tag) {
    return {tag.ParamValue("file"), tag.ParamValue("version"), ReadIndexSize(tag.ParamValue("size")),
            tag.ParamValue("sha256")};
}

// Both readers share one walk. The importer reads no entries at all, so it
// passes a filter that allows none: a `setup` tag inside its notes is then
// part of the notes, as any other tag there.
struct Walk {
    std::optional<IndexEntry> setup;
    std::optional<IndexEntry> portable;
    std::string notes;
};

Walk walkIndex(std::string_view body, IndexEntryFilter filter) {
    checkBodySize(body);
    THyperParse parser;
    parser.Parse(body);
    Walk walk;
    bool collecting = false;
    for (const THtmlInfo& item : parser.Items()) {
        if (item.IsTag()) {
            const std::string& name = item.Name();
            if (name == "UPDATE") {
                checkUpdateTag(item);
                continue;
            }
            if (name == "SETUP" && filter.SetupAllowed) {
                walk.setup = entryOf(item);
                continue;
            }
            if (name == "PORTABLE" && filter.PortableAllowed) {
                walk.portable = entryOf(item);
                continue;
            }
            if (name == "NOTES" || name == "/NOTES") {
                collecting = name == "NOTES";
                continue;
            }
        }
        if (collecting)
            appendToNotes(walk.notes, item);
    }
    return walk;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string FormatIndexCreated(double days) {
    if (!std::isfinite(days))
        throw std::invalid_argument("The creation date is not a number.");
    // Fifteen significant digits as d.dddddddddddddde±x; to_chars ignores the
    // locale, so a decimal comma can never creep in.
    std::array<char, 40> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(days),
                                         std::chars_format::scientific, 14);
    if (ec != std::errc())
        throw std::invalid_argument("The creation date cannot be formatted.");
    const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const auto e = sci.find('e');
    std::string digits = std::string(sci.substr(0, 1)) + std::string(sci.substr(2, e - 2));
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0")
        return "0";

    std::string out = days < 0 ? "-" : "";
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        return out;
    }
    out += digits.substr(0, intDigits);
    out += '.';
    out += digits.substr(intDigits);
    return out;
}

std::string BuildIndexFile(const IndexFileRecord& record) {
    if (record.WriteSetup || record.WritePortable)
        checkAttribute("version", record.Version);
    if (record.WriteSetup)
        checkAttribute("setup file name", record.SetupName);
    if (record.WritePortable)
        checkAttribute("portable file name", record.PortableName);
    // Lower case whatever was given, so that a file hashes to one text.
    const std::string setupSha256 = digestText("setup", record.WriteSetup ? record.SetupSha256 : "");
    const std::string portableSha256 = digestText("portable", record.WritePortable ? record.PortableSha256 : "");

    std::string out;
    out += "<?xml version=\"1.0\"?>";
    out += Eol;
    out += "<Quorvanes>";
    out += Eol;
    out += "  <update version=\"1.0\" created=\"" + FormatIndexCreated(record.Created) + "\">";
    out += Eol;
    if (record.WriteSetup)
        appendEntry(out, "setup", record.SetupName, record.Version, record.SetupSize, setupSha256);
    if (record.WritePortable)
        appendEntry(out, "portable", record.PortableName, record.Version, record.PortableSize, portableSha256);
    out += "    <notes format=\"html\">";
    out += Eol;
    for (const std::string& line : record.NotesLines)
        appendNotesLines(out, line);
    out += "    </notes>";
    out += Eol;
    out += "  </update>";
    out += Eol;
    out += "</Quorvanes>";
    out += Eol;
    return out;
}

UpdateIndex ReadUpdateIndex(std::string_view body, IndexEntryFilter filter) {
    Walk walk = walkIndex(body, filter);
    return {std::move(walk.setup), std::move(walk.portable), trimSpaces(walk.notes)};
}

std::string ImportIndexNotes(std::string_view body) {
    const Walk walk = walkIndex(body, {false, false});
    std::string single;
    single.reserve(walk.notes.size());
    for (const char c : walk.notes) {
        if (c != ' ' || single.empty() || single.back() != ' ')
            single += c;
    }
    return trimSpaces(single);
}

std::optional<std::int32_t> ReadIndexSize(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string LoadIndexFile(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw IndexError("Cannot open file \"" + path + "\". " + std::strerror(errno) + '.');
    // One byte more than accepted tells a file at the limit from a larger one
    // without reading all of it.
    std::string bytes(MaxIndexSize + 1, '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()))
        throw IndexError("Cannot read file \"" + path + "\". " + std::strerror(errno) + '.');
    if (got > MaxIndexSize)
        throw IndexError("The index file \"" + path + "\" is larger than " + std::to_string(MaxIndexSize) +
                         " bytes.");
    bytes.resize(got);
    return bytes;
}

} // namespace orveld
