// quorvtool: the command-line companion of the update system.

#include "Command.h"
#include "TerminalText.h"
#include "Usage.h"

#include "CoreLogToQt.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

bool isHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}

} // namespace

int main(int argc, char** argv) {
    quorvtool::useEnvironmentLocale();
    quorvtool::Args all(argv + 1, argv + argc);
    // What the libraries log for a program's own log (a prefetch left to the check,
    // a missing index) repeats or contradicts the command's own report: only on request.
    const auto verbose = std::remove(all.begin(), all.end(), std::string("--verbose"));
    const bool quiet = verbose == all.end();
    all.erase(verbose, all.end());
    orveld::RouteCoreLogToQt();
    if (quiet)
        QLoggingCategory::setFilterRules(
            QStringLiteral("orveld.*.debug=false\norveld.*.info=false\norveld.*.warning=false"));

    if (all.empty()) {
        std::cerr << quorvtool::fullUsage();
        return 2;
    }
    const std::string name = all.front();
    if (isHelp(name) || name == "help") {
        std::cout << quorvtool::fullUsage();
        return 0;
    }
    if (name == "--version") {
        std::cout << "quorvtool " QUORVTOOL_VERSION "\n";
        return 0;
    }
    for (const auto& c : quorvtool::commands()) {
        if (c.name != name)
            continue;
        const quorvtool::Args args(all.begin() + 1, all.end());
        if (std::any_of(args.begin(), args.end(), isHelp)) {
            std::cout << "Usage:\n" << quorvtool::commandUsage(c);
            return 0;
        }
        try {
            return c.run(args);
        } catch (const quorvtool::UsageError& e) {
            // The command that was meant, not all of them.
            std::cerr << "quorvtool: " << e.what() << "\nUsage:\n" << quorvtool::commandUsage(c);
            return 2;
        } catch (const quorvtool::TextError& e) {
            std::cerr << "quorvtool: " << e.what() << '\n';
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "quorvtool: " << e.what() << '\n';
            return 1;
        }
    }
    std::cerr << "quorvtool: unknown command '" << name << "'\n" << quorvtool::fullUsage();
    return 2;
}
