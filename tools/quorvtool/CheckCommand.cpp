// quorvtool check: the console's check of every catalog product (or of those
// named), one after another, from a terminal.

#include "Command.h"
#include "UpdateSession.h"

#include "MyWebUpdate.h"
#include "ProductUpdate.h"

#include <iostream>

namespace quorvtool {

namespace {

int check(const Args& a) {
    bool json = false;
    Args guids;
    for (const auto& arg : a) {
        if (arg == "--json")
            json = true;
        else if (arg.rfind("--", 0) == 0)
            throw UsageError("check: unknown option " + arg);
        else
            guids.push_back(arg);
    }
    orveld::UserRegistry reg;
    auto products = UpdateSession::selectProducts(reg, guids);
    UpdateSession session;
    int failed = 0;
    if (json)
        std::cout << '[';
    for (std::size_t i = 0; i < products.size(); ++i) {
        auto& p = products[i];
        std::string status, error;
        if (!p.FromCatalog) {
            status = "error";
            error = "not in the catalog";
        } else {
            std::cerr << "Checking " << terminalText(p.Title) << "...\n";
            orveld::BindProduct(session.component(), &p);
            const auto outcome = orveld::CheckProduct(session.component(), p);
            error = session.takeError();
            orveld::BindProduct(session.component(), nullptr);
            if (outcome == orveld::TCheckOutcome::Failed) {
                status = "error";
                if (error.empty())
                    error = p.NewVersion.empty() && !session.component().Cancelled()
                                ? "the index offers no version that can be compared"
                                : "the check was aborted";
            } else {
                status = outcome == orveld::TCheckOutcome::UpdateAvailable ? "update" : "none";
                error.clear();
                // "LastCheck" moves on, as after the console's check.
                orveld::WriteBackCatalogEntry(reg, p);
            }
        }
        if (status == "error")
            ++failed;
        if (json) {
            std::cout << (i ? "," : "") << "{\"guid\":" << jsonAnsi(p.GUID)
                      << ",\"title\":" << jsonAnsi(p.Title) << ",\"version\":" << jsonAnsi(p.Version)
                      << ",\"status\":" << jsonString(status) << ",\"newVersion\":" << jsonAnsi(p.NewVersion)
                      << ",\"setupSize\":" << p.SetupSize << ",\"error\":" << jsonAnsi(error) << '}';
        } else {
            std::cout << terminalText(p.Title) << '\t' << terminalText(p.Version) << '\t'
                      << (status == "update" ? terminalText(p.NewVersion)
                          : status == "none" ? std::string("None")
                                             : "Error: " + terminalText(error))
                      << '\n';
        }
    }
    if (json)
        std::cout << "]\n";
    return failed ? 1 : 0;
}

} // namespace

const Command checkCommand{
    "check",
    "check [--json] [GUID...]   (checks every catalog product, or those named, for a newer version as the "
    "console does, one line each: title, installed version, new version or \"None\" or \"Error: ...\", "
    "tab-separated; exit 1 when any check failed)",
    check};

} // namespace quorvtool
