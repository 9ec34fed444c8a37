#pragma once

// quorvtool's commands. Each command file defines its Command; the table in
// Commands.cpp lists them all, and main() dispatches on the first argument.

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvtool {

using Args = std::vector<std::string>;

struct Command {
    std::string name;
    std::string usage;            // lines shown by the usage text, without the program name
    int (*run)(const Args& args); // args after the command name; returns the exit code
};

// Thrown for wrong arguments: main() prints the message and the usage and exits 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const Command autoCommand;
extern const Command channelCommand;
extern const Command checkCommand;
extern const Command compareCommand;
extern const Command indexCommand;
extern const Command keyCommand;
extern const Command keygenCommand;
extern const Command listCommand;
extern const Command markupCommand;
extern const Command pinCommand;
extern const Command regCommand;
extern const Command registerCommand;
extern const Command rolloutBucketCommand;
extern const Command skipCommand;
extern const Command unpinCommand;
extern const Command unskipCommand;
extern const Command upgradeCommand;
extern const Command versionCommand;

// Every command, in name order (the order of the usage text).
const std::vector<Command>& commands();

// JSON string literal (with quotes) of UTF-8 text.
std::string jsonString(std::string_view utf8);
// The same for the system's 8-bit (Windows-1252) text.
std::string jsonAnsi(std::string_view ansi);

} // namespace quorvtool
