#pragma once

// Reading and comparing program versions.
//
// GetVersionInfoString reads one string of a file's version information: the
// VS_VERSIONINFO tree that Windows keeps in the RT_VERSION resource of a PE file
// (PE32 and PE32+), and that our own build places, byte for byte the same, in the
// ELF section named by kVersionSection (see cmake/VersionInfo.cmake). The container
// readers only locate those bytes; one parser reads the tree. Every read is
// bounds-checked, so damaged or hostile files give "" rather than a crash.
//
// CompareVersions orders two four-part version strings.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orveld {

// A version part that is not a number; the message names the part's digits.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Name of the ELF section that holds our executables' version information.
inline constexpr std::string_view kVersionSection = ".orveld.version";

// The value of string `Name` in the first language block of the file's version
// information, converted to 8-bit (Windows-1252) text; "" when the file, the
// information or the string is missing or damaged. Never throws; a file that
// changes or shrinks while it is read gives "" or the text, never a fault.
std::string GetVersionInfoString(const std::string& FileName, const std::string& Name);

// -1 when A is older than B, 0 when equal, 1 when A is newer. Each string is read
// as four decimal parts split at "." or ","; other characters are dropped, so
// "1, 2, 3, 4" and "1.2.3.4 beta" both read as 1.2.3.4 and a fifth part is ignored.
// Throws ConvertError for a part without digits (including a missing one: "2.0")
// or one beyond 32-bit range; the message names the version and what a version
// looks like (VersionFormText).
int CompareVersions(const std::string& A, const std::string& B);

// How a version must look, for messages.
inline constexpr std::string_view VersionFormText =
    "a version is four numbers from 0 to 2147483647 separated by dots, such as 1.2.0.0";

// True when CompareVersions reads all of `version` and drops nothing: four
// decimal parts of at most 32 bits, split at "." or "," (blanks allowed after a
// separator, as in "1, 2, 3, 4"), and nothing else. "1.2.3.4 beta", "2.0.0.0b" and
// "1.2.3.4.5" compare, but not exactly.
bool IsExactVersion(std::string_view version);

// The version in double quotes as a message may show it: at most 40 characters
// ("..." after a longer one), control characters as "?".
std::string QuotedVersion(std::string_view version);

// The layers below GetVersionInfoString, over a file's bytes in memory.

// The VS_VERSIONINFO bytes of a PE image's version resource (ID 1, first language).
std::optional<std::string_view> peVersionResource(std::string_view image);
// The bytes of the kVersionSection section of an ELF image (32 or 64 bit, little-endian).
std::optional<std::string_view> elfVersionResource(std::string_view image);
// String `name` of the first translation of a VS_VERSIONINFO tree, or "".
std::string versionInfoString(std::string_view versionInfo, std::string_view name);
// Both steps for a PE or ELF image held in memory.
std::string versionInfoStringFromImage(std::string_view image, std::string_view name);

} // namespace orveld
