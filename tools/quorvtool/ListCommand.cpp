// quorvtool list: the Global Catalog as the console reads it.

#include "Command.h"
#include "TerminalText.h"

#include "DateTime.h"
#include "GlobalCatalog.h"
#include "IndexSignature.h"

#include <cstdio>
#include <iostream>

namespace quorvtool {

namespace {

// A catalog date-time (days since 1899-12-30, local time) as "YYYY-MM-DDTHH:MM:SS";
// empty for 0 (never checked) and, as in the console, outside the years 1 to 9999.
std::string isoDateTime(double value) {
    const auto t = orveld::SplitDateTime(value);
    if (!t)
        return {};
    // Shown in whole seconds, like the console's column.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", t->Year, t->Month, t->Day, t->Hour,
                  t->Minute, t->Second);
    return buf;
}

int list(const Args& a) {
    const bool json = a.size() == 1 && a[0] == "--json";
    if (!a.empty() && !json)
        throw UsageError("list takes only --json");
    orveld::UserRegistry reg;
    // An entry with a value of the wrong type is left out, as the console does; any
    // other failure is the store's, and a partial list would hide it.
    std::vector<std::string> errors;
    const auto products = orveld::ReadCatalog(reg, [&](const orveld::CatalogReadError& e) {
        if (!e.WrongType)
            errors.push_back(e.Message);
    });
    if (!errors.empty()) {
        std::cerr << "quorvtool: " << errors.front() << '\n';
        if (errors.size() > 1)
            std::cerr << "quorvtool: " << errors.size() - 1 << " more catalog entries could not be read\n";
        return 1;
    }
    // A malformed item of a key list refuses every index of the product.
    for (const auto& p : products) {
        for (const auto& item : orveld::PublicKeyItems(p.PublicKey)) {
            if (!item.key)
                std::cerr << "quorvtool: warning: " << terminalText(p.GUID) << ' ' << terminalText(p.Title)
                          << ": " << terminalText(item.problem) << "; every index is refused\n";
        }
    }
    if (json) {
        std::cout << '[';
        for (std::size_t i = 0; i < products.size(); ++i) {
            const auto& p = products[i];
            std::cout << (i ? "," : "") << "{\"guid\":" << jsonAnsi(p.GUID)
                      << ",\"title\":" << jsonAnsi(p.Title) << ",\"version\":" << jsonAnsi(p.Version)
                      << ",\"updateUrl\":" << jsonAnsi(p.UpdateURL)
                      << ",\"webIndex\":" << jsonAnsi(p.WebIndex) << ",\"tempFile\":" << jsonAnsi(p.TempFile)
                      << ",\"lastCheck\":" << jsonString(isoDateTime(p.LastCheck))
                      << ",\"running\":" << (p.PID != 0 ? "true" : "false")
                      << ",\"skipVersion\":" << jsonAnsi(p.SkipVersion)
                      << ",\"pinned\":" << (p.Pinned ? "true" : "false")
                      << ",\"autoUpdate\":" << (p.AutoUpdate ? "true" : "false")
                      << ",\"lastAutoUpdate\":" << jsonAnsi(p.LastAutoUpdate) << '}';
        }
        std::cout << "]\n";
        return 0;
    }
    for (const auto& p : products)
        std::cout << terminalText(p.GUID) << '\t' << terminalText(p.Title) << '\t' << terminalText(p.Version)
                  << '\t' << terminalText(p.UpdateURL) << '\t' << terminalText(p.WebIndex) << '\t'
                  << terminalText(p.TempFile) << '\t' << isoDateTime(p.LastCheck) << '\t'
                  << (p.PID != 0 ? "yes" : "no") << '\t' << terminalText(p.SkipVersion) << '\t'
                  << (p.Pinned ? "yes" : "no") << '\t' << (p.AutoUpdate ? "yes" : "no") << '\t'
                  << terminalText(p.LastAutoUpdate) << '\n';
    return 0;
}

} // namespace

const Command listCommand{
    "list",
    "list [--json]   (the Global Catalog as the console lists it, a product a line: GUID, title, "
    "version, update URL, index name, temporary name, last check (local time, empty for never), "
    "running (yes/no), skipped version, kept out of \"upgrade --all\" (yes/no), updates automatically "
    "(yes/no), last automatic update (date and version), tab-separated)",
    list};

} // namespace quorvtool
