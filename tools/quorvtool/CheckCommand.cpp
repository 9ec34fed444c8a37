// quorvtool check: the console's check of every catalog product (or of those
// named), one after another, from a terminal; with --notify the desktop is told
// of updates it has not been told of yet.

#include "AutoUpgrade.h"
#include "Command.h"
#include "DesktopNotification.h"
#include "TerminalText.h"
#include "UpdateSession.h"

#include "Announcements.h"
#include "AnsiText.h"
#include "AutoUpdate.h"
#include "DateTime.h"
#include "PatchChoice.h"
#include "ProductPass.h"

#include <QProcess>

#include <algorithm>
#include <iostream>

namespace quorvtool {

namespace {

using namespace std::chrono_literals;

// One notification for the updates not announced before; its default action
// starts the console. Without a bus or a server the check's result stands as it is.
void announce(orveld::UserRegistry& reg, const std::vector<orveld::TAppData>& products) {
    auto fresh = orveld::NotYetAnnounced(reg, products);
    // The timer's unattended run installs these next, and tells of them itself;
    // when the moment does not suit it (a metered connection, say), they are announced here.
    const auto automatic = [](const orveld::TAppData* p) { return orveld::WillUpdateAutomatically(*p); };
    if (std::any_of(fresh.begin(), fresh.end(), automatic) && AutoUpgradePostponement({}).empty())
        std::erase_if(fresh, automatic);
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

// Said only of a check that met a staged rollout.
std::string rolloutJson(const orveld::RolloutState& r) {
    if (r == orveld::RolloutState{})
        return {};
    return ",\"rollout\":{\"percent\":" + std::to_string(r.Percent) +
           ",\"staged\":" + (r.Staged ? "true" : "false") +
           ",\"heldBack\":" + (r.HeldBack ? "true" : "false") + ",\"halted\":" + (r.Halted ? "true" : "false") +
           ",\"version\":" + jsonAnsi(r.Version) + '}';
}

std::string stagedNote(const orveld::RolloutState& r) {
    return r.Staged ? " (" + std::string(orveld::StagedText) + ")" : std::string();
}

std::string heldNote(const orveld::RolloutState& r) {
    return r.Halted ? std::string("halted by its maker") : orveld::HeldBackText(r.Percent);
}

// " (patch 1.1 MB of 9.0 MB)" when the update travels as a patch.
std::string patchNote(const orveld::TAppData& p) {
    return p.PatchSize > 0 ? " (" + orveld::PatchOfferText(p.PatchSize, p.SetupSize) + ")" : std::string();
}

int check(const Args& a) {
    bool json = false;
    int timeout = 60;
    bool notify = false;
    Args guids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--json")
            json = true;
        else if (a[i] == "--timeout")
            timeout = UpdateSession::secondsOption(a, i, "check", 1, 86400);
        else if (a[i] == "--notify")
            notify = true;
        else if (a[i].rfind("--", 0) == 0)
            throw UsageError("check: unknown option " + a[i]);
        else
            guids.push_back(a[i]);
    }
    orveld::UserRegistry reg;
    int failed = 0;
    auto products = UpdateSession::selectProducts(reg, guids, &failed);
    UpdateSession session;
    session.setTimeout(timeout);
    // Only a user asking about one product is shown a staged release early.
    session.runner().Settings.Automatic = notify || guids.size() != 1;
    auto& pass = session.pass();
    session.beginChecks(products);
    if (json)
        std::cout << '[';
    for (std::size_t i = 0; i < products.size() && !session.signalled(); ++i) {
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
                      << ",\"pinned\":" << (p.Pinned ? "true" : "false")
                      << ",\"autoUpdate\":" << (p.AutoUpdate ? "true" : "false") << rolloutJson(p.Rollout);
            // Only an update that travels as a patch has one.
            if (status == "update" && p.PatchSize > 0)
                std::cout << ",\"patchSize\":" << p.PatchSize;
            std::cout << '}';
        } else {
            std::cout << terminalText(p.Title) << '\t' << terminalText(p.Version) << '\t'
                      << (status == "update"    ? terminalText(p.NewVersion) + patchNote(p) + stagedNote(p.Rollout)
                          : status == "none" && (p.Rollout.HeldBack || p.Rollout.Halted)
                              ? "None: " + terminalText(p.Rollout.Version) + ' ' + heldNote(p.Rollout)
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
    if (notify && !session.signalled())
        announce(reg, products);
    return session.exitCode(failed ? 1 : 0);
}

} // namespace

const Command checkCommand{
    "check",
    "check [--json] [--notify] [--timeout SECONDS] [GUID...]   (checks every catalog product, or those "
    "named, for a newer version as the console does, one line each: title, installed version, new version "
    "(with \"(patch 1.1 MB of 9.0 MB)\" when it downloads as a patch; \"patchSize\" in JSON) or "
    "\"None\" or \"Skipped\" or \"Error: ...\", tab-separated; a staged release that this machine is not "
    "offered yet shows as \"None: VERSION held back by a staged rollout (10 %)\", except on a check of one "
    "product, which shows it marked \"(staged: not yet offered to everyone)\"; an index must arrive whole within SECONDS "
    "(60); exit 1 when any check failed or a catalog entry cannot be read; --notify: one desktop "
    "notification for the updates not announced before, whose \"Show\" starts quorvman)",
    check};

} // namespace quorvtool
