#pragma once

// What quorvtool's check and upgrade commands share: the update component and
// the pass controller the console uses, set up the console's way (never writing the catalog itself),
// in a windowless Qt application, and the choice of products.

#include "Command.h"

#include "GlobalCatalog.h"

#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace orveld {
class ProductPass;
class TMyWebUpdate;
} // namespace orveld

namespace quorvtool {

class UpdateSession {
public:
    UpdateSession();
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    orveld::TMyWebUpdate& component() { return *m_component; }
    // Checks and installs the products with the component, as the console does.
    orveld::ProductPass& pass() { return *m_pass; }

    // The catalog's products in the console's order, or those named by GUID (in
    // the order given). A named GUID that is not in the catalog gives a record
    // with only its GUID (not FromCatalog); a text that is no GUID is a usage error.
    static std::vector<orveld::TAppData> selectProducts(orveld::UserRegistry& reg, const Args& guids);

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<orveld::TMyWebUpdate> m_component;
    std::unique_ptr<orveld::ProductPass> m_pass;
};

// Text for the terminal (the catalog keeps Windows-1252).
std::string terminalText(const std::string& ansi);

} // namespace quorvtool
