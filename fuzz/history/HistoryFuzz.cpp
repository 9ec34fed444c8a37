// Feeds arbitrary bytes to the profile reader and the history reader, in memory
// and through a file, and checks what holds for every input.

#include "HistoryFile.h"
#include "ProfileFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace orveld::reports;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool trimmed(std::string_view s) {
    return s.empty() || (!isBlank(s.front()) && !isBlank(s.back()));
}

bool hasLineEnd(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// One file per process, rewritten for every input: the file readers only take a path.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/fuzz_history.XXXXXX";
        check(::mkdtemp(dir.data()) != nullptr);
        return dir + "/pc-FUZZ.qiv";
    }();
    static const bool cleanUp = [] {
        std::atexit([] {
            std::remove(path.c_str());
            ::rmdir(path.substr(0, path.rfind('/')).c_str());
        });
        return true;
    }();
    (void)cleanUp;
    return path;
}

void writeScratch(std::string_view bytes) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    check(std::fclose(f) == 0);
}

void checkProfile(const ProfileFile& p) {
    const auto& sections = p.sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& section = sections[s];
        check(trimmed(section.name) && !hasLineEnd(section.name));
        check(section.name.find(']') == std::string_view::npos);
        // The first section of a name answers for all of them.
        const ProfileFile::Section* first = p.section(section.name);
        check(first != nullptr && first <= &section);
        for (const auto& e : section.entries) {
            check(trimmed(e.name) && !hasLineEnd(e.name) && !hasLineEnd(e.value));
            check(e.name.empty() || (e.name[0] != ';' && e.name[0] != '['));
            if (first != &section)
                continue; // the keys of a later section of the name are out of reach
            const std::string_view* v = p.value(section.name, e.name);
            check(v != nullptr);
            check(p.readString(section.name, e.name, "\x01") == *v);
        }
        check(p.sectionHasKeys(section.name) == !first->entries.empty());
    }
}

bool sameProfile(const ProfileFile& a, const ProfileFile& b) {
    if (a.sections().size() != b.sections().size())
        return false;
    for (std::size_t s = 0; s < a.sections().size(); ++s) {
        const auto& x = a.sections()[s];
        const auto& y = b.sections()[s];
        if (x.name != y.name || x.entries.size() != y.entries.size())
            return false;
        for (std::size_t i = 0; i < x.entries.size(); ++i)
            if (x.entries[i].name != y.entries[i].name || x.entries[i].value != y.entries[i].value)
                return false;
    }
    return true;
}

// The entry as the keyed reads of one key at a time give it.
HistoryEntry keyedEntry(const ProfileFile& p, std::int32_t i) {
    HistoryEntry e;
    const std::string mb = p.readString(HistorySection, entryKey(i, "MB"), "0");
    const std::string dt = p.readString(HistorySection, entryKey(i, "DT"), "0");
    e.Bytes = parseAmount(mb) * BytesPerMegabyte;
    e.Date = parseDay(dt);
    return e;
}

void checkHistory(const ProfileFile& p) {
    HistoryFileData data;
    try {
        data = readHistory(p);
    } catch (const HistoryConversionError& e) {
        check(e.what()[0] == '\'');
        return;
    }
    check(data.Count > 0 || data.entries.empty());
    // Past the walk of missing entries only keys of the file add entries: the list
    // is bounded by the file, not by Count or by an entry number.
    const ProfileFile::Section* section = p.section(HistorySection);
    check(data.entries.size() <= MissingEntryWalk + (section ? section->entries.size() : 0));
    std::int64_t previous = -1;
    for (std::size_t i = 0; i < data.entries.size(); ++i) {
        const HistoryEntry& e = data.entries[i];
        check(e.Index > previous && e.Index < data.Count);
        check(i >= MissingEntryWalk || e.Index == static_cast<std::int64_t>(i));
        previous = e.Index;
        check(std::isfinite(e.Bytes) && std::isfinite(e.Date));
        check(e.Date == std::trunc(e.Date) && e.Date >= INT32_MIN && e.Date <= INT32_MAX);
    }
    // The one pass over the section agrees with keyed reads, at both ends of the list.
    const std::size_t n = data.entries.size();
    for (std::size_t i = 0; i < n; i = i + 1 == 32 && n > 64 ? n - 32 : i + 1) {
        const HistoryEntry k = keyedEntry(p, data.entries[i].Index);
        check(k.Bytes == data.entries[i].Bytes && k.Date == data.entries[i].Date);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ProfileFile p(text);
    checkProfile(p);
    check(hasHistory(p) == p.sectionHasKeys(HistorySection));
    checkHistory(p);

    // The file readers see the same bytes the same way.
    writeScratch(text);
    check(sameProfile(ProfileFile::load(scratchPath()), p));
    check(ProfileFile::fileSectionHasKeys(scratchPath(), HistorySection) == hasHistory(p));

    // The one-section reader of a scan lists the keys the whole profile holds.
    std::string loaded;
    check(ProfileFile::loadText(scratchPath(), loaded));
    std::vector<ProfileFile::Entry> keys{{"stale", "key"}};
    const ProfileFile::Section* section = p.section(HistorySection);
    check(ProfileFile::sectionEntries(loaded, HistorySection, keys) == (section != nullptr));
    check(keys.size() == (section ? section->entries.size() : 0));
    for (std::size_t i = 0; i < keys.size(); ++i)
        check(keys[i].name == section->entries[i].name && keys[i].value == section->entries[i].value);
    return 0;
}
