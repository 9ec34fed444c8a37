#pragma once

// quorvtool's release-control commands: channel and rollout-bucket (their own
// commands) and index rollout, which the index command hands on.

#include "Command.h"

namespace quorvtool {

// args after "index rollout"
int runIndexRollout(const Args& args);

inline constexpr const char* IndexRolloutUsage =
    "index rollout INDEX PERCENT [--sign-key KEYFILE] [--product GUID...] [--name NAME] "
    "[--channel CHANNEL]   (sets the staged rollout of the index's entries: offered to PERCENT of the machines, 0 halts the "
    "release, 100 offers it to all; a signed index is signed again with the key, for what its signature "
    "names unless given)";

} // namespace quorvtool
