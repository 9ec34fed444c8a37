#include "UpdateSession.h"

#include "Ansi.h"
#include "MyWebUpdate.h"
#include "ProductPass.h"

#include <QApplication>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace quorvtool {

UpdateSession::UpdateSession() {
    // The component's runs in these modes show no window; no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "quorvtool";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QApplication>(argc, argv);
    m_component = std::make_unique<orveld::TMyWebUpdate>();
    auto& c = *m_component;
    // As the console: targeted at one product after another, never restarting
    // this program and never writing the catalog on its own.
    c.SetAutoRestart(false);
    c.SetReadOnlyCatalog(true);
    c.SetUseGlobalCatalog(false);
    c.SetUseProxy(orveld::pmAuto);
    c.SetTurnOffMode(orveld::tmHidden);
    // A run's error comes back in its result, and the command prints it.
    c.OnErrorOccured = [](QObject*, const std::string&) {};
    // quorvtool is none of the products: the console's setup never ends it.
    m_pass = std::make_unique<orveld::ProductPass>(c);
}

UpdateSession::~UpdateSession() = default;

void UpdateSession::setTimeout(int seconds) {
    m_component->Engine()->SetReadTimeout(std::chrono::seconds(seconds));
}

void UpdateSession::beginChecks(const std::vector<orveld::TAppData>& products) {
    std::vector<const orveld::TAppData*> inCatalog;
    for (const auto& p : products)
        if (p.FromCatalog)
            inCatalog.push_back(&p);
    m_pass->BeginChecks(inCatalog);
}

int UpdateSession::secondsOption(const Args& a, std::size_t& i, const std::string& command, int min,
                                 int max) {
    const std::string option = a[i];
    if (i + 1 == a.size())
        throw UsageError(command + ": " + option + " needs a number of seconds");
    const std::string& n = a[++i];
    int seconds = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), seconds);
    if (ec != std::errc() || end != n.data() + n.size() || seconds < min || seconds > max)
        throw UsageError(command + ": " + option + " takes " + std::to_string(min) + " to " +
                         std::to_string(max) + " seconds, not " + n);
    return seconds;
}

std::vector<orveld::TAppData> UpdateSession::selectProducts(orveld::UserRegistry& reg, const Args& guids,
                                                            int* unreadable) {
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
        if (!guid)
            throw UsageError("not a GUID: " + text);
        orveld::TAppData record;
        orveld::ReadCatalogEntry(reg, *guid, record);
        record.GUID = *guid;
        products.push_back(std::move(record));
    }
    return products;
}

std::string terminalText(const std::string& ansi) {
    return orveld::ansiToUtf8(ansi);
}

} // namespace quorvtool
