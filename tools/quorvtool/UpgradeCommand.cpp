// quorvtool upgrade: installs the available updates of the catalog's products
// very silently, as the console's "Install all Updates" does: every product
// first, the console itself last, waiting for each product's setup to register
// its new version.

#include "Command.h"
#include "DownloadProgress.h"
#include "UpdateSession.h"

#include "FileVersionInfo.h"
#include "ProductPass.h"
#include "SafeDownload.h"

#include <iostream>

#include <unistd.h>

namespace quorvtool {

namespace {

// A setup that registers less than it was offered for did not install the update.
bool registeredLower(const std::string& registered, const std::string& offered) {
    try {
        return orveld::CompareVersions(registered, offered) < 0;
    } catch (const std::exception& e) {
        std::cerr << "  cannot compare " << terminalText(registered) << " with " << terminalText(offered)
                  << ": " << e.what() << '\n';
        return false;
    }
}

int upgrade(const Args& a) {
    bool all = false;
    int waitSeconds = 600;
    int timeout = 60;
    Args guids;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--all") {
            all = true;
        } else if (a[i] == "--wait") {
            waitSeconds = UpdateSession::secondsOption(a, i, "upgrade", 0, 86400);
        } else if (a[i] == "--timeout") {
            timeout = UpdateSession::secondsOption(a, i, "upgrade", 1, 86400);
        } else if (a[i].rfind("--", 0) == 0) {
            throw UsageError("upgrade: unknown option " + a[i]);
        } else {
            guids.push_back(a[i]);
        }
    }
    if (all == !guids.empty())
        throw UsageError("upgrade needs --all or the GUIDs of the products");

    orveld::UserRegistry reg;
    int failed = 0;
    auto products = UpdateSession::selectProducts(reg, guids, &failed);
    UpdateSession session;
    session.setTimeout(timeout);
    auto& runner = session.runner();
    auto& pass = session.pass();
    session.beginChecks(products);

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
        const std::string offered = p->NewVersion;
        // Held from the download to the end of the wait: one install of a product at a time.
        const auto lock = orveld::ProductLock::TryLock(p->GUID);
        if (!lock) {
            std::cerr << terminalText(orveld::AlreadyBeingUpdatedText(p->Title)) << '\n';
            std::cout << title << '\t' << terminalText(from) << '\t' << "failed\n";
            ++failed;
            continue;
        }
        std::cerr << "Installing " << title << ' ' << terminalText(p->NewVersion) << "...\n";
        DownloadProgress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
        runner.OnWork = [&](bool setupDownload, std::int64_t received, std::int64_t total) {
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
        const bool replaced = ok && orveld::RecordPortableReplacement(reg, result, *p);
        runner.OnWork = nullptr;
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
        if (replaced) {
            std::cerr << title << ": installed " << terminalText(p->Version) << " (program replaced)\n";
            std::cout << title << '\t' << terminalText(from) << '\t' << terminalText(p->Version) << '\n';
            continue;
        }
        if (orveld::ProductPass::IsConsole(*p)) {
            // The console's setup replaces the console; nobody is left to register it now.
            std::cerr << title << ": setup started\n";
            std::cout << title << '\t' << terminalText(from) << '\t' << "setup started\n";
            continue;
        }
        std::cerr << "  waiting for " << title << "'s setup (at most " << waitSeconds << " s)...\n";
        const bool changed = orveld::WaitForNewVersion(reg, *p, nullptr, waitSeconds * 1000);
        if (changed && registeredLower(p->Version, offered)) {
            std::cerr << title << ": the setup registered " << terminalText(p->Version)
                      << ", not the offered " << terminalText(offered) << '\n';
            std::cout << title << '\t' << terminalText(from) << '\t' << "failed\n";
            ++failed;
        } else if (changed) {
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
    "upgrade --all | GUID... [--wait SECONDS] [--timeout SECONDS]   (installs the available updates very "
    "silently, the console itself last (--all passes pinned products and skipped versions by), waiting at "
    "most --wait SECONDS (600) for each product's setup to register its new version; a download fails when "
    "less than 1 KiB arrived in the last --timeout SECONDS (60); a product being updated by another run is "
    "left alone; progress on stderr (a bar per download on a terminal), one line per install on stdout: "
    "title, old version, new version or \"failed\"; exit 1 when any update did not install or a catalog "
    "entry cannot be read)",
    upgrade};

} // namespace quorvtool
