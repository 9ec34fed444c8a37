#pragma once

// The usage text of quorvtool's commands, wrapped for an 80-column terminal.
// A command's usage line is "SYNOPSIS   (what it does)": the synopsis comes
// first, broken only between its bracketed groups, its further lines indented
// under the command's name (12 blanks); the explanation follows on lines of
// its own, indented by 6.

#include "Command.h"

#include <string>

namespace quorvtool {

inline constexpr std::size_t UsageWidth = 80;

// The lines of one command, each "  quorvtool ..." or indented below it.
std::string commandUsage(const Command& command, std::size_t width = UsageWidth);

// "Usage:" and every command's lines.
std::string fullUsage(std::size_t width = UsageWidth);

} // namespace quorvtool
