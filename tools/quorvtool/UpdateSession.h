#pragma once

// What quorvtool's check and upgrade commands share: the pass controller the
// console uses, with a runner that has no window (in a Qt application without
// any), set up the console's way, and the choice of products.

#include "Command.h"

#include "GlobalCatalog.h"
#include "ProductPass.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QCoreApplication;

namespace orveld {
class ExitSignals;
class ProductPass;
class QuietRunner;
} // namespace orveld

namespace quorvtool {

class UpdateSession {
public:
    UpdateSession();
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    orveld::QuietRunner& runner() { return *m_runner; }
    // Checks and installs the products with the runner, as the console does.
    orveld::ProductPass& pass() { return *m_pass; }
    // The transfers' time-out window (see HttpClient), in seconds.
    void setTimeout(int seconds);
    // Starts the pass's checks of those `products` that are in the catalog: their
    // index files are fetched ahead, in this order.
    void beginChecks(const std::vector<orveld::TAppData>& products);

    // upgrade's check: which of `products` to install, the console last. With
    // `all`, skipped versions and pinned products are passed by (said on stderr,
    // pinned ones as kept out of `passName`); a product named alone is installed
    // even then. Failures are said on stderr and counted in `failed`.
    std::vector<orveld::TAppData*> checkForInstall(orveld::UserRegistry& reg,
                                                   std::vector<orveld::TAppData>& products, bool all,
                                                   int& failed, std::string_view passName = "--all");

    // Installs one product that checkForInstall found with the pass, waiting at
    // most `waitSeconds` for its setup to register. With `verbose`, its progress
    // and what came of it are said on stderr.
    orveld::InstallOutcome install(orveld::UserRegistry& reg, orveld::TAppData& product, int waitSeconds,
                                   bool verbose = true);

    // upgrade's stdout column after the old version: the new one, "setup started" or "failed".
    static std::string resultColumn(const orveld::InstallOutcome& outcome);

    // SIGINT, SIGTERM and SIGHUP end the session's run as a Cancel does (the
    // partial download and its folder are deleted, a started setup is left
    // alone); the signal's number, 0 until one came.
    int signalled() const;
    // The command's exit code: 128 + the signal after one, as shells expect.
    int exitCode(int code) const;

    // The catalog's products in the console's order, or those named by GUID (in
    // the order given). A named GUID that is not in the catalog gives a record
    // with only its GUID (not FromCatalog); a text that is no GUID is a usage error.
    // An entry that cannot be read is named on stderr and counted in `unreadable`
    // (when given).
    static std::vector<orveld::TAppData> selectProducts(orveld::UserRegistry& reg, const Args& guids,
                                                        int* unreadable = nullptr);

    // Reads the value of an option that takes seconds ("--wait 30") from a[i + 1],
    // moving i on; a usage error unless it is a whole number from `min` to `max`.
    static int secondsOption(const Args& a, std::size_t& i, const std::string& command, int min, int max);

private:
    std::unique_ptr<QCoreApplication> m_app;
    std::unique_ptr<orveld::QuietRunner> m_runner;
    std::unique_ptr<orveld::ProductPass> m_pass;
    std::unique_ptr<orveld::ExitSignals> m_signals;
};

} // namespace quorvtool
