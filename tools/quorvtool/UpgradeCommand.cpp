// quorvtool upgrade: installs the available updates of the catalog's products
// very silently, as the console's "Install all Updates" does: every product
// first, the console itself last, waiting for each product's setup to register
// its new version.

#include "Command.h"
#include "DownloadProgress.h"
#include "UpdateSession.h"

#include "MyWebUpdate.h"
#include "ProductPass.h"

#include <charconv>
#include <iostream>

#include <unistd.h>

namespace quorvtool {

namespace {

int upgrade(const Args& a) {
    bool all = false;
    int waitSeconds = 600;
    Args guids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--all") {
            all = true;
        } else if (a[i] == "--wait") {
            if (i + 1 == a.size())
                throw UsageError("upgrade: --wait needs a number of seconds");
            const std::string& n = a[++i];
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), waitSeconds);
            if (ec != std::errc() || end != n.data() + n.size() || waitSeconds < 0 || waitSeconds > 86400)
                throw UsageError("upgrade: --wait takes 0 to 86400 seconds, not " + n);
        } else if (a[i].rfind("--", 0) == 0) {
            throw UsageError("upgrade: unknown option " + a[i]);
        } else {
            guids.push_back(a[i]);
        }
    }
    if (all == !guids.empty())
        throw UsageError("upgrade needs --all or the GUIDs of the products");

    orveld::UserRegistry reg;
    auto products = UpdateSession::selectProducts(reg, guids);
    UpdateSession session;
    auto& component = session.component();
    auto& pass = session.pass();
    int failed = 0;
    std::vector<const orveld::TAppData*> inCatalog;
    for (const auto& p : products)
        if (p.FromCatalog)
            inCatalog.push_back(&p);
    pass.BeginChecks(inCatalog);

    // Which products have an update: the console's check.
    std::vector<orveld::TAppData*> queue;
    for (auto& p : products) {
        if (!p.FromCatalog) {
            std::cerr << p.GUID << ": not in the catalog\n";
            ++failed;
            continue;
        }
        std::cerr << "Checking " << terminalText(p.Title) << "...\n";
        std::string error;
        const auto outcome = pass.Check(p, &reg, &error);
        if (outcome == orveld::TCheckOutcome::Failed) {
            std::cerr << terminalText(p.Title) << ": check failed"
                      << (error.empty() ? std::string() : ": " + terminalText(error)) << '\n';
            ++failed;
            continue;
        }
        if (outcome == orveld::TCheckOutcome::Skipped) {
            // Named alone, the skipped version is what the user asks for.
            if (all) {
                std::cerr << terminalText(p.Title) << ": " << terminalText(p.SkipVersion) << " is skipped\n";
                continue;
            }
            p.NewVersion = p.SkipVersion;
        } else if (outcome != orveld::TCheckOutcome::UpdateAvailable) {
            continue;
        }
        // Kept out of --all by the user; named alone, it is installed.
        if (all && p.Pinned) {
            std::cerr << terminalText(p.Title) << ": " << terminalText(p.NewVersion)
                      << " not installed: kept out of --all (quorvtool unpin " << p.GUID << ")\n";
            continue;
        }
        queue.push_back(&p);
    }
    pass.EndChecks();
    // The console's own setup ends a running console: it goes last.
    orveld::ProductPass::ConsoleLast(queue);
    if (queue.empty())
        std::cerr << "No updates to install.\n";

    for (auto* p : queue) {
        const std::string title = terminalText(p->Title);
        const std::string from = p->Version;
        std::cerr << "Installing " << title << ' ' << terminalText(p->NewVersion) << "...\n";
        DownloadProgress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
        component.OnExecuteWork = [&](QObject*, bool setupDownload, std::int64_t received,
                                      std::int64_t total) {
            if (!setupDownload)
                return;
            if (received == 0 && total == 0)
                progress.finish(); // the transfer's end
            else
                progress.update(received, total);
        };
        const orveld::UpdateResult result = pass.Install(*p);
        const bool ok = result.Completed();
        const std::string& error = result.Error;
        const bool cancelled = result.Cancelled();
        component.OnExecuteWork = nullptr;
        progress.finish();
        if (!ok) {
            std::cerr << title << ": "
                      << (cancelled ? std::string("the download or the setup's start was aborted")
                                    : "install failed" +
                                          (error.empty() ? std::string() : ": " + terminalText(error)))
                      << '\n';
            std::cout << title << '\t' << terminalText(from) << '\t' << "failed\n";
            ++failed;
            continue;
        }
        if (orveld::ProductPass::IsConsole(*p)) {
            // The console's setup replaces the console; nobody is left to register it now.
            std::cerr << title << ": setup started\n";
            std::cout << title << '\t' << terminalText(from) << '\t' << "setup started\n";
            continue;
        }
        std::cerr << "  waiting for " << title << "'s setup (at most " << waitSeconds << " s)...\n";
        if (orveld::WaitForNewVersion(reg, *p, nullptr, waitSeconds * 1000)) {
            std::cerr << title << ": installed " << terminalText(p->Version) << '\n';
            std::cout << title << '\t' << terminalText(from) << '\t' << terminalText(p->Version) << '\n';
        } else {
            std::cerr << title << ": the setup did not register a new version\n";
            std::cout << title << '\t' << terminalText(from) << '\t' << "failed\n";
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

} // namespace

const Command upgradeCommand{
    "upgrade",
    "upgrade --all | GUID... [--wait SECONDS]   (installs the available updates very silently, the console "
    "itself last (--all passes pinned products and skipped versions by), waiting at most SECONDS (600) for "
    "each product's setup to register its new version; "
    "progress on stderr (a bar per download on a terminal), one line per install on stdout: title, old "
    "version, new version or \"failed\"; exit 1 when any update did not install)",
    upgrade};

} // namespace quorvtool
