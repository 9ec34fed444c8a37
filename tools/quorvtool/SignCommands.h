#pragma once

// quorvtool's signing commands: keygen (its own command) and the index
// subcommands sign and verify, which the index command hands on.

#include "Command.h"

namespace quorvtool {

// args after "index sign" / "index verify"
int runIndexSign(const Args& args);
int runIndexVerify(const Args& args);

inline constexpr const char* IndexSignUsage =
    "index sign INDEX --key KEYFILE   (adds or replaces the index's Ed25519 signature line)\n"
    "index verify INDEX --public-key KEY   (exit 0 and \"valid\", or exit 1 and why)";

} // namespace quorvtool
