/*
 * Tests version comparison and the reading of version strings from PE and ELF files.
 * CompareVersions must order four numeric parts and throw ConvertError naming the unreadable
 * version, quoted and cleaned of control characters. IsExactVersion must accept only what the
 * comparison reads without dropping anything. GetVersionInfoString is checked on prebuilt Windows
 * programs for both architectures, on files with no version data and on the test binary itself.
 * Damaged and truncated images, located through PeLayout and rebuilt by makeElf, go through
 * versionInfoStringFromImage in exact-size heap copies, and each must give the whole value or
 * empty text, as must a file that a second thread keeps truncating and rewriting.
 */
#include "FileVersionInfo.h"

#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using orveld::CompareVersions;
using orveld::ConvertError;
using orveld::GetVersionInfoString;
using testsupport::readFile;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// ---- comparing --------------------------------------------------------------

TEST(CompareVersions, OrdersPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.10", -1},                                  // numbers, not text
        {"2.0.0.0", "1.9.9.9", 1},      {"1.0.0.0", "1, 0, 0, 0", 0}, // comma style of version resources
        {"1.2.3.4", "1.2.3.4 beta", 0},                               // trailing text dropped
        {"1.2.3.4.5", "1.2.3.4", 0},                                  // a fifth part is ignored
        {"1.02.0.0", "1.2.0.0", 0},                                   // leading zeros
        {"1.2b.3.4", "1.2.3.4", 0},                                   // letters inside a part
        {"v1.2.3.4", "1.2.3.4", 0},                                   // and before it
        {"1.2.3.4", "1.2.4.0", -1}, // a higher part decides before lower ones
        {"10.0.0.0", "9.99.99.99", 1},  {"2147483647.0.0.0", "0.0.0.0", 1}, // the largest 32-bit part
        {"1.2.3.4", "1.2.3.3", 1},      {"0.0.0.0", "0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected);
    }
}

// The message names the version that does not read and says what one looks like.
TEST(CompareVersions, UnreadablePartIsAConversionError) {
    struct Case {
        std::string a;
        std::string b;
        std::string shown; // the version the message names
    };
    const Case cases[] = {
        {"1.2.3", "1.0.0.0", "\"1.2.3\""}, // the fourth part is missing
        {"1.0.0.0", "2.0", "\"2.0\""},
        {"1.9", "1.0.0.0", "\"1.9\""},
        {"", "1.0.0.0", "\"\""},
        {"1..2.3", "1.0.0.0", "\"1..2.3\""}, // two separators in a row
        {"1.x.2.3", "1.0.0.0", "\"1.x.2.3\""},
        {"1.0.0.99999999999", "1.0.0.0", "\"1.0.0.99999999999\""},
        {"2147483648.0.0.0", "1.0.0.0", "\"2147483648.0.0.0\""},
        // Digits of a letter-separated fourth "part" run into the third.
        {"1.2.3 beta 4", "1.2.3.4", "\"1.2.3 beta 4\""},
        // A long one is cut, and control characters do not reach a terminal.
        {std::string(100, '9'), "1.0.0.0", "\"" + std::string(40, '9') + "...\""},
        {"1.2\x1b]0;x\a", "1.0.0.0", "\"1.2?]0;x?\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        // Reaching ADD_FAILURE means CompareVersions returned instead of throwing; only
        // ConvertError is caught, so any other exception also fails the test.
        try {
            CompareVersions(c.a, c.b);
            ADD_FAILURE() << "no conversion error";
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The version " + c.shown +
                          " cannot be compared: a version is four numbers from 0 to 2147483647 separated "
                          "by dots, such as 1.2.0.0");
        }
    }
}

