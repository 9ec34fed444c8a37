// quorvtool skip, unskip, pin, unpin: the user's choices on a catalog product,
// kept as extra values of its entry that the console and the checks read.

#include "Command.h"
#include "TerminalText.h"
#include "UpdateSession.h"

#include "GlobalCatalog.h"
#include "ProductPass.h"

#include <iostream>

namespace quorvtool {

namespace {

// Throws UsageError for no arguments or more than `most`; with most 2, "skip GUID 1.2" passes and
// a third argument is rejected. Returns the GUID as ParseGUID gives it back.
std::string guidArgument(const std::string& command, const Args& a, std::size_t most) {
    if (a.empty() || a.size() > most)
        throw UsageError(
            command + (most == 1 ? " needs the GUID of a product" : " needs a GUID and at most a version"));
    const auto guid = orveld::ParseGUID(a[0]);
    if (!guid)
        throw UsageError("not a GUID: " + a[0]);
    return *guid;
}

// Prints the message and gives exit code 1.
int notInCatalog(const std::string& guid) {
    std::cerr << "quorvtool: " << guid << ": not in the catalog\n";
    return 1;
}

// The version the product's index offers now, found by the console's check.
std::string offeredVersion(orveld::UserRegistry& reg, const std::string& guid) {
    auto products = UpdateSession::selectProducts(reg, {guid});
    auto& p = products.front();
    // An entry not read from the catalog yields "", which skip turns into a usage error about an
    // empty version.
    if (!p.FromCatalog)
        return {};
    UpdateSession session;
    std::string error;
    const auto outcome = session.pass().Check(p, &reg, &error);
    // UpdateAvailable gives the new version; Skipped gives the version skipped already, so
    // skipping again keeps it; UpToDate throws; Failed falls through to the throw with the check's
    // error.
    switch (outcome) {
    case orveld::TCheckOutcome::UpdateAvailable:
        return p.NewVersion;
    case orveld::TCheckOutcome::Skipped:
        return p.SkipVersion;
    case orveld::TCheckOutcome::UpToDate:
        throw std::runtime_error(terminalText(p.Title) + " has no update to skip");
    case orveld::TCheckOutcome::Failed:
        break;
    }
    throw std::runtime_error(terminalText(p.Title) + ": check failed" + (error.empty() ? "" : ": " + error));
}

int skip(const Args& a) {
    const std::string guid = guidArgument("skip", a, 2);
    orveld::UserRegistry reg;
    // Tested before any check, so an unknown GUID costs no network check.
    if (!reg.keyExists(orveld::CatalogEntryKey(guid)))
        return notInCatalog(guid);
    // A version given on the command line is used through ansiArgument with no check; only without
    // one is the index checked.
    const std::string version = a.size() == 2 ? ansiArgument(a[1]) : offeredVersion(reg, guid);
    if (version.empty())
        throw UsageError("skip: the version must not be empty");
    // SetSkipVersion's false is reported as a product missing from the catalog.
    if (!orveld::SetSkipVersion(reg, guid, version))
        return notInCatalog(guid);
    // The version is printed, so a caller who let it be found learns which one was passed over.
    std::cout << terminalText(version) << '\n';
    return 0;
}

int unskip(const Args& a) {
    const std::string guid = guidArgument("unskip", a, 1);
    orveld::UserRegistry reg;
    // An empty version clears the skip.
    return orveld::SetSkipVersion(reg, guid, {}) ? 0 : notInCatalog(guid);
}

// Shared by pin and unpin; only the flag differs.
int setPinned(const std::string& command, const Args& a, bool pinned) {
    const std::string guid = guidArgument(command, a, 1);
    orveld::UserRegistry reg;
    return orveld::SetPinned(reg, guid, pinned) ? 0 : notInCatalog(guid);
}

} // namespace

const Command skipCommand{
    "skip",
    "skip GUID [VERSION]   (passes VERSION of the product over, or the version its index offers now (checked "
    "first) and prints it: checks show it as skipped, nothing installs or announces it, the application's "
    "quiet start-up check ignores it; a later version is offered again)",
    skip};

const Command unskipCommand{"unskip", "unskip GUID   (offers the skipped version of the product again)",
                            unskip};

const Command pinCommand{
    "pin", "pin GUID   (keeps the product out of \"upgrade --all\" and the console's Install all)",
    [](const Args& a) { return setPinned("pin", a, true); }};

const Command unpinCommand{"unpin", "unpin GUID   (lets \"upgrade --all\" install the product again)",
                           [](const Args& a) { return setPinned("unpin", a, false); }};

} // namespace quorvtool
