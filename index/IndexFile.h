#pragma once

// The update index file: the small XML-like file a maker publishes next to a
// product's setup, naming the newest version, the files to download for an
// installed and for a portable copy, and release notes in link-label markup.
//
// It is not XML. The writer produces fixed lines (below), and both readers cut
// the file into items with THyperParse and walk them once, so whatever that
// walk accepts is an index: attributes quoted or not, in any order and case,
// any root element. Nothing is escaped, which is why the writer refuses values
// that would change how the file tokenizes.
//
// Text is 8-bit (Windows-1252) in std::string throughout; the file is written
// and read as bytes.
//
// A file as the writer makes it, every line ending in CR LF, the last included:
//
//     <?xml version="1.0"?>
//     <Quorvanes>
//       <update version="1.0" created="40348.6041666667">
//         <setup file="MyApp-Setup-2.1.0.340.exe" version="2.1.0.340" size="1843200" />
//         <portable file="latest-MyApp.exe" version="2.1.0.340" size="912384" />
//         <notes format="html">
//           <b>New:</b> faster start-up.<br>
//           Fixed the <a href="https://example.org/bugs/17">crash on exit</a>.
//         </notes>
//       </update>
//     </Quorvanes>
//
// An entry line may end in a `sha256` attribute (64 hexadecimal digits, the
// SHA-256 of that file) before its "/>", and the file may end in a signature
// line (IndexSignature.h), and the `update` tag may carry an `expires`
// attribute (a UTC date-time, "2027-01-31T12:00:00Z") after `created`. All are
// extras the readers pass over: a hashed, expiring and signed index reads
// exactly as the plain one.
//
// An entry line may be followed by `patch` lines, each a binary delta that
// turns one earlier release's file into the entry's file:
//
//     <patch from="2.0.0.0" base-sha256="HEX" file="NAME" size="N" sha256="HEX" />
//
// A patch belongs to the `setup` or `portable` entry it follows; a reader that
// does not know the tag passes over it as one more element. Inside the notes a
// `patch` tag is notes text, as any unknown tag there.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <array>
#include <vector>

namespace orveld {

// A SHA-256 digest (the same as Sha256Digest of Sha256.h).
using Sha256Bytes = std::array<std::uint8_t, 32>;

// Every failure of this unit; the message is meant for the user.
class IndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error both readers raise for an `update` tag whose `version` is not
// exactly "1.0" (missing, empty, "1.00", "1.0 " alike).
inline constexpr std::string_view UnsupportedIndexVersionText =
    "Invalid or unsupported Index version specified";

// Neither reader takes a larger body: an index is a few kilobytes, and the
// body comes from the network. A transfer may stop reading at MaxIndexSize + 1.
inline constexpr std::size_t MaxIndexSize = 1024 * 1024;

// ---- Writing ---------------------------------------------------------------

// What the authoring dialog gathers for one index file.
// One `patch` line as the writer writes it.
struct IndexPatchLine {
    std::string From;       // the version the patch starts from
    std::string BaseSha256; // the SHA-256 of the file it starts from
    std::string File;       // the patch's name on the server
    std::int64_t Size = 0;
    std::string Sha256;     // the patch's own SHA-256
};

struct IndexFileRecord {
    // Local date and time of writing, days since 1899-12-30 with the time of
    // day as the fraction. The caller supplies "now".
    double Created = 0;
    // Written as the `expires` attribute of `update` when set.
    std::optional<std::chrono::sys_seconds> Expires;
    // Published by both entries exactly as given (not trimmed).
    std::string Version;

    // False when the setup file is itself the portable executable.
    bool WriteSetup = true;
    std::string SetupName; // file name on the server, without a folder
    std::int64_t SetupSize = 0;
    // Written as the `sha256` attribute when not empty: 64 hexadecimal digits.
    std::string SetupSha256;
    // Written after the setup line.
    std::vector<IndexPatchLine> SetupPatches;

    bool WritePortable = false;
    std::string PortableName;
    std::int64_t PortableSize = 0;
    std::string PortableSha256;
    std::vector<IndexPatchLine> PortablePatches;

