#include "ProfileFile.h"

#include "Ansi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld::reports {

namespace {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Fills `whyNot` (when given) with the reason a file could not be read.
bool readWholeFile(const std::string& path, std::string& out, std::string* whyNot = nullptr) {
    const auto fail = [whyNot](const char* reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    // Non-blocking, so that a pipe or device with a history file's name is refused
    // below instead of waiting for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        return fail(S_ISREG(st.st_mode) ? std::strerror(error) : "Not a regular file");
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() + 4096); // the file may have grown since fstat
        const auto n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return true;
}

} // namespace

std::string_view trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string profileText(std::string bytes) {
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF"))
        return bytes;
    // A Unicode file: read as UTF-16 and handed on as 8-bit text, as the profile
    // functions of the 8-bit interface do. A character Windows-1252 lacks, or a
    // lone surrogate, becomes '?'.
    std::string text;
    text.reserve(bytes.size() / 2);
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (b1 << 8 | b0) : (b0 << 8 | b1);
    };
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = U'?';
        }
        text += unicodeToAnsi(cp);
    }
    return text;
}

namespace {

// Calls fn(line) for every line with its blanks trimmed, empty lines skipped;
// stops early when fn returns false.
template <typename Fn> void forEachLine(std::string_view rest, Fn&& fn) {
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    while (!rest.empty()) {
        // Lines end in LF, CR LF or a lone CR; LF is by far the most common.
        const char* begin = rest.data();
        const char* nl = static_cast<const char*>(std::memchr(begin, '\n', rest.size()));
        std::size_t end = nl ? static_cast<std::size_t>(nl - begin) : rest.size();
        if (const void* cr = std::memchr(begin, '\r', end))
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        const std::string_view line = trimBlanks(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty())
            rest.remove_prefix(rest.size() > 1 && rest[0] == '\r' && rest[1] == '\n' ? 2 : 1);
        if (!line.empty() && !fn(line))
            return;
    }
}

std::string_view sectionName(std::string_view line) {
    const auto close = line.find(']');
    return trimBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// A line inside a section: a key, with or without '=' and value.
ProfileFile::Entry keyOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return {line, {}};
    std::string_view value = trimBlanks(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return {trimBlanks(line.substr(0, eq)), value};
}

} // namespace

ProfileFile::ProfileFile(std::string text)
    : m_text(std::make_unique<std::string>(profileText(std::move(text)))) {
    Section* current = nullptr;
    forEachLine(*m_text, [&](std::string_view line) {
        if (line[0] == '[') {
            current = &m_sections.emplace_back(Section{sectionName(line), {}});
            return true;
        }
        if (current && line[0] != ';')
            current->entries.push_back(keyOf(line));
        return true;
    });
}

namespace {

// Calls key(entry) for every key of the first section of that name, in file order,
// until it returns false; true when the section exists.
template <typename Fn> bool forEachSectionKey(std::string_view text, std::string_view name, Fn&& key) {
    // Only the first section of the name counts, so the walk stops at the next header.
    bool inSection = false, found = false;
    forEachLine(text, [&](std::string_view line) {
        if (line[0] == '[') {
            if (inSection)
                return false;
            inSection = equalsIgnoringAsciiCase(sectionName(line), name);
            found = found || inSection;
            return true;
        }
        return !inSection || line[0] == ';' || key(keyOf(line));
    });
    return found;
}

} // namespace

bool ProfileFile::sectionEntries(std::string_view text, std::string_view name, std::vector<Entry>& entries) {
    entries.clear();
    return forEachSectionKey(text, name, [&](const Entry& e) {
        entries.push_back(e);
        return true;
    });
}

bool ProfileFile::loadText(const std::string& path, std::string& text, std::string* whyNot) {
    if (!readWholeFile(path, text, whyNot))
        return false;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        text = profileText(std::move(text));
    return true;
}

bool ProfileFile::fileSectionHasKeys(const std::string& path, std::string_view name) {
    thread_local std::string text;
    bool found = false;
    return loadText(path, text) &&
           forEachSectionKey(text, name,
                             [&](const Entry&) {
                                 found = true;
                                 return false;
                             }) &&
           found;
}

ProfileFile ProfileFile::load(const std::string& path, std::string* whyNot) {
    std::string text;
    if (!readWholeFile(path, text, whyNot))
        return ProfileFile();
    return ProfileFile(std::move(text));
}

const ProfileFile::Section* ProfileFile::section(std::string_view name) const {
    for (const auto& s : m_sections)
        if (equalsIgnoringAsciiCase(s.name, name))
            return &s;
    return nullptr;
}

const std::string_view* ProfileFile::value(std::string_view sectionName, std::string_view key) const {
    const Section* s = section(sectionName);
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (equalsIgnoringAsciiCase(e.name, key))
            return &e.value;
    return nullptr;
}

std::string ProfileFile::readString(std::string_view sectionName, std::string_view key,
                                    std::string_view def) const {
    const std::string_view* v = value(sectionName, key);
    return std::string(v ? *v : def);
}

bool ProfileFile::sectionHasKeys(std::string_view sectionName) const {
    const Section* s = section(sectionName);
    return s && !s->entries.empty();
}

} // namespace orveld::reports
