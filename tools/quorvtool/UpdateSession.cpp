#include "UpdateSession.h"

#include "Ansi.h"
#include "HttpClient.h"
#include "ProductPass.h"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <iostream>

namespace quorvtool {

UpdateSession::UpdateSession() {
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
    m_pass = std::make_unique<orveld::ProductPass>(*m_runner);
}

UpdateSession::~UpdateSession() = default;

void UpdateSession::setTimeout(int seconds) {
    m_runner->Http().SetReadTimeout(std::chrono::seconds(seconds));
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
