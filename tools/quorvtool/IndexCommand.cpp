// quorvtool index read: what the update engine and the notes importer read
// from an index file.

#include "Command.h"
#include "SignCommands.h"

#include "IndexFile.h"

#include <iostream>

namespace quorvtool {

namespace {

std::string jsonEntry(const std::optional<orveld::IndexEntry>& entry) {
    if (!entry)
        return "null";
    return "{\"file\":" + jsonAnsi(entry->File) + ",\"version\":" + jsonAnsi(entry->Version) +
           ",\"size\":" + (entry->Size ? std::to_string(*entry->Size) : "null") + '}';
}

int runIndex(const Args& a) {
    if (!a.empty() && a[0] == "sign")
        return runIndexSign(Args(a.begin() + 1, a.end()));
    if (!a.empty() && a[0] == "verify")
        return runIndexVerify(Args(a.begin() + 1, a.end()));
    if (a.empty() || a[0] != "read")
        throw UsageError("index needs the subcommand read, sign or verify");
    std::string path;
    orveld::IndexEntryFilter filter;
    bool filtered = false;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--setup-only" || a[i] == "--portable-only") {
            if (filtered)
                throw UsageError("index read takes at most one of --setup-only and --portable-only");
            filtered = true;
            filter.PortableAllowed = a[i] == "--portable-only";
            filter.SetupAllowed = a[i] == "--setup-only";
        } else if (a[i].starts_with("--") || !path.empty()) {
            throw UsageError("unexpected argument '" + a[i] + "'");
        } else {
            path = a[i];
        }
    }
    if (path.empty())
        throw UsageError("index read needs FILE");

    const std::string body = orveld::LoadIndexFile(path);
    orveld::UpdateIndex index;
    std::string imported;
    try {
        index = orveld::ReadUpdateIndex(body, filter);
        imported = orveld::ImportIndexNotes(body);
    } catch (const orveld::IndexError& e) {
        // The readers' own message, exactly as the programs show it.
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cout << "{\"setup\":" << jsonEntry(index.Setup) << ",\"portable\":" << jsonEntry(index.Portable)
              << ",\"notes\":" << jsonAnsi(index.Notes) << ",\"imported_notes\":" << jsonAnsi(imported)
              << "}\n"
              << std::flush;
    return 0;
}

const CommandRegistration registration{
    {"index",
     std::string("index read FILE [--setup-only|--portable-only]   (the entries and notes an index gives, as "
                 "JSON)\n") +
         IndexSignUsage,
     runIndex}};

} // namespace

} // namespace quorvtool
