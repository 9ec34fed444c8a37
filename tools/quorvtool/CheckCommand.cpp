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
    int timeout = 60;
    Args guids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--json")
            json = true;
        else if (a[i] == "--timeout")
            timeout = UpdateSession::secondsOption(a, i, "check", 1, 86400);
        else if (a[i].rfind("--", 0) == 0)
            throw UsageError("check: unknown option " + a[i]);
        else
            guids.push_back(a[i]);
    }
    orveld::UserRegistry reg;
    int failed = 0;
    auto products = UpdateSession::selectProducts(reg, guids, failed);
    UpdateSession session;
    session.setTimeout(timeout);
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
            std::string why;
            const auto outcome = orveld::CheckProduct(session.component(), p, &why);
            error = session.failureText(!why.empty() ? why
                                        : !session.component().Cancelled()
                                            ? "the index offers no version that can be compared"
                                            : "the check was aborted");
            orveld::BindProduct(session.component(), nullptr);
            if (outcome == orveld::TCheckOutcome::Failed) {
                status = "error";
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
    "check [--json] [--timeout SECONDS] [GUID...]   (checks every catalog product, or those named, for a "
    "newer version as the console does, one line each: title, installed version, new version or \"None\" or "
    "\"Error: ...\", tab-separated; an index must arrive whole within SECONDS (60); exit 1 when any check "
    "failed or a catalog entry cannot be read)",
    check};

} // namespace quorvtool
