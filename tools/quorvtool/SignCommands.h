#pragma once

// quorvtool's signing commands: keygen and key (their own commands) and the
// index subcommands sign and verify, which the index command hands on.

#include "Command.h"

#include <chrono>
#include <optional>
#include <string>

namespace quorvtool {

// args after "index sign" / "index verify"
int runIndexSign(const Args& args);
int runIndexVerify(const Args& args);

// The value of --expires-in DAYS as a point in time from now.
std::chrono::sys_seconds expiryIn(const std::string& days);

// The name an index file is signed for: --name when given, else its file name.
std::string signatureNameOf(const std::string& indexPath, const std::optional<std::string>& name);

// Writes each warning the index gives (IndexWarnings) to stderr.
void printIndexWarnings(const std::string& indexPath, std::string_view body);

inline constexpr const char* IndexSignUsage =
    "index sign INDEX --key KEYFILE [--name NAME] [--expires-in DAYS]   (adds or replaces the index's "
    "Ed25519 signature line, for NAME or the file's name without .xml; prints what it signed)\n"
    "index verify INDEX --public-key KEYS [--name NAME]   (exit 0 and \"valid\" with the name, expiry and "
    "key, or exit 1 and why)";

} // namespace quorvtool
