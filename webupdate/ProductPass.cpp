/*
 * Runs the check and install steps for a set of products against one ProductRunner. BeginChecks
 * starts fetching every product's index, plus its channel's index, all at once. Check hands those
 * fetched indexes to CheckProduct while prefetching is on, and EndChecks cancels whatever is left,
 * so checks belong between those two calls. Install takes the product's lock, checks again when
 * the catalog changed meanwhile, runs the setup with the lock inherited, and turns the runner's
 * result and the catalog's later version into an InstallOutcome, which InstallOutcomeText renders.
 */
#include "ProductPass.h"

#include "Channel.h"
#include "UpdateFiles.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "IndexPrefetch.h"
#include "SafeDownload.h"

#include <QScopeGuard>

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
    // The proxy is built once from the runner's settings and shared by every index request.
    const ProxyParams proxy = ApplyProxy(settings.UseProxy, settings.ProxyHost, settings.ProxyPort);
    for (const TAppData* record : products) {
        UpdateRequest request = RequestForProduct(m_runner, *record, cmCheckOnly, m_selfGUID);
        indexes.push_back({IndexUrl(request), proxy});
        // A product on a channel reads its channel's index too.
        if (const auto channel = NormalizeChannel(record->Channel); channel && !channel->empty()) {
            // The channel index name is derived from the product's base index name, so a product
            // on a channel contributes two URLs.
            request.IndexName = ChannelIndexName(IndexBaseName(request.IndexName, request.Title), *channel);
            indexes.push_back({IndexUrl(request), proxy});
        }
    }
    m_prefetch->SetReadTimeout(m_runner.Http().ReadTimeout());
    m_prefetch->Start(indexes);
    // From here on Check consults the prefetch; EndChecks turns it off again.
    m_ahead = true;
}

TCheckOutcome ProductPass::Check(TAppData& record, UserRegistry* reg, std::string* error) {
    IndexSource ahead;
    if (m_ahead)
        ahead = [this](const std::string& url) { return m_prefetch->Take(url); };
    const TCheckOutcome outcome = CheckProduct(m_runner, record, error, m_selfGUID, ahead);
    // A failed check leaves the catalog untouched; any other outcome writes the record back when a
    // registry is given.
    if (outcome != TCheckOutcome::Failed && reg)
        WriteBackCatalogEntry(*reg, record);
    return outcome;
}

void ProductPass::EndChecks() {
    m_ahead = false;
    m_prefetch->Cancel();
}

namespace {

// Version is always the record's current version; offered is the version the outcome refers to.
InstallOutcome outcome(InstallOutcome::Kind kind, const TAppData& record, const std::string& offered,
                       std::string error = {}) {
    return {kind, offered, record.Version, std::move(error)};
}

// What the setup registered, against what it was offered for.
InstallOutcome::Kind registered(const std::string& version, const std::string& offered) {
    // Example: registered 2.0 against offered 2.1 is RegisteredLower, while 2.1 or 2.2 is
    // Installed; versions that make CompareVersions throw give RegisteredUncomparable.
    try {
        return CompareVersions(version, offered) < 0 ? InstallOutcome::RegisteredLower
                                                     : InstallOutcome::Installed;
    } catch (const std::exception&) {
        return InstallOutcome::RegisteredUncomparable;
    }
}

} // namespace

InstallOutcome ProductPass::Install(TAppData& record, const InstallWait& wait) {
    try {
        return install(record, wait);
    } catch (const std::exception& e) {
        // A store that cannot be read or written: this product failed, the pass goes on.
        return outcome(InstallOutcome::Failed, record, record.NewVersion, e.what());
    }
}

