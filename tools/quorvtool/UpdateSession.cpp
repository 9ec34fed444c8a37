/*
 * Sets up what check and upgrade share. That is a QCoreApplication when none exists, a QuietRunner
 * set up the console's way, a ProductPass over that runner, and signal handling that cancels the
 * pass. checkForInstall comes before install: it starts the pass's checks, checks each product,
 * decides which to queue, ends the checks and puts the console last. install then hands one queued
 * product to the pass and hooks the runner's progress callbacks only for that call. signalled() is
 * consulted between products so that an interrupt stops further work.
 */
#include "UpdateSession.h"

#include "DownloadProgress.h"
#include "TerminalText.h"

#include "ExitSignals.h"
#include "HttpClient.h"
#include "ProductPass.h"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <iostream>

#include <unistd.h>

namespace quorvtool {

UpdateSession::UpdateSession() {
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "quorvtool";
    static char* argv[] = {name, nullptr};
    // No window, no display: the runs of a pass show nothing and ask nothing.
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    m_runner = std::make_unique<orveld::QuietRunner>();
    auto& s = m_runner->Settings;
    s.Title = name;
    // As the console: never restarting this program; quorvtool is none of the products.
    s.AutoRestart = false;
    s.UseProxy = orveld::pmAuto;
    s.TurnOffMode = orveld::tmHidden;
    // The pass holds the runner, so the runner is made first. Members are destroyed in reverse
    // order, m_signals first, so the Cancel callback cannot fire after m_pass is gone.
    m_pass = std::make_unique<orveld::ProductPass>(*m_runner);

    // Ended as a Cancel ends it; checks and installs not begun are not begun.
    m_signals = std::make_unique<orveld::ExitSignals>([this](int) { m_pass->Cancel(); });
}

// Defaulted here, where the types behind the unique_ptrs are complete.
UpdateSession::~UpdateSession() = default;

int UpdateSession::signalled() const {
    return m_signals->Received();
}

int UpdateSession::exitCode(int code) const {
    return m_signals->ExitCode(code);
}

void UpdateSession::setTimeout(int seconds) {
    m_runner->Http().SetReadTimeout(std::chrono::seconds(seconds));
}

void UpdateSession::beginChecks(const std::vector<orveld::TAppData>& products) {
    // These point into `products`, which has to outlive the pass's checks.
    std::vector<const orveld::TAppData*> inCatalog;
    for (const auto& p : products)
        if (p.FromCatalog)
            inCatalog.push_back(&p);
    m_pass->BeginChecks(inCatalog);
}

int UpdateSession::secondsOption(const Args& a, std::size_t& i, const std::string& command, int min,
                                 int max) {
    // Copied, because ++i below moves on to the value.
    const std::string option = a[i];
    // The option was the last argument, so it has no value.
    if (i + 1 == a.size())
        throw UsageError(command + ": " + option + " needs a number of seconds");
    const std::string& n = a[++i];
    int seconds = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), seconds);
    // from_chars rejects a leading '+', blanks and values beyond int; "30s" stops at 's', so `end`
    // falls short and the text is refused.
    if (ec != std::errc() || end != n.data() + n.size() || seconds < min || seconds > max)
        throw UsageError(command + ": " + option + " takes " + std::to_string(min) + " to " +
                         std::to_string(max) + " seconds, not " + n);
    return seconds;
}

std::vector<orveld::TAppData> UpdateSession::selectProducts(orveld::UserRegistry& reg, const Args& guids,
                                                            int* unreadable) {
    // With no GUIDs, the whole catalog is read; each unreadable entry is reported and counted
    // rather than stopping the read.
    if (guids.empty())
        return orveld::ReadCatalog(reg, [&](const orveld::CatalogReadError& e) {
            std::cerr << (e.GUID.empty() ? std::string("the catalog") : e.GUID)
                      << ": cannot be read: " << e.Message << '\n';
            if (unreadable)
                ++*unreadable;
        });
    std::vector<orveld::TAppData> products;
    for (const auto& text : guids) {
        const auto guid = orveld::ParseGUID(text);
        // Each text is parsed before its entry is read, so a bad text throws before any later GUID
        // is read.
        if (!guid)
            throw UsageError("not a GUID: " + text);
        orveld::TAppData record;
        orveld::ReadCatalogEntry(reg, *guid, record);
        // GUID is set after the read, so a GUID not in the catalog still gives a record that
        // carries it.
        record.GUID = *guid;
        products.push_back(std::move(record));
    }
    return products;
}

