#include "ProductPass.h"

#include "IndexPrefetch.h"
#include "MyWebUpdate.h"

#include <algorithm>

namespace orveld {

ProductPass::ProductPass(TMyWebUpdate& component, std::string selfGUID)
    : m_component(component), m_selfGUID(std::move(selfGUID)), m_prefetch(std::make_unique<IndexPrefetch>()) {
}

ProductPass::~ProductPass() = default;

void ProductPass::BeginChecks(const std::vector<const TAppData*>& products) {
    std::vector<IndexPrefetch::Index> indexes;
    indexes.reserve(products.size());
    for (const TAppData* record : products) {
        const UpdateRequest r = RequestForProduct(m_component, *record, cmCheckOnly, m_selfGUID);
        indexes.push_back({IndexUrl(r), ApplyProxy(r.UseProxy, r.ProxyHost, r.ProxyPort)});
    }
    m_prefetch->SetReadTimeout(m_component.Engine()->ReadTimeout());
    m_prefetch->Start(indexes);
    m_ahead = true;
}

TCheckOutcome ProductPass::Check(TAppData& record, UserRegistry* reg, std::string* error) {
    IndexSource ahead;
    if (m_ahead)
        ahead = [this](const std::string& url) { return m_prefetch->Take(url); };
    const TCheckOutcome outcome = CheckProduct(m_component, record, error, m_selfGUID, ahead);
    if (outcome != TCheckOutcome::Failed && reg)
        WriteBackCatalogEntry(*reg, record);
    return outcome;
}

void ProductPass::EndChecks() {
    m_ahead = false;
    m_prefetch->Cancel();
}

UpdateResult ProductPass::Install(const TAppData& record) {
    return InstallProduct(m_component, record, IsSelf(record));
}

void ProductPass::Cancel() {
    m_prefetch->Cancel();
    m_component.Cancel();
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