// Exactly what the comparison reads, and nothing it would drop.
TEST(CompareVersions, ExactVersions) {
    // Comma-separated parts, with or without spaces, and leading zeros up to ten digits in a part
    // count as exact.
    for (const char* v :
         {"1.2.3.4", "0.0.0.0", "2147483647.0.0.1", "1.02.0.0", "1, 2, 3, 4", "1,2,3,4", "0000000001.0.0.0"})
        EXPECT_TRUE(orveld::IsExactVersion(v)) << v;
    // Any prefix, suffix, padding, sign, missing or fifth part, or an eleven-digit part is
    // rejected, even where the comparison would still accept the text.
    for (const char* v : {"", "2.0", "1.2.3", "2.0.0.0b", "2.0.0.0<img src=x>", "v1.2.3.4", "1.2.3.4 beta",
                          "1.2.3.4.5", "1.2b.3.4", " 1.2.3.4", "1.2.3.4 ", "1..2.3", "2147483648.0.0.0",
                          "00000000001.0.0.0", "1.2.3.-4", "1.2.3.+4"})
        EXPECT_FALSE(orveld::IsExactVersion(v)) << v;
    std::string tail = "2.0.0.0";
    for (int i = 0; i < 2500; ++i)
        tail += ".0";
    EXPECT_FALSE(orveld::IsExactVersion(tail));
    EXPECT_EQ(CompareVersions(tail, "1.0.0.0"), 1) << "the comparison itself still reads it";
}

// ---- reading PE files built by the mingw-w64 tools ----------------------------

std::string peFile(const std::string& name) {
    // Joins the directory named by PE_DIR with a fixture name such as OneLanguage-i686.exe.
    return std::string(PE_DIR) + "/" + name;
}

// Each PE test runs once per architecture, covering both the 32-bit and the 64-bit fixtures.
const char* const kArchs[] = {"i686", "x86_64"};

TEST(GetVersionInfoString, ReadsWindowsProgramsAndLibraries) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"FileVersion", "3.1.4.15"},
        {"ProductVersion", "3.1"},
        {"CompanyName", "Maker Software"},
        {"FileDescription", "Sample Setup"},
        {"fileversion", "3.1.4.15"}, // names compare ignoring case, as on Windows
        // Unicode text comes back as Windows-1252; what it lacks becomes '?'.
        {"LegalCopyright", "Copyright \xa9 2024 Maker ?"},
        {"Comments", ""},
        {"InternalName", ""},
        {"", ""},
    };
    for (const char* arch : kArchs) {
        for (const char* ext : {".exe", ".dll"}) {
            const std::string file = peFile(std::string("OneLanguage-") + arch + ext);
            // Stops at the first missing fixture rather than reporting every case as empty text.
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            for (const auto& c : cases) {
                SCOPED_TRACE(file + " " + c.name);
                EXPECT_EQ(GetVersionInfoString(file, c.name), c.expected);
            }
        }
    }
}

// ProductName comes from the first string table, and FileVersion exists only in the second, so its
// empty result shows that the second table is not searched.
TEST(GetVersionInfoString, OnlyTheFirstLanguageBlockCounts) {
    for (const char* arch : kArchs) {
        const std::string file = peFile(std::string("TwoLanguages-") + arch + ".exe");
        SCOPED_TRACE(file);
        EXPECT_EQ(GetVersionInfoString(file, "ProductName"), "Beispiel");
        // Only the second block has it; it is never consulted.
        EXPECT_EQ(GetVersionInfoString(file, "FileVersion"), "");
    }
}

TEST(GetVersionInfoString, NoVersionInformationGivesEmptyText) {
    const std::string dir = testDir();
    writeFile(dir + "/empty", "");
    // A FIFO with no writer: opening it for reading without O_NONBLOCK blocks, so a reader that
    // waits on it hangs this test rather than failing it.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    writeFile(dir + "/text.exe", "MZ but not really a program");
    // Only the four ELF magic bytes, with no header behind them.
    writeFile(dir + "/elf-only-magic", "\x7f"
                                       "ELF");
    const std::string files[] = {
        peFile("NoResource-i686.exe"),
        peFile("NoResource-x86_64.exe"),
        dir + "/missing.exe",
        dir, // a directory
        dir + "/empty",
        dir + "/text.exe",
        dir + "/elf-only-magic",
        dir + "/fifo", // nobody writes to it: must not wait
        "/dev/null",
        "",
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(GetVersionInfoString(file, "FileVersion"), "");
    }
}

// ---- reading our own ELF programs -----------------------------------------------

