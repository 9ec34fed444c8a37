#pragma once

// What quorvtool's check and upgrade commands share: the pass controller the
// console uses, with a runner that has no window (in a Qt application without
// any), set up the console's way, and the choice of products.

#include "Command.h"

#include "GlobalCatalog.h"

#include <memory>
#include <string>
#include <vector>

class QCoreApplication;

namespace orveld {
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
};

// Text for the terminal (the catalog keeps Windows-1252).
std::string terminalText(const std::string& ansi);

} // namespace quorvtool
