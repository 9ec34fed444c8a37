// quorvtool auto: the user's choice to let a product's updates install
// unattended (upgrade --auto), kept as the extra value "AutoUpdate" of its entry.

#include "Command.h"
#include "TerminalText.h"

#include "AutoUpdate.h"
#include "GlobalCatalog.h"

#include <iostream>

namespace quorvtool {

namespace {

int setAuto(const Args& a) {
    if (a.size() != 2 || (a[1] != "on" && a[1] != "off"))
        throw UsageError("auto needs the GUID of a product and on or off");
    const auto guid = orveld::ParseGUID(a[0]);
    if (!guid)
        throw UsageError("not a GUID: " + a[0]);
    const bool on = a[1] == "on";
    orveld::UserRegistry reg;
    orveld::TAppData record;
    orveld::ReadCatalogEntry(reg, *guid, record);
    if (!record.FromCatalog) {
        std::cerr << "quorvtool: " << *guid << ": not in the catalog\n";
        return 1;
    }
    // Only what the maker signed installs without the user looking.
    if (on && record.PublicKey.empty()) {
        std::cerr << "quorvtool: " << terminalText(record.Title) << ": " << orveld::NotSignedText << '\n';
        return 1;
    }
    if (!orveld::SetAutoUpdate(reg, *guid, on)) {
        std::cerr << "quorvtool: " << *guid << ": not in the catalog\n";
        return 1;
    }
    return 0;
}

} // namespace

const Command autoCommand{
    "auto",
    "auto GUID on|off   (lets \"upgrade --auto\", which the daily timer runs, install the product's updates "
    "unattended, or not; only for a product with a public key)",
    setAuto};

} // namespace quorvtool
