/*
 * Installs product updates unattended when each product's catalog entry allows it and the
 * connection and battery permit. UpgradeAutomatically keeps products flagged AutoUpdate that
 * MayUpdateAutomatically accepts, and AutoUpgradePostponement may postpone the whole run. Each
 * product is then checked and installed through one UpdateSession, and running products are
 * skipped. Each install writes a tab-separated line to standard output and a journal line to
 * standard error. Successes and newly announced failures are gathered into at most two desktop
 * notifications, and a failure is marked announced only after its notification was sent.
 */
#include "AutoUpgrade.h"

#include "DesktopNotification.h"
#include "SystemConditions.h"
#include "TerminalText.h"
#include "UpdateSession.h"

#include "AnsiText.h"
#include "AutoUpdate.h"
#include "DateTime.h"
#include "ProductPass.h"
#include "ProductRunning.h"

#include <cmath>
#include <iostream>

namespace quorvtool {

namespace {

// One notification; without a bus or a server one line says so.
bool tell(const QString& summary, const std::vector<orveld::AutoUpdateLine>& lines) {
    DesktopNotification n;
    n.summary = summary;
    n.body = orveld::fromAnsi(orveld::AutoUpdateBody(lines));
    n.icon = QStringLiteral("quorvman");
    n.desktopEntry = QStringLiteral("quorvman");
    QString error;
    // On failure Send fills error, which is printed so the run's log shows why nothing was
    // announced.
    if (n.Send(&error))
        return true;
    std::cerr << "quorvtool: not announced: " << error.toStdString() << '\n';
    return false;
}

} // namespace

// Returns an empty string when the run may go ahead, or the reason it may not. The metered check
// comes first, so a metered connection on low battery reports only the connection. A battery at
// 14.7 % that is under LowBatteryPercent reads "on battery at 14 %".
std::string AutoUpgradePostponement(const AutoUpgradeOptions& options) {
    // With both allowances there is nothing to probe, so SystemConditions is not built.
    if (options.allowMetered && options.allowBattery)
        return {};
    SystemConditions conditions;
    if (!options.allowMetered && conditions.Metered())
        return "the connection is metered (--allow-metered installs all the same)";
    if (!options.allowBattery) {
        if (const auto level = conditions.BatteryOnly(); level && *level < LowBatteryPercent)
            return "on battery at " + std::to_string(static_cast<int>(std::floor(*level))) +
                   " % (--allow-battery installs all the same)";
    }
    return {};
}

namespace {

// What an install that did not succeed says, without the title.
std::string reason(const orveld::InstallOutcome& outcome) {
    // The outcome text is built with an empty title, which can leave it starting with ": ". That
    // prefix is dropped, so ": X" becomes "X".
    const std::string text = orveld::InstallOutcomeText(outcome, "");
    return text.rfind(": ", 0) == 0 ? text.substr(2) : text;
}

} // namespace

int UpgradeAutomatically(const AutoUpgradeOptions& options, int waitSeconds, int timeoutSeconds) {
    orveld::UserRegistry reg;
    int failed = 0;
    std::vector<orveld::TAppData> products;
    // selectProducts can raise failed, and that alone later makes the exit code 1.
    for (auto& p : UpdateSession::selectProducts(reg, {}, &failed)) {
        if (!p.AutoUpdate)
            continue;
        if (!orveld::MayUpdateAutomatically(p)) {
            std::cerr << terminalText(p.Title) << ": " << orveld::NotSignedText << '\n';
            continue;
        }
        products.push_back(std::move(p));
    }
    if (products.empty()) {
        std::cerr << "No products to update automatically.\n";
        // Products that are not flagged or not signed do not fail the run; only failures counted
        // during selection do.
        return failed ? 1 : 0;
    }
    if (const std::string why = AutoUpgradePostponement(options); !why.empty()) {
        std::cerr << "postponed: " << why << '\n';
        return failed ? 1 : 0;
    }

    UpdateSession session;
    session.setTimeout(timeoutSeconds);
    // Unattended: a staged release waits for this machine's turn.
    session.runner().Settings.Automatic = true;
    const auto queue = session.checkForInstall(reg, products, true, failed, "automatic updates");
    std::vector<orveld::AutoUpdateLine> installed, failures;
    std::vector<std::string> failedGUIDs; // of `failures`
    for (auto* p : queue) {
        // A signal stops the loop between installs, and products not yet reached are neither
        // installed nor counted as failed.
        if (session.signalled())
            break;
        const std::string title = terminalText(p->Title);
        // A running product is postponed, not counted as failed.
        if (orveld::IsProductRunning(*p)) {
            std::cerr << "postponed: " << title << " is running\n";
            continue;
        }
        // Both versions are taken before install is called. from appears in the output lines, and
        // offered keys the failure record.
        const std::string from = p->Version;
        const std::string offered = p->NewVersion;
        const orveld::InstallOutcome outcome = session.install(reg, *p, waitSeconds, false);
        std::cout << title << '\t' << terminalText(from) << '\t' << UpdateSession::resultColumn(outcome)
                  << '\n';
        // The one line the journal keeps of this install.
        if (outcome.Result == orveld::InstallOutcome::Installed ||
            outcome.Result == orveld::InstallOutcome::Replaced) {
            std::cerr << title << ": updated automatically from " << terminalText(from) << " to "
                      << terminalText(outcome.Version) << '\n';
            orveld::RecordAutoUpdate(reg, p->GUID, outcome.Version, orveld::DateTimeNow());
            installed.push_back({p->Title, outcome.Version, {}});
            continue;
        }
        std::cerr << terminalText(orveld::InstallOutcomeText(outcome, p->Title)) << '\n';
        // Other successful outcomes only print their text and are not listed as installed.
        if (outcome.Succeeded())
            continue;
        ++failed;
        // Another run's install, or our own end, is nothing to tell the user of.
        if (outcome.Result == orveld::InstallOutcome::Busy ||
            outcome.Result == orveld::InstallOutcome::Cancelled)
            continue;
        // A failure already announced for this product and offered version is not announced again,
        // though it still counts in failed.
        if (!orveld::AutoUpdateFailureAnnounced(reg, p->GUID, offered)) {
            failures.push_back({p->Title, offered, reason(outcome)});
            failedGUIDs.push_back(p->GUID);
        }
    }
    std::cout.flush();
    if (!installed.empty())
        tell(QStringLiteral("Updated"), installed);
    // Failures are marked only when the notification was sent, so one that could not be shown is
    // tried again on a later run. failedGUIDs matches failures index for index.
    if (!failures.empty() && tell(QStringLiteral("Automatic update failed"), failures)) {
        const double now = orveld::DateTimeNow();
        for (std::size_t i = 0; i < failures.size(); ++i)
            orveld::MarkAutoUpdateFailureAnnounced(reg, failedGUIDs[i], failures[i].Version, now);
    }
    // The session has the last word on the exit code, starting from 1 if anything failed.
    return session.exitCode(failed ? 1 : 0);
}

} // namespace quorvtool
