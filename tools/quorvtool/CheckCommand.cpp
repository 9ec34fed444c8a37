// quorvtool check: the console's check of every catalog product (or of those
// named), one after another, from a terminal.

#include "Command.h"
#include "UpdateSession.h"

#include "ProductPass.h"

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
    auto& pass = session.pass();
    std::vector<const orveld::TAppData*> inCatalog;
    for (const auto& p : products)
        if (p.FromCatalog)
            inCatalog.push_back(&p);
    pass.BeginChecks(inCatalog);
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
            // "LastCheck" moves on, as after the console's check.
            const auto outcome = pass.Check(p, &reg, &error);
            status = outcome == orveld::TCheckOutcome::Failed            ? "error"
                     : outcome == orveld::TCheckOutcome::UpdateAvailable ? "update"
                                                                         : "none";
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
    pass.EndChecks();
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
