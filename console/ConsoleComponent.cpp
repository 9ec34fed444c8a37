#include "ConsoleComponent.h"

#include "MyWebUpdate.h"
#include "UpdateRequest.h"

orveld::TMyWebUpdate* CreateConsoleComponent(QObject* parent) {
    auto* component = new orveld::TMyWebUpdate(parent);
    component->SetAutoRestart(false);
    // Without an update site the system's package manager updates the console:
    // it neither registers nor checks itself.
    const std::string root = orveld::OwnUpdatesRoot();
    component->SetUpdatesRoot(root);
    component->SetHomePage(orveld::DefaultHomePage());
    component->SetSetupParams("/SP- /SILENT");
    component->SetUseGlobalCatalog(!root.empty());
    component->SetUseProxy(orveld::pmAuto);
    component->SetProxyPort(0);
    component->SetTurnOffMode(orveld::tmHidden);
    component->SetCheckGUID(std::string(orveld::QuorvmanGUID));
    component->Loaded();
    if (root.empty())
        component->SetUseGlobalCatalog(false); // an entry left by a build that had a site goes
    // From here on it is re-targeted at other products' entries.
    component->SetReadOnlyCatalog(true);
    component->SetUseGlobalCatalog(false);
    return component;
}