TEST(GetVersionInfoString, ReadsOurOwnProgram) {
    // The path of the running test binary, into which the build writes its version section.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"FileVersion", PROJECT_FILE_VERSION},
        {"ProductVersion", PROJECT_FILE_VERSION},
        {"ProductName", "Version Test"},
        {"FileDescription", "Reads its own version"},
        {"CompanyName", "ORVELD"},
        {"LegalCopyright", "Copyright (C) ORVELD"},
        {"Comments", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetVersionInfoString(self, c.name), c.expected);
    }
    // The version our build writes is one the comparison accepts.
    EXPECT_EQ(CompareVersions(GetVersionInfoString(self, "FileVersion"), PROJECT_FILE_VERSION), 0);
}

// ---- damaged files ------------------------------------------------------------------

// The image in a heap block of exactly its size, so that AddressSanitizer sees
// any read beyond it.
std::string readExact(const std::string& image, std::string_view name) {
    // An empty image gets a one-byte block instead of new char[0], while the view's length stays
    // 0.
    std::unique_ptr<char[]> copy(new char[image.size() ? image.size() : 1]);
    std::memcpy(copy.get(), image.data(), image.size());
    return orveld::versionInfoStringFromImage(std::string_view(copy.get(), image.size()), name);
}

// These helpers use host byte order, which matches the little-endian file fields only on a
// little-endian host, and they check no bounds, so offsets must lie inside the string.
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    std::memcpy(s.data() + at, &v, 2);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
}

// Where the pieces of a PE32 file's resources are, found independently of the reader.
struct PeLayout {
    std::size_t resourceDirEntry = 0; // data directory entry 2 (RVA, size)
    std::size_t rsrcHeader = 0;       // section header holding the resources
    std::size_t rsrc = 0;             // file offset of the resource directory
    std::uint32_t rsrcRva = 0;
    std::size_t versionInfo = 0; // file offset of VS_VERSIONINFO

    explicit PeLayout(const std::string& f) {
        // Offset 0x3c holds the file offset of the PE signature, and the optional header follows
        // the 4-byte signature and the 20-byte file header, hence pe + 24.
        const std::size_t pe = get32(f, 0x3c);
        const std::size_t opt = pe + 24;
        // SizeOfOptionalHeader, taken from the file header, locates the section table directly
        // after the optional header.
        const std::size_t optSize = static_cast<unsigned char>(f[pe + 20]) | f[pe + 21] << 8;
        // In a PE32 optional header the data directories start at 96 with eight bytes each, so
        // entry 2 lies at 112.
        resourceDirEntry = opt + 96 + 2 * 8;
        rsrcRva = get32(f, resourceDirEntry);
        // Only the low byte of the section count is read.
        const unsigned sections = static_cast<unsigned char>(f[pe + 6]);
        for (unsigned i = 0; i < sections; ++i) {
            // Section headers are 40 bytes each, holding the virtual address at 12, the raw data
            // size at 16 and the raw data file offset at 20.
            const std::size_t h = opt + optSize + i * 40;
            const std::uint32_t va = get32(f, h + 12);
            if (rsrcRva >= va && rsrcRva < va + get32(f, h + 16)) {
                rsrcHeader = h;
                // The RVA's distance into the section maps to the same distance past the section's
                // raw data; for example, va 0x4000, raw offset 0x2400 and RVA 0x4010 give file
                // offset 0x2410.
                rsrc = get32(f, h + 20) + (rsrcRva - va);
            }
        }
        // This offset is the distance from the file start to the view that the reader's own
        // peVersionResource returns, so this one field does come from the reader.
        versionInfo = orveld::peVersionResource(f)->data() - f.data();
    }
    // The offset of the first entry of the resource directory at `dir`.
    std::size_t entry(std::size_t dir) const { return rsrc + dir + 16; }
    // The entry's second dword is an offset relative to the resource directory, and its high bit
    // marks a subdirectory. Masking off that bit gives an offset usable for either kind of target.
    std::uint32_t target(const std::string& f, std::size_t entryAt) const {
        return get32(f, entryAt + 4) & 0x7fffffff;
    }
};

// Offset of the VS_VERSIONINFO node whose UTF-16 key is `key`.
std::size_t nodeOffset(const std::string& f, const PeLayout& l, const std::string& key) {
    // Widens each character by appending a zero byte, so only ASCII keys are found.
    std::string utf16;
    for (char c : key) {
        utf16 += c;
        utf16 += '\0';
    }
    // Each version node starts with three 16-bit fields (length, value length, type) before its
    // key, hence the 6 bytes back. The search starts at the version resource, so matches before it
    // are skipped.
    return f.find(utf16, l.versionInfo) - 6;
}

