#pragma once

// quorvtool's signing commands: keygen and key (their own commands) and the
// index subcommands sign and verify, which the index command hands on.

#include "Command.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvtool {

// args after "index sign" / "index verify"
int runIndexSign(const Args& args);
int runIndexVerify(const Args& args);

// The value of --expires-in DAYS as a point in time from now.
std::chrono::sys_seconds expiryIn(const std::string& days);

// The name an index file is signed for, in UTF-8. With --name, the name a
// product whose IndexName is that fetches and checks (its extension dropped,
// blanks and "_" made "-"); else the file's name without ".xml".
std::string signatureNameOf(const std::string& indexPath, const std::optional<std::string>& name);

// The value of --channel in its kept form ("" for stable); a usage error
// for a text that is no channel name.
std::string channelOption(const std::optional<std::string>& given);

// The name an index of `channel` is signed for: as signatureNameOf, except
// that a name taken from the file's own name drops the channel's "-CHANNEL"
// (App-beta.xml is signed for "App" and the channel "beta").
std::string channelSignatureNameOf(const std::string& indexPath, const std::optional<std::string>& name,
                                   const std::string& channel);

// The values of --product, each in the catalog's braced upper-case form.
// Throws UsageError for one that is no GUID.
std::vector<std::string> productGUIDs(const std::vector<std::string>& given);

// The index's 8-bit text for text of the user's (a file's contents or name):
// UTF-8 as the system writes it, else taken as it stands (Windows-1252).
std::string userText(const std::string& bytes);

// Writes each warning the index gives (IndexWarnings) to stderr.
void printIndexWarnings(const std::string& indexPath, std::string_view body);

inline constexpr const char* IndexSignUsage =
    "index sign INDEX --key KEYFILE --product GUID [--product GUID...] [--name NAME] [--channel CHANNEL] "
    "[--expires-in DAYS]   "
    "(adds or replaces the index's Ed25519 signature line, for the products' GUIDs, the release channel "
    "(stable unless given) and the index name a product with IndexName NAME fetches, else the file's name "
    "without .xml and without \"-CHANNEL\"; prints what it signed)\n"
    "index verify INDEX --public-key KEYS --product GUID [--name NAME] [--channel CHANNEL]   (runs the check "
    "of that product holding KEYS: exit 0 and \"valid\" with the name, product, expiry and key, or exit 1 "
    "and why)";

} // namespace quorvtool