InstallOutcome ProductPass::install(TAppData& record, const InstallWait& wait) {
    // Captured before the re-check below, which can replace record.NewVersion.
    const std::string offered = record.NewVersion;
    std::unique_ptr<ProductLock> lock;
    try {
        // A throwing lock attempt is a failure, while a null lock means another holder and is
        // reported as Busy.
        lock = ProductLock::TryLock(record.GUID);
    } catch (const std::exception& e) {
        return outcome(InstallOutcome::Failed, record, offered, e.what());
    }
    if (!lock)
        return outcome(InstallOutcome::Busy, record, offered);

    if (wait.Store) {
        // Another run may have installed it between our check and our lock.
        const auto now = PollCatalogVersion(*wait.Store, record.GUID);
        if (!now)
            return outcome(InstallOutcome::Failed, record, offered, "its catalog entry is gone");
        // When the catalog shows a different version, the record is updated and checked again;
        // only UpdateAvailable goes on to the install.
        if (*now != record.Version) {
            record.Version = *now;
            std::string error;
            const TCheckOutcome again = Check(record, wait.Store, &error);
            if (again == TCheckOutcome::Failed)
                return outcome(InstallOutcome::Failed, record, offered, error);
            if (again != TCheckOutcome::UpdateAvailable)
                return outcome(InstallOutcome::UpToDate, record, offered);
        }
    }

    // A setup that copies the store must find every change of ours in the file.
    if (wait.Store)
        wait.Store->checkpoint();
    UpdateResult result;
    {
        // The setup, and whatever it starts, hold the lock until they end.
        lock->SetInherited(true);
        // The guard clears inheritance when the block ends, even if InstallProduct throws, so
        // later child processes do not get the lock.
        const auto restore = qScopeGuard([&] { lock->SetInherited(false); });
        result = InstallProduct(m_runner, record, IsSelf(record));
    }
    switch (result.Outcome) {
    case UpdateOutcome::Cancelled:
        return outcome(InstallOutcome::Cancelled, record, record.NewVersion);
    case UpdateOutcome::Busy:
        return outcome(InstallOutcome::Busy, record, record.NewVersion);
    // Version carries the runner's new offer; InstallOutcomeText treats an empty one as no longer
    // offered.
    case UpdateOutcome::OfferChanged: {
        InstallOutcome changed = outcome(InstallOutcome::OfferChanged, record, record.NewVersion);
        changed.Version = result.NewVersion;
        return changed;
    }
    case UpdateOutcome::Failed:
        return outcome(InstallOutcome::Failed, record, record.NewVersion, result.Error);
    case UpdateOutcome::None:
        // The offer is no longer newer than what is installed.
        return outcome(InstallOutcome::UpToDate, record, record.NewVersion);
    case UpdateOutcome::Update:
        break;
    }
    const std::string installing = record.NewVersion;
    // A portable replacement recorded in the store is reported as Replaced, without waiting for a
    // registration.
    if (wait.Store && RecordPortableReplacement(*wait.Store, result, record))
        return outcome(InstallOutcome::Replaced, record, installing);
    // For the own product and the console only the setup's start is reported; no registration is
    // awaited.
    if (IsSelf(record) || IsConsole(record))
        return outcome(InstallOutcome::SetupStarted, record, installing);
    if (!wait.Store)
        return outcome(InstallOutcome::NotRegistered, record, installing);
    if (wait.Waiting)
        wait.Waiting();
    // Waits for the catalog to show a new version. A false return gives NotRegistered; otherwise
    // record.Version, as it stands after the wait, is compared with the version being installed.
    if (!WaitForNewVersion(*wait.Store, record, wait.Stop, wait.TimeoutMs))
        return outcome(InstallOutcome::NotRegistered, record, installing);
    return outcome(registered(record.Version, installing), record, installing);
}

std::string InstallOutcomeText(const InstallOutcome& o, std::string_view title) {
    // Busy is answered by AlreadyBeingUpdatedText alone, not by the title-prefixed form built
    // below.
    if (o.Result == InstallOutcome::Busy)
        return AlreadyBeingUpdatedText(title);
    const std::string what = [&]() -> std::string {
        switch (o.Result) {
        case InstallOutcome::Installed:
            return "installed " + o.Version;
        case InstallOutcome::Replaced:
            return "installed " + o.Version + " (program replaced)";
        case InstallOutcome::SetupStarted:
            return "setup started";
        case InstallOutcome::UpToDate:
            return "up to date: " + o.Version + " was installed meanwhile";
        case InstallOutcome::Cancelled:
            return "the download or the setup's start was aborted";
        case InstallOutcome::RegisteredLower:
            return "the setup registered " + o.Version + ", not the offered " + o.Offered;
        case InstallOutcome::RegisteredUncomparable:
            return "the setup registered " + o.Version + ", which cannot be compared with the offered " +
                   o.Offered;
        case InstallOutcome::NotRegistered:
            return "the setup did not register a new version";
        case InstallOutcome::OfferChanged:
            return o.Version.empty() ? "the update site no longer offers " + o.Offered + "; check again"
                                     : "the update site now offers " + o.Version + "; check again";
        case InstallOutcome::Busy:
        case InstallOutcome::Failed:
            break;
        }
        // Busy and Failed fall through to here. For example, Failed with error "disk full" and
        // title "Editor" gives "Editor: install failed: disk full".
        return "install failed" + (o.Error.empty() ? std::string() : ": " + o.Error);
    }();
    return std::string(title) + ": " + what;
}

void ProductPass::Cancel() {
    // Stops the outstanding index fetches as well as the runner's current work.
    m_prefetch->Cancel();
    m_runner.Cancel();
}

bool ProductPass::IsSelf(const TAppData& record) const {
    // An empty own GUID matches no product.
    return !m_selfGUID.empty() && SameGUID(record.GUID, m_selfGUID);
}

bool ProductPass::IsConsole(const TAppData& record) {
    return SameGUID(record.GUID, QuorvmanGUID);
}

void ProductPass::ConsoleLast(std::vector<TAppData*>& products) {
    // stable_partition keeps the order within each group: [A, console, B] becomes [A, B, console].
    std::stable_partition(products.begin(), products.end(), [](const TAppData* p) { return !IsConsole(*p); });
}

} // namespace orveld