    // One file line per entry, in order, each indented by six spaces. A line
    // break inside an entry starts a further file line.
    std::vector<std::string> NotesLines;
};

// The exact bytes of the file for record. Throws IndexError when a written
// entry has an empty name or version, or when a name or the version holds a
// double quote, "<", ">" or a character below code 32: written unescaped
// inside a quoted attribute, such a value would read back as something else.
// Also throws when a digest is given that is not 64 hexadecimal digits, and
// for a patch line with an empty or unquotable value or a size below 1.
std::string BuildIndexFile(const IndexFileRecord& record);

// The CREATED attribute: general format with at most 15 significant digits,
// never an exponent, trailing zeros dropped (no point at all at midnight) and
// "." as the decimal separator whatever the locale. 19 June 2010 14:30:00
// (40348.604166...) gives "40348.6041666667". Throws std::invalid_argument
// for infinity and NaN.
std::string FormatIndexCreated(double days);

// ---- Expiry ----------------------------------------------------------------

// An index may say until when it may be believed: an application that checks
// signatures refuses it afterwards, so that a mirror cannot go on serving an
// old release once a newer one is out. The form is ISO 8601 in UTC to the
// second, "2027-01-31T12:00:00Z", and nothing else.
std::string FormatIndexExpiry(std::chrono::sys_seconds when);
std::optional<std::chrono::sys_seconds> ParseIndexExpiry(std::string_view text);

// The earliest `expires` of the file's `update` tags; nullopt when none has
// one. Throws IndexError when one is not such a date-time, and for a body
// larger than MaxIndexSize.
std::optional<std::chrono::sys_seconds> ReadIndexExpiry(std::string_view body);

// file with the `expires` of every `update` tag set to when: an existing one
// is replaced, otherwise it is added as the tag's last attribute. Nothing else
// of the file changes but the blanks between that tag's attributes. Throws
// IndexError when the file has no `update` tag.
std::string SetIndexExpiry(std::string_view file, std::chrono::sys_seconds when);

// ---- Staged rollout --------------------------------------------------------

// file with the `rollout` of every `setup` and `portable` tag set to percent
// (0 to 100): an existing one is replaced, otherwise it is added as the tag's
// last attribute before a closing "/"; 100 removes it (absent means 100).
// Nothing else changes but the blanks between that tag's attributes. Throws
// IndexError when the file has no such tag, or for a percent out of range.
std::string SetIndexRollout(std::string_view file, int percent);

// ---- Reading ---------------------------------------------------------------

// A `patch` tag that the engine may use: every attribute present, both digests
// 64 hexadecimal digits, a positive size. Any other `patch` tag is dropped
// while reading, so nothing unverifiable ever reaches a download.
struct IndexPatch {
    std::string From;
    Sha256Bytes BaseSha256{};
    std::string File;
    std::int32_t Size = 0;
    Sha256Bytes Sha256{};

    bool operator==(const IndexPatch&) const = default;
};

// A `setup` or `portable` tag as the engine's reader remembered it.
struct IndexEntry {
    std::string File;    // the `file` attribute; empty when absent
    std::string Version; // the `version` attribute; empty when absent
    // The `size` attribute as a 32-bit signed decimal; empty when it is absent
    // or no such integer. The engine then keeps the size it had (0 at first)
    // and reports no error.
    std::optional<std::int32_t> Size;
    // The `sha256` attribute as written; empty when absent. ParseSha256
    // (Sha256.h) tells whether it is a digest.
    std::string Sha256 = {};
    // The `rollout` attribute as written (a staged rollout's percentage, see
    // Rollout.h in the update library); empty when absent, which means 100.
    std::string Rollout = {};
    // The usable `patch` tags that followed this entry, in file order.
    std::vector<IndexPatch> Patches = {};

    // The engine takes an entry only when both its file and version are set.
    bool Usable() const { return !File.empty() && !Version.empty(); }

    bool operator==(const IndexEntry&) const = default;
};

// Which entries the engine's reader looks at, from the component's update
// mode: setup-only updates ignore `portable` tags, portable-only updates
// ignore `setup` tags. An ignored tag inside the notes becomes part of them.
struct IndexEntryFilter {
    bool SetupAllowed = true;
    bool PortableAllowed = true;
};

// What the update engine reads from an index.
struct UpdateIndex {
    // The last `setup` and the last `portable` tag of the file, usable or not;
    // which one to take is the engine's decision.
    std::optional<IndexEntry> Setup;
    std::optional<IndexEntry> Portable;
    // The markup between `notes` and `/notes`, tags re-wrapped in brackets as
    // written, text decoded, runs of spaces kept, trimmed at both ends.
    std::string Notes;
};

// The update engine's reader. Throws IndexError with UnsupportedIndexVersionText
// when any `update` tag has another version, and before tokenizing anything
// when body is larger than MaxIndexSize. A body that is no index (an HTML error
// page) gives no entries and no notes.
UpdateIndex ReadUpdateIndex(std::string_view body, IndexEntryFilter filter = {});

// The authoring dialog's notes importer: the same version check and notes as
// ReadUpdateIndex, every run of spaces reduced to one, trimmed: one line.
// Entries are not read. Throws as ReadUpdateIndex does.
std::string ImportIndexNotes(std::string_view body);

// What a maker most likely did not mean, although the readers' rules stand:
// more than one `setup` or `portable` entry (the last one counts), an entry
// inside the notes (it is an entry all the same, not notes text), and every
// live entry that a maker reading the file as XML would not see: inside a
// comment, a CDATA section, a processing instruction, the DOCTYPE declaration
// or a quoted attribute value (the readers end each at its first ">", so the
// entry after it counts). One sentence each, beginning with the line number.
std::vector<std::string> IndexWarnings(std::string_view body);

// A `size` attribute as a 32-bit signed decimal integer: an optional sign and
// digits, nothing else, within range.
std::optional<std::int32_t> ReadIndexSize(std::string_view text);

// The bytes of a local index file, for the importer. Throws IndexError naming
// the file when it cannot be read or is larger than MaxIndexSize.
std::string LoadIndexFile(const std::string& path);

} // namespace orveld
