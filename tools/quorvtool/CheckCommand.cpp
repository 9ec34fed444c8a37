// quorvtool check: the console's check of every catalog product (or of those
// named), one after another, from a terminal; with --notify the desktop is told
// of updates it has not been told of yet.

#include "Command.h"
#include "DesktopNotification.h"
#include "UpdateSession.h"

#include "Announcements.h"
#include "AnsiText.h"
#include "DateTime.h"
#include "ProductPass.h"

#include <QProcess>

#include <iostream>

namespace quorvtool {

namespace {

using namespace std::chrono_literals;

// One notification for the updates not announced before; its default action
// starts the console. Without a bus or a server the check's result stands as it is.
void announce(orveld::UserRegistry& reg, const std::vector<orveld::TAppData>& products) {
    const auto fresh = orveld::NotYetAnnounced(reg, products);
    if (fresh.empty())
        return;
    DesktopNotification n;
    n.summary = QStringLiteral("Updates available");
    n.body = orveld::fromAnsi(orveld::AnnouncementBody(fresh));
    n.icon = QStringLiteral("quorvman");
    n.desktopEntry = QStringLiteral("quorvman");
    n.defaultActionLabel = QStringLiteral("Show");
    QString error;
    if (!n.Send(&error)) {
        std::cerr << "quorvtool: updates not announced: " << error.toStdString() << '\n';
        return;
    }
    orveld::MarkAnnounced(reg, fresh, orveld::DateTimeNow());
    if (n.WaitForAction(5min) && !QProcess::startDetached(QStringLiteral("quorvman"), {}))
        std::cerr << "quorvtool: cannot start quorvman\n";
}

int check(const Args& a) {
    bool json = false;
    bool notify = false;
    Args guids;
    for (const auto& arg : a) {
        if (arg == "--json")
            json = true;
        else if (arg == "--notify")
            notify = true;
        else if (arg.rfind("--", 0) == 0)
            throw UsageError("check: unknown option " + arg);
        else
            guids.push_back(arg);
    }
    orveld::UserRegistry reg;
    auto products = UpdateSession::selectProducts(reg, guids);
    UpdateSession session;
    auto& pass = session.pass();
    std::vector<const orveld::TAppData*> inCatalog;
    for (const auto& p : products)
        if (p.FromCatalog)
            inCatalog.push_back(&p);
    pass.BeginChecks(inCatalog);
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
            // "LastCheck" moves on, as after the console's check.
            const auto outcome = pass.Check(p, &reg, &error);
            status = outcome == orveld::TCheckOutcome::Failed            ? "error"
                     : outcome == orveld::TCheckOutcome::UpdateAvailable ? "update"
                     : outcome == orveld::TCheckOutcome::Skipped         ? "skipped"
                                                                         : "none";
        }
        if (status == "error")
            ++failed;
        if (json) {
            std::cout << (i ? "," : "") << "{\"guid\":" << jsonAnsi(p.GUID)
                      << ",\"title\":" << jsonAnsi(p.Title) << ",\"version\":" << jsonAnsi(p.Version)
                      << ",\"status\":" << jsonString(status)
                      << ",\"newVersion\":" << jsonAnsi(p.Skipped ? p.SkipVersion : p.NewVersion)
                      << ",\"setupSize\":" << p.SetupSize << ",\"error\":" << jsonAnsi(error)
                      << ",\"pinned\":" << (p.Pinned ? "true" : "false") << '}';
        } else {
            std::cout << terminalText(p.Title) << '\t' << terminalText(p.Version) << '\t'
                      << (status == "update"    ? terminalText(p.NewVersion)
                          : status == "none"    ? std::string("None")
                          : status == "skipped" ? std::string("Skipped")
                                                : "Error: " + terminalText(error))
                      << '\n';
        }
    }
    pass.EndChecks();
    if (json)
        std::cout << "]\n";
    std::cout.flush();
    if (notify)
        announce(reg, products);
    return failed ? 1 : 0;
}

} // namespace

const Command checkCommand{
    "check",
    "check [--json] [--notify] [GUID...]   (checks every catalog product, or those named, for a newer "
    "version "
    "as the console does, one line each: title, installed version, new version or \"None\" or \"Skipped\" or "
    "\"Error: ...\", tab-separated; exit 1 when any check failed; --notify: one desktop notification for the "
    "updates not announced before, whose \"Show\" starts quorvman)",
    check};

} // namespace quorvtool