TEST(GetVersionInfoString, DamagedProgramsGiveEmptyText) {
    const std::string good = readFile(peFile("OneLanguage-i686.exe"));
    // The undamaged image must read correctly through readExact, so each empty result below comes
    // from the damage alone.
    ASSERT_EQ(readExact(good, "FileVersion"), "3.1.4.15");
    // The layout is computed once from the good image, and each damage goes to a fresh copy, so
    // its offsets stay valid.
    const PeLayout layout(good);

    struct Case {
        const char* what;
        void (*damage)(std::string& f, const PeLayout& l);
    };
    const Case cases[] = {
        {"resource directory outside every section",
         [](std::string& f, const PeLayout& l) { put32(f, l.resourceDirEntry, 0x7fff0000); }},
        {"resource section data beyond the end of the file",
         [](std::string& f, const PeLayout& l) {
             put32(f, l.rsrcHeader + 20, static_cast<std::uint32_t>(f.size() + 0x1000));
         }},
        {"entry count running past the resources while searching",
         [](std::string& f, const PeLayout& l) {
             // The count becomes 65535 entries and the first id becomes 17, so the search has to
             // keep walking entries far beyond the resources.
             put16(f, l.rsrc + 14, 0xffff);
             put32(f, l.entry(0), 17);
         }},
        {"name directory loops back to the type directory",
         [](std::string& f, const PeLayout& l) { put32(f, l.entry(0) + 4, 0x80000000); }},
        {"language entry points back at a directory instead of data",
         [](std::string& f, const PeLayout& l) {
             // Follows the first type entry to its name directory, then that directory's first
             // entry to its language directory.
             const std::size_t names = l.target(f, l.entry(0));
             const std::size_t languages = l.target(f, l.entry(names));
             // The subdirectory bit plus the language directory's own offset makes the entry point
             // at itself where a data entry is expected.
             put32(f, l.entry(languages) + 4, 0x80000000 | static_cast<std::uint32_t>(languages));
         }},
        {"data entry outside the directory",
         [](std::string& f, const PeLayout& l) {
             const std::size_t names = l.target(f, l.entry(0));
             const std::size_t languages = l.target(f, l.entry(names));
             // Without the high bit this is a data entry offset, 0x7ffffff0 bytes into the
             // resources.
             put32(f, l.entry(languages) + 4, 0x7ffffff0);
         }},
        {"version data at an address outside the file",
         [](std::string& f, const PeLayout& l) {
             const std::size_t names = l.target(f, l.entry(0));
             const std::size_t languages = l.target(f, l.entry(names));
             // The first field of the data entry is the RVA of the version data.
             put32(f, l.rsrc + l.target(f, l.entry(languages)), 0xfffffff0);
         }},
        {"root node shorter than its header",
         [](std::string& f, const PeLayout& l) { put16(f, l.versionInfo, 4); }},
        {"root node of length 0", [](std::string& f, const PeLayout& l) { put16(f, l.versionInfo, 0); }},
        {"string table node shorter than its header",
         [](std::string& f, const PeLayout& l) { put16(f, nodeOffset(f, l, "040904B0"), 5); }},
        {"translation value shorter than one entry",
         [](std::string& f, const PeLayout& l) { put16(f, nodeOffset(f, l, "Translation") + 2, 2); }},
        {"key without terminator",
         [](std::string& f, const PeLayout& l) {
             // Every UTF-16 unit from the root's key to the end of the node becomes 'A', so no
             // terminating zero is left inside the node.
             const std::size_t root = l.versionInfo;
             const std::size_t length = static_cast<unsigned char>(f[root]) | f[root + 1] << 8;
             for (std::size_t i = root + 6; i + 1 < root + length; i += 2)
                 f[i] = 'A', f[i + 1] = 0;
         }},
        {"string value without terminator",
         [](std::string& f, const PeLayout& l) {
             const std::size_t at = nodeOffset(f, l, "FileVersion");
             const std::size_t length = static_cast<unsigned char>(f[at]) | f[at + 1] << 8;
             // The value must end in a UTF-16 zero for the damage to mean anything; writing 'X'
             // over that zero leaves the value unterminated within its node.
             ASSERT_EQ(f.substr(at + length - 2, 2), std::string(2, '\0'));
             put16(f, at + length - 2, 'X');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        c.damage(f, layout);
        EXPECT_EQ(readExact(f, "FileVersion"), "") << c.what;
    }
}

TEST(GetVersionInfoString, TruncatedFilesNeverGivePartialText) {
    for (const char* name : {"OneLanguage-i686.exe", "OneLanguage-x86_64.dll"}) {
        SCOPED_TRACE(name);
        const std::string good = readFile(peFile(name));
        const PeLayout l(good);
        // The header region, then every cut inside the resources.
        for (std::size_t n = 0; n < good.size(); n += n < 1024 || n >= l.rsrc ? 1 : 512) {
            const std::string value = readExact(good.substr(0, n), "FileVersion");
            // Empty text and the whole value are both allowed; anything else is a partial read.
            if (value != "" && value != "3.1.4.15")
                FAIL() << "cut at " << n << " read '" << value << "'";
        }
    }
}

// A setup that is being copied or rebuilt shrinks and grows under the reader.
// Each read sees the whole version or none of it, and never faults on a page
// that vanished beneath it.
TEST(GetVersionInfoString, FileShrinkingWhileReadGivesWholeTextOrNone) {
    const std::string good = readFile(peFile("OneLanguage-x86_64.exe"));
    const PeLayout l(good);
    // Cut at the page boundary below the resources, so that every page holding
    // them disappears.
    const std::size_t cut = l.rsrc & ~std::size_t(4095);
    const std::string path = testDir() + "/Growing-Setup.exe";
    writeFile(path, good);

    std::atomic<bool> stop{false};
    std::atomic<long> rewrites{0};
    std::thread writer([&] {
        // If the file cannot be opened the thread ends at once and rewrites stays 0, so the read
        // loop runs until its 62-second cap.
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        while (!stop.load()) {
            // Each round truncates and then rewrites the tail, so reads race against both a short
            // file and one being refilled.
            if (::ftruncate(fd, static_cast<off_t>(cut)) != 0 ||
                ::pwrite(fd, good.data() + cut, good.size() - cut, static_cast<off_t>(cut)) < 0)
                break;
            ++rewrites;
        }
        ::close(fd);
    });
    int whole = 0;
    int none = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Reads for at least two seconds and until the writer has finished 100 rewrites.
    while (std::chrono::steady_clock::now() < until || rewrites.load() < 100) {
        const std::string value = GetVersionInfoString(path, "FileVersion");
        if (value == "3.1.4.15")
            ++whole;
        else if (value.empty())
            ++none;
        else
            ADD_FAILURE() << "partial text '" << value << "'";
        if (std::chrono::steady_clock::now() > until + std::chrono::seconds(60))
            break; // a starved writer on a loaded machine: enough reads were made
    }
    stop = true;
    writer.join();
    EXPECT_GT(whole + none, 0);
    // Once the file stands still, it reads whole again.
    EXPECT_EQ(GetVersionInfoString(path, "FileVersion"), "3.1.4.15");
}

// A small ELF image with one section holding `payload`, as our build lays it out.
std::string makeElf(bool is64, const std::string& payload, const std::string& sectionName) {
    // The name table starts with a zero byte, so index 0 is the empty name. The section name sits
    // at 1 and .shstrtab at 2 plus the name's length, for example 9 for a 7-character name.
    const std::string strtab = std::string("\0", 1) + sectionName + '\0' + ".shstrtab" + '\0';
    // The ELF header is 64 bytes in 64-bit images and 52 in 32-bit ones, and section headers are
    // 64 or 40 bytes.
    const std::size_t header = is64 ? 64 : 52;
    const std::size_t shentsize = is64 ? 64 : 40;
    std::string f(header, '\0');
    const std::size_t payloadAt = f.size();
    f += payload;
    const std::size_t strtabAt = f.size();
    f += strtab;
    // Pads to a multiple of 8 so the section headers start aligned.
    while (f.size() % 8)
        f += '\0';
    const std::size_t shoff = f.size();
    // Three zero-filled headers: index 0 stays the null section, 1 is the payload and 2 the name
    // table.
    f += std::string(3 * shentsize, '\0');
    std::memcpy(f.data(),
                "\x7f"
                "ELF",
                4);
    // Class 2 is 64-bit and 1 is 32-bit; byte 5 set to 1 marks little-endian, and byte 6 holds ELF
    // version 1.
    f[4] = is64 ? 2 : 1;
    f[5] = 1;
    f[6] = 1;
    // Writes the name offset, type, file offset and size. In 64-bit headers only the low halves of
    // the 64-bit offset and size fields are written, and the high halves stay zero.
    auto section = [&](int i, std::uint32_t name, std::uint32_t type, std::size_t at, std::size_t size) {
        const std::size_t h = shoff + i * shentsize;
        put32(f, h, name);
        put32(f, h + 4, type);
        if (is64) {
            put32(f, h + 24, static_cast<std::uint32_t>(at));
            put32(f, h + 32, static_cast<std::uint32_t>(size));
        } else {
            put32(f, h + 16, static_cast<std::uint32_t>(at));
            put32(f, h + 20, static_cast<std::uint32_t>(size));
        }
    };
    // Type 1 is ordinary program data, and type 3 is a string table.
    section(1, 1, 1, payloadAt, payload.size());
    section(2, static_cast<std::uint32_t>(2 + sectionName.size()), 3, strtabAt, strtab.size());
    // Sets e_shoff, e_shentsize, e_shnum and e_shstrndx at their offsets for each class, naming
    // section 2 as the name table.
    if (is64) {
        put32(f, 0x28, static_cast<std::uint32_t>(shoff));
        put16(f, 0x3a, static_cast<std::uint16_t>(shentsize));
        put16(f, 0x3c, 3);
        put16(f, 0x3e, 2);
    } else {
        put32(f, 0x20, static_cast<std::uint32_t>(shoff));
        put16(f, 0x2e, static_cast<std::uint16_t>(shentsize));
        put16(f, 0x30, 3);
        put16(f, 0x32, 2);
    }
    return f;
}

TEST(GetVersionInfoString, ElfContainers) {
    const std::string self = readFile(std::filesystem::read_symlink("/proc/self/exe"));
    // The payload is this test binary's version section, copied out so it can be rebuilt in both
    // classes.
    const auto info = orveld::elfVersionResource(self);
    ASSERT_TRUE(info);
    const std::string payload(*info);
    const std::string section(orveld::kVersionSection);

    EXPECT_EQ(readExact(makeElf(true, payload, section), "FileVersion"), PROJECT_FILE_VERSION);
    EXPECT_EQ(readExact(makeElf(false, payload, section), "FileVersion"), PROJECT_FILE_VERSION);

    struct Case {
        const char* what;
        std::string image;
    };
    std::vector<Case> cases = {
        {"other section name", makeElf(true, payload, ".orveld.versions")},
        {"truncated section data", makeElf(true, payload, section).substr(0, 64 + payload.size() / 2)},
        {"big-endian", makeElf(true, payload, section)},
        {"section data beyond the file", makeElf(true, payload, section)},
        {"section name without terminator", makeElf(true, payload, section)},
        {"section headers beyond the file", makeElf(true, payload, section)},
        {"name table index out of range", makeElf(false, payload, section)},
        {"section entry size too small", makeElf(false, payload, section)},
    };
    // Byte 5 set to 2 marks the image big-endian.
    cases[2].image[5] = 2;
    {
        std::string& f = cases[3].image;
        // Section 1's header in a 64-bit image; its size field at 32 becomes 0x7fffffff.
        const std::size_t h = get32(f, 0x28) + 64;
        put32(f, h + 32, 0x7fffffff);
    }
    {
        // The name table's own size is cut to end inside the section's name.
        std::string& f = cases[4].image;
        // Section 2's size field at 32; a size of 5 covers the leading zero and only four bytes of
        // the name that starts at 1.
        const std::size_t h = get32(f, 0x28) + 2 * 64;
        put32(f, h + 32, 5);
    }
    // 0x7fff section headers of 64 bytes each reach far past the image.
    put16(cases[5].image, 0x3c, 0x7fff);
    // Index 3, while the only sections are 0 to 2.
    put16(cases[6].image, 0x32, 3);
    // An entry size of 20, below the 40 bytes a 32-bit section header takes.
    put16(cases[7].image, 0x2e, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readExact(c.image, "FileVersion"), "");
    }
}

} // namespace
