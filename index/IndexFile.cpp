#include "IndexFile.h"

#include "AsciiText.h"
#include "HyperParse.h"
#include "Sha256.h"

#include <algorithm>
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

void appendPatches(std::string& out, std::string_view entry, const std::vector<IndexPatchLine>& patches) {
    for (const IndexPatchLine& patch : patches) {
        const std::string what = std::string(entry) + " patch";
        checkAttribute(what + "'s starting version", patch.From);
        checkAttribute(what + " file name", patch.File);
        if (patch.Size < 1)
            throw IndexError("The " + what + " \"" + patch.File + "\" has no size.");
        const std::string base = digestText(what + "'s base", patch.BaseSha256);
        const std::string own = digestText(what, patch.Sha256);
        if (base.empty() || own.empty())
            throw IndexError("The " + what + " \"" + patch.File + "\" needs both digests.");
        out += "    <patch from=\"" + patch.From + "\" base-sha256=\"" + base + "\" file=\"" + patch.File +
               "\" size=\"" + std::to_string(patch.Size) + "\" sha256=\"" + own + "\" />";
        out += Eol;
    }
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
            tag.ParamValue("sha256"), tag.ParamValue("rollout")};
}

// A patch is only ever a shortcut to a file the index describes: one that
// could not be checked before and after it is applied is no patch at all.
std::optional<IndexPatch> patchOf(const THtmlInfo& tag) {
    const auto base = ParseSha256(tag.ParamValue("base-sha256"));
    const auto own = ParseSha256(tag.ParamValue("sha256"));
    const auto size = ReadIndexSize(tag.ParamValue("size"));
    IndexPatch patch{tag.ParamValue("from"), {}, tag.ParamValue("file"), size.value_or(0), {}};
    if (!base || !own || !size || *size < 1 || patch.From.empty() || patch.File.empty())
        return std::nullopt;
    patch.BaseSha256 = *base;
    patch.Sha256 = *own;
    return patch;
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
    // The entry that the following `patch` tags belong to; none after an entry
    // the filter leaves out, so its patches never join another entry.
    std::optional<IndexEntry>* patched = nullptr;
    for (const THtmlInfo& item : parser.Items()) {
        if (item.IsTag()) {
            const std::string& name = item.Name();
            if (name == "UPDATE") {
                checkUpdateTag(item);
                continue;
            }
            if (name == "SETUP" || name == "PORTABLE")
                patched = nullptr;
            if (name == "SETUP" && filter.SetupAllowed) {
                walk.setup = entryOf(item);
                patched = &walk.setup;
                continue;
            }
            if (name == "PORTABLE" && filter.PortableAllowed) {
                walk.portable = entryOf(item);
                patched = &walk.portable;
                continue;
            }
            if (name == "PATCH" && !collecting) {
                if (patched)
                    if (auto patch = patchOf(item))
                        (*patched)->Patches.push_back(std::move(*patch));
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

// A tag as it stands in the file: from its "<" to its ">" (or the end), with
// the item the tokenizer makes of it. The same cut as THyperParse's: a "<"
// inside a tag is dropped, and so is every character below code 32.
struct RawTag {
    std::size_t start = 0;
    std::size_t end = 0; // past the ">"
    THtmlInfo item{true};
};

std::vector<RawTag> rawTags(std::string_view body) {
    std::vector<RawTag> tags;
    std::size_t at = body.find('<');
    while (at != std::string_view::npos) {
        const std::size_t gt = body.find('>', at);
        RawTag tag;
        tag.start = at;
        tag.end = gt == std::string_view::npos ? body.size() : gt + 1;
        std::string data;
        for (const char c : body.substr(at + 1, (gt == std::string_view::npos ? body.size() : gt) - at - 1)) {
            if (c != '<' && static_cast<unsigned char>(c) >= 32)
                data += c;
        }
        tag.item.SetData(std::move(data));
        THyperParse::ParseTag(tag.item);
        tags.push_back(std::move(tag));
        at = gt == std::string_view::npos ? gt : body.find('<', gt);
    }
    return tags;
}

std::size_t lineOf(std::string_view body, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(body.begin(), body.begin() + offset, '\n'));
}

bool isEntry(const THtmlInfo& tag) {
    return tag.Name() == "SETUP" || tag.Name() == "PORTABLE";
}

// The tag's name as the index writes it: "update", "setup", "portable".
std::string tagWord(const THtmlInfo& tag) {
    return lowerAscii(tag.Name());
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
    const std::string portableSha256 =
        digestText("portable", record.WritePortable ? record.PortableSha256 : "");

    std::string out;
    out += "<?xml version=\"1.0\"?>";
    out += Eol;
    out += "<Quorvanes>";
    out += Eol;
    out += "  <update version=\"1.0\" created=\"" + FormatIndexCreated(record.Created) + '"';
    if (record.Expires)
        out += " expires=\"" + FormatIndexExpiry(*record.Expires) + '"';
    out += '>';
    out += Eol;
    if (record.WriteSetup) {
        appendEntry(out, "setup", record.SetupName, record.Version, record.SetupSize, setupSha256);
        appendPatches(out, "setup", record.SetupPatches);
    }
    if (record.WritePortable) {
        appendEntry(out, "portable", record.PortableName, record.Version, record.PortableSize,
                    portableSha256);
        appendPatches(out, "portable", record.PortablePatches);
    }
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

std::string FormatIndexExpiry(std::chrono::sys_seconds when) {
    using namespace std::chrono;
    const sys_days day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(when - day);
    const int y = static_cast<int>(date.year());
    if (y < 1970 || y > 9999)
        throw IndexError("The expiry date lies outside the years 1970 to 9999.");
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", y,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text.data();
}

std::optional<std::chrono::sys_seconds> ParseIndexExpiry(std::string_view text) {
    using namespace std::chrono;
    constexpr std::string_view Layout = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != Layout.size())
        return std::nullopt;
    for (std::size_t i = 0; i < Layout.size(); ++i) {
        if (Layout[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != Layout[i])
            return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                              day(static_cast<unsigned>(number(8, 2)))};
    const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
    if (!date.ok() || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return sys_days(date) + hours(h) + minutes(m) + seconds(s);
}

std::optional<std::chrono::sys_seconds> ReadIndexExpiry(std::string_view body) {
    checkBodySize(body);
    std::optional<std::chrono::sys_seconds> earliest;
    for (const RawTag& tag : rawTags(body)) {
        if (tag.item.Name() != "UPDATE")
            continue;
        bool given = false;
        for (const THtmlParameter& p : tag.item.Params())
            given = given || equalsIgnoringAsciiCase(p.Name, "expires");
        if (!given)
            continue;
        const std::string text = tag.item.ParamValue("expires");
        const auto when = ParseIndexExpiry(text);
        if (!when)
            throw IndexError("The update index gives the expiry \"" + text +
                             "\", which is not a UTC date-time such as 2027-01-31T12:00:00Z");
        if (!earliest || *when < *earliest)
            earliest = when;
    }
    return earliest;
}

namespace {

// The file with the attribute `name` of every tag that `take` accepts set to
// `value` (left out when there is none): the tag again from its parts, the old
// attribute left out, the new one last but before a closing "/". Throws, with
// `noTag`, when no tag is taken, and when a tag's quotes would swallow the new
// attribute, saying that it "cannot take `what`".
std::string setAttribute(std::string_view file, bool (*take)(const THtmlInfo&), std::string_view name,
                         const std::optional<std::string>& value, const char* what, const char* noTag) {
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    for (const RawTag& tag : rawTags(file)) {
        if (!take(tag.item))
            continue;
        any = true;
        const std::string_view data = tag.item.Data();
        const std::size_t nameAt = data.find_first_not_of(' ');
        std::string rebuilt = "<" + std::string(data.substr(nameAt, tag.item.Name().size()));
        bool selfClosing = false;
        for (const THtmlParameter& p : tag.item.Params()) {
            if (equalsIgnoringAsciiCase(p.Name, name))
                continue;
            if (p.Raw == "/") {
                selfClosing = true;
                continue;
            }
            rebuilt += ' ' + p.Raw;
        }
        if (value)
            rebuilt += ' ' + std::string(name) + "=\"" + *value + '"';
        if (selfClosing)
            rebuilt += " /";
        rebuilt += '>';
        // An unclosed quote before it would swallow the new attribute.
        THtmlInfo check(true);
        check.SetData(rebuilt.substr(1, rebuilt.size() - 2));
        THyperParse::ParseTag(check);
        if (check.ParamValue(std::string(name)) != value.value_or(std::string()))
            throw IndexError("The <" + tagWord(tag.item) + "> tag in line " +
                             std::to_string(lineOf(file, tag.start)) + " cannot take " + what +
                             " as it is written; mend its quotes first.");
        out += file.substr(copied, tag.start - copied);
        out += rebuilt;
        copied = tag.end;
    }
    if (!any)
        throw IndexError(noTag);
    out += file.substr(copied);
    return out;
}

bool isUpdate(const THtmlInfo& tag) {
    return tag.Name() == "UPDATE";
}

} // namespace

std::string SetIndexExpiry(std::string_view file, std::chrono::sys_seconds when) {
    return setAttribute(file, isUpdate, "expires", FormatIndexExpiry(when), "an expiry",
                        "The update index has no <update> tag to give an expiry.");
}

std::string SetIndexRollout(std::string_view file, int percent) {
    if (percent < 0 || percent > 100)
        throw IndexError("A rollout is a percentage from 0 to 100, not " + std::to_string(percent) + ".");
    // Absent means 100.
    return setAttribute(file, isEntry, "rollout",
                        percent == 100 ? std::nullopt : std::optional(std::to_string(percent)), "a rollout",
                        "The update index has no <setup> or <portable> tag to give a rollout.");
}

namespace {

// A stretch of the file that an XML reader takes as no markup at all, while
// the readers here end it at its first ">" (or never see it as one).
struct Hidden {
    std::size_t start = 0; // the "<" that opens it
    std::size_t end = 0;   // past its end as XML reads it
    const char* what = "";
};

// Where in body an XML reader sees comments, CDATA sections, processing
// instructions, the DOCTYPE declaration and quoted attribute values. Lenient:
// an unclosed one runs to the end of the file.
std::vector<Hidden> xmlHiddenStretches(std::string_view body) {
    std::vector<Hidden> hidden;
    // A quote opens a value only after "=", as in XML; elsewhere (an unquoted
    // value of the notes' markup) it is a character like any other.
    const auto afterEquals = [&](std::size_t i) {
        while (i > 0 &&
               (body[i - 1] == ' ' || body[i - 1] == '\t' || body[i - 1] == '\r' || body[i - 1] == '\n'))
            --i;
        return i > 0 && body[i - 1] == '=';
    };
    const auto until = [&](std::size_t from, std::string_view close) {
        const std::size_t at = body.find(close, from);
        return at == std::string_view::npos ? body.size() : at + close.size();
    };
    std::size_t at = body.find('<');
    while (at != std::string_view::npos && at < body.size()) {
        const std::string_view rest = body.substr(at);
        std::size_t end;
        if (rest.starts_with("<!--")) {
            end = until(at + 4, "-->");
            hidden.push_back({at, end, "a comment"});
        } else if (rest.starts_with("<![CDATA[")) {
            end = until(at + 9, "]]>");
            hidden.push_back({at, end, "a CDATA section"});
        } else if (rest.starts_with("<?")) {
            end = until(at + 2, "?>");
            hidden.push_back({at, end, "a processing instruction"});
        } else if (rest.starts_with("<!")) {
            // A declaration ends at a ">" outside quotes and its internal subset.
            char quote = 0;
            int depth = 0;
            end = body.size();
            for (std::size_t i = at + 2; i < body.size(); ++i) {
                const char c = body[i];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    depth = std::max(depth - 1, 0);
                } else if (c == '>' && depth == 0) {
                    end = i + 1;
                    break;
                }
            }
            hidden.push_back({at, end, "the DOCTYPE declaration"});
        } else {
            // A tag: its quoted values are text to XML, whatever they hold.
            char quote = 0;
            std::size_t opened = 0;
            end = body.size();
            for (std::size_t i = at + 1; i < body.size(); ++i) {
                const char c = body[i];
                if (quote) {
                    if (c == quote) {
                        hidden.push_back({opened, i + 1, "a quoted attribute value"});
                        quote = 0;
                    }
                } else if ((c == '"' || c == '\'') && afterEquals(i)) {
                    quote = c;
                    opened = i;
                } else if (c == '>') {
                    end = i + 1;
                    break;
                } else if (c == '<') {
                    end = i;
                    break;
                }
            }
            if (quote)
                hidden.push_back({opened, body.size(), "a quoted attribute value"});
        }
        at = end >= body.size() ? std::string_view::npos : body.find('<', std::max(end, at + 1));
    }
    return hidden;
}

} // namespace

std::vector<std::string> IndexWarnings(std::string_view body) {
    checkBodySize(body);
    const std::vector<RawTag> tags = rawTags(body);
    const std::vector<Hidden> hidden = xmlHiddenStretches(body);
    std::vector<std::string> warnings;
    const auto warn = [&](const RawTag& tag, const std::string& text) {
        warnings.push_back("line " + std::to_string(lineOf(body, tag.start)) + ": " + text);
    };

    bool setupSeen = false, portableSeen = false;
    bool inNotes = false;
    for (const RawTag& tag : tags) {
        const std::string& name = tag.item.Name();
        if (name == "NOTES" || name == "/NOTES")
            inNotes = name == "NOTES";
        if (!isEntry(tag.item))
            continue;
        bool& seen = name == "SETUP" ? setupSeen : portableSeen;
        if (seen)
            warn(tag, "another " + tagWord(tag.item) + " entry; only the last one in the file counts.");
        seen = true;
        if (inNotes)
            warn(tag, "a " + tagWord(tag.item) +
                          " entry stands inside the notes; it counts as an entry, not as notes text.");
        // The entry a maker reading the file as XML would not see.
        const auto in = std::find_if(hidden.begin(), hidden.end(), [&](const Hidden& h) {
            return h.start < tag.start && tag.start < h.end;
        });
        if (in == hidden.end())
            continue;
        if (std::string_view(in->what) == "a comment")
            warn(tag, "a " + tagWord(tag.item) +
                          " entry follows a comment that holds \">\"; the comment ends at that \">\", so the "
                          "entry counts.");
        else
            warn(tag, "a " + tagWord(tag.item) + " entry stands inside " + in->what +
                          ", where XML sees no entry; these readers see it, so the entry counts.");
    }
    return warnings;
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
