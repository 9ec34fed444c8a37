#include "FileVersionInfo.h"

#include "Ansi.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

// Every read goes through these: out-of-range offsets yield nothing.
bool fits(std::string_view data, std::uint64_t offset, std::uint64_t size) {
    return offset <= data.size() && size <= data.size() - offset;
}

std::uint16_t le16(std::string_view d, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(std::string_view d, std::size_t at) {
    return le16(d, at) | static_cast<std::uint32_t>(le16(d, at + 2)) << 16;
}

std::uint64_t le64(std::string_view d, std::size_t at) {
    return le32(d, at) | static_cast<std::uint64_t>(le32(d, at + 4)) << 32;
}

std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

// ---- VS_VERSIONINFO tree ----------------------------------------------------
//
// Each node: WORD wLength (whole node), WORD wValueLength, WORD wType (1 = text,
// counted in WCHARs; 0 = binary, counted in bytes), the NUL-terminated UTF-16 key,
// padding to 32 bits, the value, padding, then the child nodes. Offsets are kept
// relative to the start of the tree, which is where the alignment counts from.

struct Node {
    std::size_t keyAt = 0;
    std::size_t keyChars = 0;
    std::size_t valueAt = 0;
    std::size_t valueBytes = 0;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::size_t childrenAt = 0;
    std::size_t end = 0;
};

// Parses the node at `at`, which must end by `limit`. Lengths larger than the
// room left are cut to it (some writers round up); smaller than a header fail.
std::optional<Node> parseNode(std::string_view tree, std::size_t at, std::size_t limit) {
    if (limit > tree.size() || at > limit || limit - at < 6)
        return std::nullopt;
    const std::size_t length = le16(tree, at);
    if (length < 6)
        return std::nullopt;
    Node n;
    n.end = at + std::min(length, limit - at);
    n.valueLength = le16(tree, at + 2);
    n.type = le16(tree, at + 4);
    n.keyAt = at + 6;
    std::size_t p = n.keyAt;
    for (;; p += 2) {
        if (p + 2 > n.end)
            return std::nullopt; // key without terminator
        if (le16(tree, p) == 0)
            break;
    }
    n.keyChars = (p - n.keyAt) / 2;
    n.valueAt = std::min(align4(p + 2), n.end);
    const std::size_t wanted = n.type == 1 ? std::size_t(n.valueLength) * 2 : n.valueLength;
    n.valueBytes = std::min(wanted, n.end - n.valueAt);
    n.childrenAt = std::min(align4(n.valueAt + n.valueBytes), n.end);
    return n;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Key comparison as the Windows query does it: ignoring ASCII case.
bool keyEquals(std::string_view tree, const Node& n, std::string_view name) {
    if (n.keyChars != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::uint16_t ch = le16(tree, n.keyAt + 2 * i);
        const auto byte = static_cast<unsigned char>(name[i]);
        if (ch > 0x7f ? ch != ansiToUnicode(byte) : asciiLower(static_cast<char>(ch)) != asciiLower(name[i]))
            return false;
    }
    return true;
}

// Follows a "\A\B\C" path from the root; empty path parts are skipped.
std::optional<Node> query(std::string_view tree, std::string_view path) {
    auto node = parseNode(tree, 0, tree.size());
    while (node) {
        while (!path.empty() && path.front() == '\\')
            path.remove_prefix(1);
        if (path.empty())
            return node;
        const auto sep = path.find('\\');
        const std::string_view part = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view() : path.substr(sep);

        std::optional<Node> found;
        std::size_t at = node->childrenAt;
        // Every node is at least 6 bytes long, so this always moves forward.
        while (!found && at < node->end) {
            const auto child = parseNode(tree, at, node->end);
            if (!child)
                break;
            if (keyEquals(tree, *child, part))
                found = child;
            at = align4(child->end);
        }
        node = found;
    }
    return std::nullopt;
}

// UTF-16 text up to its first NUL, as Windows-1252; what it lacks becomes '?'.
// Text that runs to `end` without a NUL is damaged and yields nothing.
std::optional<std::string> utf16ToAnsi(std::string_view tree, std::size_t at, std::size_t end) {
    std::string out;
    for (std::size_t i = at; i + 2 <= end; i += 2) {
        char32_t cp = le16(tree, i);
        if (cp == 0)
            return out;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 4 <= end) {
            const char32_t low = le16(tree, i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out += unicodeToAnsi(cp);
    }
    return std::nullopt;
}

// ---- containers -------------------------------------------------------------
//
// The container readers ask for the pieces they need through an ImageSource:
// the whole image in memory, or a file read piece by piece. A file is read with
// ordinary bounded reads, never mapped: a file that shrinks while it is read
// (a setup still being copied, a build writing it again) then gives short
// reads and "" instead of a fault on a vanished page.

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t size() const = 0;
    // The `count` bytes at `offset`, or nothing when they are not all there.
    // A view stays valid as long as the source.
    virtual std::optional<std::string_view> bytes(std::uint64_t offset, std::uint64_t count) = 0;
};

class MemorySource : public ImageSource {
public:
    explicit MemorySource(std::string_view image) : m_image(image) {}
    std::uint64_t size() const override { return m_image.size(); }
    std::optional<std::string_view> bytes(std::uint64_t offset, std::uint64_t count) override {
        if (!fits(m_image, offset, count))
            return std::nullopt;
        return m_image.substr(offset, count);
    }

private:
    std::string_view m_image;
};

class FileSource : public ImageSource {
public:
    // No piece of a version resource's container is anywhere near this large;
    // a header claiming more is damaged.
    static constexpr std::uint64_t MaxPiece = 64 * 1024 * 1024;

    explicit FileSource(const std::string& path) {
        // Non-blocking, so that a FIFO given by mistake cannot hang the caller.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (m_fd >= 0 && fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return m_size; }

    std::optional<std::string_view> bytes(std::uint64_t offset, std::uint64_t count) override {
        if (m_size == 0 || offset > m_size || count > m_size - offset || count > MaxPiece)
            return std::nullopt;
        std::string piece(static_cast<std::size_t>(count), '\0');
        std::size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n =
                ::pread(m_fd, piece.data() + done, piece.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt; // an error, or the file is shorter than it was
            done += static_cast<std::size_t>(n);
        }
        return std::string_view(m_pieces.emplace_back(std::move(piece)));
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::deque<std::string> m_pieces;
};

struct PeSection {
    std::uint32_t va = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawAt = 0;
};

class PeImage {
public:
    explicit PeImage(ImageSource& source) : m_source(source) {}

    bool open() {
        const auto dos = m_source.bytes(0, 0x40);
        if (!dos || dos->substr(0, 2) != "MZ")
            return false;
        const std::uint64_t pe = le32(*dos, 0x3c);
        const auto header = m_source.bytes(pe, 24);
        if (!header || header->substr(0, 4) != std::string_view("PE\0\0", 4))
            return false;
        m_sectionCount = le16(*header, 6);
        const std::uint64_t optSize = le16(*header, 20);
        const auto opt = m_source.bytes(pe + 24, optSize);
        if (!opt || optSize < 2)
            return false;
        std::uint64_t countAt = 0;
        switch (le16(*opt, 0)) {
        case 0x10b: // PE32
            countAt = 92;
            break;
        case 0x20b: // PE32+
            countAt = 108;
            break;
        default:
            return false;
        }
        if (optSize < countAt + 4)
            return false;
        const std::uint32_t dirCount = le32(*opt, countAt);
        const std::uint64_t resourceDir = countAt + 4 + 2 * 8;
        if (dirCount < 3 || optSize < resourceDir + 8)
            return false;
        m_resourceRva = le32(*opt, resourceDir);
        m_sectionsAt = pe + 24 + optSize;
        return m_resourceRva != 0;
    }

    // The file bytes from `rva` to the end of the section holding it, at most `limit`.
    std::optional<std::string_view> at(std::uint32_t rva, std::uint64_t limit) const {
        for (std::uint32_t i = 0; i < m_sectionCount; ++i) {
            const auto h = m_source.bytes(m_sectionsAt + std::uint64_t(i) * 40, 40);
            if (!h)
                return std::nullopt;
            const PeSection s{le32(*h, 12), le32(*h, 16), le32(*h, 20)};
            if (rva < s.va || rva - s.va >= s.rawSize)
                continue;
            const std::uint64_t offset = std::uint64_t(s.rawAt) + (rva - s.va);
            if (offset >= m_source.size())
                return std::nullopt;
            const std::uint64_t room = std::uint64_t(s.rawSize) - (rva - s.va);
            return m_source.bytes(offset, std::min({room, m_source.size() - offset, limit}));
        }
        return std::nullopt;
    }

    std::uint32_t resourceRva() const { return m_resourceRva; }

private:
    ImageSource& m_source;
    std::uint32_t m_sectionCount = 0;
    std::uint64_t m_sectionsAt = 0;
    std::uint32_t m_resourceRva = 0;
};

struct ResourceEntry {
    std::uint32_t name;
    std::uint32_t target;
};

constexpr std::uint32_t kHighBit = 0x80000000u;

// The entry of the resource directory at `dir` (relative to the resource section)
// whose numeric ID is `id`, or the first entry when `id` is 0.
std::optional<ResourceEntry> findEntry(std::string_view rsrc, std::uint32_t dir, std::uint32_t id) {
    if (!fits(rsrc, dir, 16))
        return std::nullopt;
    const std::uint32_t count = std::uint32_t(le16(rsrc, dir + 12)) + le16(rsrc, dir + 14);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t e = std::uint64_t(dir) + 16 + std::uint64_t(i) * 8;
        if (!fits(rsrc, e, 8))
            return std::nullopt;
        const ResourceEntry entry{le32(rsrc, e), le32(rsrc, e + 4)};
        if (id == 0 || entry.name == id)
            return entry;
    }
    return std::nullopt;
}

// A subdirectory target, relative to the resource section.
std::optional<std::uint32_t> subdirectory(const std::optional<ResourceEntry>& e) {
    if (!e || !(e->target & kHighBit))
        return std::nullopt;
    return e->target & ~kHighBit;
}

std::optional<std::string_view> peVersionResourceOf(ImageSource& source) {
    PeImage pe(source);
    if (!pe.open())
        return std::nullopt;
    const auto rsrc = pe.at(pe.resourceRva(), FileSource::MaxPiece);
    if (!rsrc)
        return std::nullopt;
    // Type RT_VERSION (16), name VS_VERSION_INFO (1), then the first language;
    // the three levels are fixed, so a directory pointing back at itself cannot loop.
    const auto names = subdirectory(findEntry(*rsrc, 0, 16));
    if (!names)
        return std::nullopt;
    const auto languages = subdirectory(findEntry(*rsrc, *names, 1));
    if (!languages)
        return std::nullopt;
    const auto leaf = findEntry(*rsrc, *languages, 0);
    if (!leaf || (leaf->target & kHighBit) || !fits(*rsrc, leaf->target, 16))
        return std::nullopt;
    const std::uint32_t dataRva = le32(*rsrc, leaf->target);
    const std::uint32_t dataSize = le32(*rsrc, leaf->target + 4);
    return pe.at(dataRva, dataSize);
}

std::optional<std::string_view> elfVersionResourceOf(ImageSource& source) {
    const auto ident = source.bytes(0, 16);
    if (!ident || ident->substr(0, 4) != "\x7f"
                                         "ELF")
        return std::nullopt;
    const bool is64 = (*ident)[4] == 2;
    if ((!is64 && (*ident)[4] != 1) || (*ident)[5] != 1) // 32/64 bit, little-endian only
        return std::nullopt;
    const auto header = source.bytes(0, is64 ? 64 : 52);
    if (!header)
        return std::nullopt;
    const std::uint64_t shoff = is64 ? le64(*header, 0x28) : le32(*header, 0x20);
    const std::uint64_t shentsize = le16(*header, is64 ? 0x3a : 0x2e);
    const std::uint64_t shnum = le16(*header, is64 ? 0x3c : 0x30);
    const std::uint64_t shstrndx = le16(*header, is64 ? 0x3e : 0x32);
    if (shentsize < (is64 ? 64u : 40u) || shstrndx >= shnum)
        return std::nullopt;
    const auto table = source.bytes(shoff, shnum * shentsize);
    if (!table)
        return std::nullopt;

    struct Section {
        std::uint32_t name;
        std::uint32_t type;
        std::uint64_t offset;
        std::uint64_t size;
    };
    auto section = [&](std::uint64_t i) {
        const std::string_view t = *table;
        const std::uint64_t h = i * shentsize;
        return is64 ? Section{le32(t, h), le32(t, h + 4), le64(t, h + 24), le64(t, h + 32)}
                    : Section{le32(t, h), le32(t, h + 4), le32(t, h + 16), le32(t, h + 20)};
    };
    constexpr std::uint32_t SHT_NOBITS = 8;
    const Section names = section(shstrndx);
    if (names.type == SHT_NOBITS)
        return std::nullopt;
    const auto strtab = source.bytes(names.offset, names.size);
    if (!strtab)
        return std::nullopt;

    for (std::uint64_t i = 0; i < shnum; ++i) {
        const Section s = section(i);
        if (s.name >= strtab->size() || s.type == SHT_NOBITS)
            continue;
        const std::string_view rest = strtab->substr(s.name);
        const auto nul = rest.find('\0');
        if (nul == std::string_view::npos || rest.substr(0, nul) != kVersionSection)
            continue;
        return source.bytes(s.offset, s.size);
    }
    return std::nullopt;
}

std::string versionInfoStringFromSource(ImageSource& source, std::string_view name) {
    auto resource = peVersionResourceOf(source);
    if (!resource)
        resource = elfVersionResourceOf(source);
    return resource ? versionInfoString(*resource, name) : std::string();
}

// One decimal part of a version string, consuming it and its separator from `rest`.
std::int32_t readVersionPart(std::string_view& rest) {
    std::string digits;
    std::size_t i = 0;
    while (i < rest.size()) {
        const char c = rest[i++];
        if (c == '.' || c == ',')
            break;
        if (c >= '0' && c <= '9')
            digits += c;
    }
    rest.remove_prefix(i);

    std::int64_t value = 0;
    for (char d : digits) {
        value = value * 10 + (d - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            break;
    }
    if (digits.empty() || value > std::numeric_limits<std::int32_t>::max())
        throw ConvertError("'" + digits + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

std::array<std::int32_t, 4> readVersion(const std::string& version) {
    std::string_view rest = version;
    std::array<std::int32_t, 4> parts{};
    try {
        for (auto& part : parts)
            part = readVersionPart(rest);
    } catch (const ConvertError&) {
        // The part's own text ("''" for the missing fourth of "2.0") says little.
        throw ConvertError("The version " + QuotedVersion(version) +
                           " cannot be compared: " + std::string(VersionFormText));
    }
    return parts;
}

} // namespace

std::optional<std::string_view> peVersionResource(std::string_view image) {
    MemorySource source(image);
    return peVersionResourceOf(source);
}

std::optional<std::string_view> elfVersionResource(std::string_view image) {
    MemorySource source(image);
    return elfVersionResourceOf(source);
}

std::string versionInfoString(std::string_view versionInfo, std::string_view name) {
    // Only the first language of the translation table counts, even when another
    // block of the same resource holds the string.
    const auto translation = query(versionInfo, "\\VarFileInfo\\Translation");
    if (!translation || translation->valueBytes < 4)
        return "";
    const unsigned language = le16(versionInfo, translation->valueAt);
    const unsigned codePage = le16(versionInfo, translation->valueAt + 2);
    char block[16];
    std::snprintf(block, sizeof block, "%.4x%.4x", language, codePage);

    const auto value =
        query(versionInfo, "\\StringFileInfo\\" + std::string(block) + "\\" + std::string(name));
    if (!value || value->valueLength == 0)
        return "";
    // The text ends at its NUL, which may lie past a value length that left it out.
    return utf16ToAnsi(versionInfo, value->valueAt, value->end).value_or("");
}

std::string versionInfoStringFromImage(std::string_view image, std::string_view name) {
    MemorySource source(image);
    return versionInfoStringFromSource(source, name);
}

std::string GetVersionInfoString(const std::string& FileName, const std::string& Name) {
    try {
        FileSource file(FileName);
        return versionInfoStringFromSource(file, Name);
    } catch (const std::exception&) {
        return ""; // out of memory while building the result
    }
}

std::string QuotedVersion(std::string_view version) {
    constexpr std::size_t Most = 40;
    std::string out = "\"";
    for (const char c : version.substr(0, Most))
        out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
    out += version.size() > Most ? "...\"" : "\"";
    return out;
}

bool IsExactVersion(std::string_view version) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i == version.size() || (version[i] != '.' && version[i] != ','))
                return false;
            ++i;
            while (i < version.size() && version[i] == ' ') // the "1, 2, 3, 4" of version resources
                ++i;
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (; i < version.size() && digit(version[i]); ++i, ++digits)
            if (digits < 10)
                value = value * 10 + (version[i] - '0');
        if (digits == 0 || digits > 10 || value > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    return i == version.size();
}

int CompareVersions(const std::string& A, const std::string& B) {
    const auto a = readVersion(A);
    const auto b = readVersion(B);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

} // namespace orveld
