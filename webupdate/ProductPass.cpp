#include "ProductPass.h"

#include "HttpClient.h"
#include "IndexPrefetch.h"

#include <algorithm>

namespace orveld {

ProductPass::ProductPass(ProductRunner& runner, std::string selfGUID)
    : m_runner(runner), m_selfGUID(std::move(selfGUID)), m_prefetch(std::make_unique<IndexPrefetch>()) {}

ProductPass::~ProductPass() = default;

void ProductPass::BeginChecks(const std::vector<const TAppData*>& products) {
    std::vector<IndexPrefetch::Index> indexes;
    indexes.reserve(products.size());
    // Every product's run has the runner's proxy; the system's is looked up once.
    const UpdateRequest settings = m_runner.RunSettings();
    const ProxyParams proxy = ApplyProxy(settings.UseProxy, settings.ProxyHost, settings.ProxyPort);
    for (const TAppData* record : products)
        indexes.push_back({IndexUrl(RequestForProduct(m_runner, *record, cmCheckOnly, m_selfGUID)), proxy});
    m_prefetch->SetReadTimeout(m_runner.Http().ReadTimeout());
    m_prefetch->Start(indexes);
    m_ahead = true;
}

TCheckOutcome ProductPass::Check(TAppData& record, UserRegistry* reg, std::string* error) {
    IndexSource ahead;
    if (m_ahead)
        ahead = [this](const std::string& url) { return m_prefetch->Take(url); };
    const TCheckOutcome outcome = CheckProduct(m_runner, record, error, m_selfGUID, ahead);
    if (outcome != TCheckOutcome::Failed && reg)
        WriteBackCatalogEntry(*reg, record);
    return outcome;
}

void ProductPass::EndChecks() {
    m_ahead = false;
    m_prefetch->Cancel();
}

UpdateResult ProductPass::Install(const TAppData& record) {
    return InstallProduct(m_runner, record, IsSelf(record));
}

void ProductPass::Cancel() {
    m_prefetch->Cancel();
    m_runner.Cancel();
}

bool ProductPass::IsSelf(const TAppData& record) const {
    return !m_selfGUID.empty() && SameGUID(record.GUID, m_selfGUID);
}

bool ProductPass::IsConsole(const TAppData& record) {
    return SameGUID(record.GUID, QuorvmanGUID);
}

void ProductPass::ConsoleLast(std::vector<TAppData*>& products) {
    std::stable_partition(products.begin(), products.end(), [](const TAppData* p) { return !IsConsole(*p); });
}

} // namespace orveld
