// quorvtool upgrade: installs the available updates of the catalog's products
// very silently, as the console's "Install all Updates" does: every product
// first, the console itself last, waiting for each product's setup to register
// its new version. Installing one product is the pass's; this only says what
// came of it.

#include "AutoUpgrade.h"
#include "Command.h"
#include "TerminalText.h"
#include "UpdateSession.h"

#include "ProductPass.h"

#include <iostream>

namespace quorvtool {

namespace {

// Reads every argument first, then picks one of three modes: --auto goes to UpgradeAutomatically;
// otherwise either --all or a list of GUIDs is required, never both.
int upgrade(const Args& a) {
    bool all = false;
    AutoUpgradeOptions automatic;
    int waitSeconds = 600;
    int timeout = 60;
    Args guids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Options and GUIDs may come in any order; --wait and --timeout take the next argument by
        // moving i on.
        if (a[i] == "--all")
            all = true;
        else if (a[i] == "--auto")
            automatic.run = true;
        else if (a[i] == "--allow-metered")
            automatic.allowMetered = true;
        else if (a[i] == "--allow-battery")
            automatic.allowBattery = true;
        else if (a[i] == "--wait")
            waitSeconds = UpdateSession::secondsOption(a, i, "upgrade", 0, 86400);
        else if (a[i] == "--timeout")
            timeout = UpdateSession::secondsOption(a, i, "upgrade", 1, 86400);
        else if (a[i].rfind("--", 0) == 0)
            throw UsageError("upgrade: unknown option " + a[i]);
        else
            guids.push_back(a[i]);
    }
    if (automatic.run) {
        // Automatic mode chooses its products itself, so a product selection is refused.
        if (all || !guids.empty())
            throw UsageError("upgrade --auto takes no --all and no GUIDs");
        return UpgradeAutomatically(automatic, waitSeconds, timeout);
    }
    if (automatic.allowMetered || automatic.allowBattery)
        throw UsageError("upgrade: --allow-metered and --allow-battery go with --auto");
    // True when --all and GUIDs are both given or both missing; exactly one of them is needed.
    if (all == !guids.empty())
        throw UsageError("upgrade needs --all, --auto or the GUIDs of the products");

    orveld::UserRegistry reg;
    int failed = 0;
    // Unreadable catalog entries are counted in `failed`, so they alone make the exit code 1.
    auto products = UpdateSession::selectProducts(reg, guids, &failed);
    // Made after the products are selected, so a bad GUID throws before any QCoreApplication or
    // signal handling exists.
    UpdateSession session;
    session.setTimeout(timeout);
    // Naming one product asks for it: a staged release is installed then too.
    session.runner().Settings.Automatic = all || guids.size() != 1;
    const auto queue = session.checkForInstall(reg, products, all, failed);

    for (auto* p : queue) {
        // Stops between installs after a signal; the install that was running has already
        // returned.
        if (session.signalled())
            break;
        const std::string title = terminalText(p->Title);
        // Kept before install, which takes the record by non-const reference.
        const std::string from = p->Version;
        const orveld::InstallOutcome outcome = session.install(reg, *p, waitSeconds);
        std::cout << title << '\t' << terminalText(from) << '\t' << UpdateSession::resultColumn(outcome)
                  << '\n';
        if (!outcome.Succeeded())
            ++failed;
    }
    // Any failure gives 1; after a signal, exitCode gives 128 plus the signal's number instead.
    return session.exitCode(failed ? 1 : 0);
}

} // namespace

// The text in parentheses after three blanks is what commandUsage wraps as the explanation.
const Command upgradeCommand{
    "upgrade",
    "upgrade --all | --auto [--allow-metered] [--allow-battery] | GUID... [--wait SECONDS] [--timeout "
    "SECONDS]   (installs the available updates very silently, the console itself last (--all passes "
    "pinned products and skipped versions by; --auto installs only the signed products set to update "
    "automatically, postponing a running product, and everything on a metered connection or on battery "
    "below 20 %, then tells the desktop what it installed), waiting at "
    "most --wait SECONDS (600) for each product's setup to register its new version; a download fails when "
    "less than 1 KiB arrived in the last --timeout SECONDS (60); a product being updated by another run or "
    "its setup is left alone; only what the check found is installed; progress on stderr (a bar per "
    "download on a terminal), one line per install on stdout: title, old version, new version or "
    "\"failed\"; exit 1 when any update did not install or a catalog entry cannot be read; 130 or 143 when "
    "interrupted)",
    upgrade};

} // namespace quorvtool
