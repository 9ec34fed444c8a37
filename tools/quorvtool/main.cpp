// quorvtool: the command-line companion of the update system.

#include "Command.h"
#include "TerminalText.h"

#include <exception>
#include <iostream>

namespace {

// Prints each line of the usage string as it stands, without wrapping, after "  quorvtool ".
void printCommandUsage(std::ostream& out, const quorvtool::Command& c) {
    std::string_view usage = c.usage;
    while (!usage.empty()) {
        const auto nl = usage.find('\n');
        out << "  quorvtool " << usage.substr(0, nl) << '\n';
        usage = nl == std::string_view::npos ? std::string_view() : usage.substr(nl + 1);
    }
}

void printUsage(std::ostream& out) {
    out << "Usage:\n";
    for (const auto& c : quorvtool::commands())
        printCommandUsage(out, c);
}

} // namespace

int main(int argc, char** argv) {
    // Runs before any argument is converted, so the converters in TerminalText open with the
    // environment's codeset.
    quorvtool::useEnvironmentLocale();
    if (argc < 2) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(std::cout);
        return 0;
    }
    for (const auto& c : quorvtool::commands()) {
        if (c.name != name)
            continue;
        try {
            // The command's return value is the exit code; the arguments after the command name
            // are passed to it as given.
            return c.run(quorvtool::Args(argv + 2, argv + argc));
        } catch (const quorvtool::UsageError& e) {
            // The command that was meant, not all of them.
            std::cerr << "quorvtool: " << e.what() << "\nUsage:\n";
            // Only the usage of the command that failed is printed.
            printCommandUsage(std::cerr, c);
            return 2;
        } catch (const quorvtool::TextError& e) {
            std::cerr << "quorvtool: " << e.what() << '\n';
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "quorvtool: " << e.what() << '\n';
            return 1;
        }
    }
    // Falls through when no command has this name.
    std::cerr << "quorvtool: unknown command '" << name << "'\n";
    printUsage(std::cerr);
    return 2;
}
