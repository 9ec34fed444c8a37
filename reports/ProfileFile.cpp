#include "ProfileFile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld::reports {

namespace {

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool readWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == out.size())
            out.resize(out.size() + 4096); // the file may have grown since fstat
        const auto n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            ::close(fd);
            return false;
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

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

ProfileFile::ProfileFile(std::string text) : m_text(std::make_unique<std::string>(std::move(text))) {
    std::string_view rest(*m_text);
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    Section* current = nullptr;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
            ++end;
        std::string_view line = trimBlanks(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty())
            rest.remove_prefix(rest.size() > 1 && rest[0] == '\r' && rest[1] == '\n' ? 2 : 1);
        if (line.empty())
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            line = trimBlanks(
                line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            current = &m_sections.emplace_back(Section{line, {}});
            continue;
        }
        if (!current || line[0] == ';')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            current->entries.push_back({line, {}});
            continue;
        }
        std::string_view value = trimBlanks(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        current->entries.push_back({trimBlanks(line.substr(0, eq)), value});
    }
}

ProfileFile ProfileFile::load(const std::string& path) {
    std::string text;
    if (!readWholeFile(path, text))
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
