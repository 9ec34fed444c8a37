#pragma once

// A read-only profile (ini) file with the rules of the Windows profile functions:
// - section and key names compare ignoring ASCII case;
// - blanks around section names, key names and values are trimmed;
// - the first section of a name wins (later sections of that name are invisible),
//   and within it the first key of a name wins;
// - a value enclosed in a pair of double quotes loses them;
// - a line without '=' inside a section is a key with an empty value, except lines
//   that start with ';' (comments); lines before the first section are ignored.
// Line ends may be CR LF, LF or CR. The text is kept as the bytes of the file,
// except for a Unicode file (UTF-16, either byte order, with its byte-order mark),
// which reads as the same text in Windows-1252.

#include "AsciiText.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orveld::reports {

class ProfileFile {
public:
    struct Entry {
        std::string_view name;
        std::string_view value;
    };
    struct Section {
        std::string_view name;
        std::vector<Entry> entries; // in file order, duplicates included
    };

    ProfileFile() : ProfileFile(std::string()) {}
    explicit ProfileFile(std::string text);

    // A file that cannot be read gives an empty profile, as the Windows functions
    // answer every read of a missing file with the default; `whyNot` (when given)
    // then says why, as the system words it.
    static ProfileFile load(const std::string& path, std::string* whyNot = nullptr);
    // The same answer as load(path).sectionHasKeys(section), without building the
    // whole profile: the counting pass of a scan asks only this.
    static bool fileSectionHasKeys(const std::string& path, std::string_view section);
    // The text load(path) would hold, into `text` (whose buffer a caller may reuse
    // from file to file); false, with `whyNot` as for load, when it cannot be read.
    static bool loadText(const std::string& path, std::string& text, std::string* whyNot = nullptr);
    // The keys of the first section of that name in `text`, as ProfileFile(text)
    // would list them, into `entries` (views of `text`); false when there is no such
    // section. Reads one section without building the whole profile.
    static bool sectionEntries(std::string_view text, std::string_view section, std::vector<Entry>& entries);

    // The first section of that name, or nullptr.
    const Section* section(std::string_view name) const;
    // The value of the first key of that name in the first section of that name.
    const std::string_view* value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // True when the section exists and holds at least one key.
    bool sectionHasKeys(std::string_view section) const;

    const std::vector<Section>& sections() const { return m_sections; }

private:
    // Heap-held so that the views stay valid when the object moves.
    std::unique_ptr<std::string> m_text;
    std::vector<Section> m_sections;
};

std::string_view trimBlanks(std::string_view s);

// The text of a profile file's bytes: UTF-16 with a byte-order mark becomes
// Windows-1252; anything else stays as it is.
std::string profileText(std::string bytes);

} // namespace orveld::reports
