// quorvtool version / compare: read a file's version information and order versions.

#include "Command.h"
#include "TerminalText.h"

#include "FileVersionInfo.h"

#include <iostream>

namespace quorvtool {

namespace {

int runVersion(const Args& args) {
    if (args.empty() || args.size() > 2)
        throw UsageError("version needs FILE and at most one NAME");
    // The file name stays as the system gave it; the string's name is text.
    const std::string value =
        orveld::GetVersionInfoString(args[0], args.size() > 1 ? ansiArgument(args[1]) : "FileVersion");
    if (value.empty())
        return 1;
    std::cout << terminalText(value) << '\n';
    return 0;
}

int runCompare(const Args& args) {
    if (args.size() != 2)
        throw UsageError("compare needs two versions");
    try {
        std::cout << orveld::CompareVersions(args[0], args[1]) << '\n';
    } catch (const orveld::ConvertError& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }
    return 0;
}

} // namespace

const Command versionCommand{
    "version", "version FILE [NAME]   (a version string of FILE, default FileVersion)", runVersion};
const Command compareCommand{
    "compare", "compare A B   (-1, 0 or 1: A is older than, equal to or newer than B)", runCompare};

} // namespace quorvtool