std::vector<orveld::TAppData*> UpdateSession::checkForInstall(orveld::UserRegistry& reg,
                                                              std::vector<orveld::TAppData>& products,
                                                              bool all, int& failed,
                                                              std::string_view passName) {
    // Started before the loop so that the pass can fetch ahead for every catalog product while
    // earlier ones are being checked.
    beginChecks(products);
    std::vector<orveld::TAppData*> queue;
    for (auto& p : products) {
        // An interrupt stops checking further products, but EndChecks below still runs.
        if (signalled())
            break;
        if (!p.FromCatalog) {
            std::cerr << p.GUID << ": not in the catalog\n";
            ++failed;
            continue;
        }
        const std::string title = terminalText(p.Title);
        std::cerr << "Checking " << title << "...\n";
        std::string error;
        const auto outcome = m_pass->Check(p, &reg, &error);
        if (outcome == orveld::TCheckOutcome::Failed) {
            std::cerr << title << ": check failed"
                      << (error.empty() ? std::string() : ": " + terminalText(error)) << '\n';
            ++failed;
            continue;
        }
        if (outcome == orveld::TCheckOutcome::Skipped) {
            // Named alone, the skipped version is what the user asks for.
            if (all) {
                std::cerr << title << ": " << terminalText(p.SkipVersion) << " is skipped\n";
                continue;
            }
            // A skipped version asked for by name becomes the version to install.
            p.NewVersion = p.SkipVersion;
        } else if (outcome != orveld::TCheckOutcome::UpdateAvailable) {
            // Any other outcome, such as up to date, leaves the product out without a message.
            continue;
        }
        // Kept out of --all by the user; named alone, it is installed.
        if (all && p.Pinned) {
            std::cerr << title << ": " << terminalText(p.NewVersion) << " not installed: kept out of "
                      << passName << " (quorvtool unpin " << p.GUID << ")\n";
            continue;
        }
        queue.push_back(&p);
    }
    m_pass->EndChecks();
    // The console's own setup ends a running console: it goes last.
    orveld::ProductPass::ConsoleLast(queue);
    // Nothing is said after an interrupt, where an empty queue does not mean there were no
    // updates.
    if (queue.empty() && !signalled())
        std::cerr << "No updates to install.\n";
    return queue;
}

std::string UpdateSession::resultColumn(const orveld::InstallOutcome& o) {
    if (o.Result == orveld::InstallOutcome::SetupStarted)
        return "setup started";
    return o.Succeeded() ? terminalText(o.Version) : "failed";
}

orveld::InstallOutcome UpdateSession::install(orveld::UserRegistry& reg, orveld::TAppData& p, int waitSeconds,
                                              bool verbose) {
    const std::string title = terminalText(p.Title);
    if (verbose)
        std::cerr << "Installing " << title << ' ' << terminalText(p.NewVersion) << "...\n";
    // The bar is drawn only when stderr is a terminal.
    DownloadProgress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
    if (verbose)
        m_runner->OnWork = [&](bool setupDownload, std::int64_t received, std::int64_t total) {
            if (setupDownload)
                received == 0 && total == 0 ? progress.finish() : progress.update(received, total);
        };
    if (verbose)
        m_runner->OnResuming = [&](std::int64_t kept, std::int64_t total) {
            // Integer percent, rounded down: 512 of 2048 bytes prints 25 %; a total of 0 prints 0
            // instead of dividing by zero.
            std::cerr << "  resuming at " << (total > 0 ? kept * 100 / total : 0) << " %\n";
        };
    // The wait is in milliseconds; the first lambda lets a signal end it, and the second runs when
    // waiting for the setup begins.
    const orveld::InstallWait wait{&reg, waitSeconds * 1000, [this] { return signalled() != 0; },
                                   [&] {
                                       if (!verbose)
                                           return;
                                       progress.finish();
                                       std::cerr << "  waiting for " << title << "'s setup (at most "
                                                 << waitSeconds << " s)...\n";
                                   }};
    const orveld::InstallOutcome outcome = m_pass->Install(p, wait);
    // Cleared so that a later install without verbose does not call lambdas that hold references
    // to this call's locals.
    m_runner->OnWork = nullptr;
    m_runner->OnResuming = nullptr;
    if (verbose) {
        progress.finish();
        std::cerr << terminalText(orveld::InstallOutcomeText(outcome, p.Title)) << '\n';
    }
    return outcome;
}

} // namespace quorvtool
