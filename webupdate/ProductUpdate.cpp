#include "ProductUpdate.h"

#include "AsciiText.h"
#include "DateTime.h"
#include "EventWait.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "MyWebUpdate.h"
#include "UpdateFiles.h"
#include "UserRegistry.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace orveld {

namespace {
Q_LOGGING_CATEGORY(lcProducts, "orveld.products")
}

UpdateRequest RequestForProduct(const TMyWebUpdate& component, const TAppData& record, TMyCheckMode mode,
                                std::string_view selfGUID) {
    UpdateRequest r = component.Request();
    r.UpdatesRoot = record.UpdateURL;
    r.IndexName = WithoutExtension(record.WebIndex);
    r.TempFile = WithoutExtension(record.TempFile);
    r.SetupParams = record.RunParams;
    r.CurrentVersion = record.Version;
    r.PublicKey = record.PublicKey;
    r.CheckMode = mode;
    // The pass decides about a skipped version itself; an install the user asks for is never passed over.
    r.SkipVersion.clear();
    const bool self = !selfGUID.empty() && SameGUID(record.GUID, selfGUID);
    r.TargetProgram = self ? std::nullopt : std::optional<std::string>(record.ExeName);
    const std::string folder = ProgramFolder(r.TargetProgram);
    r.Installed = !folder.empty() && IsInstalledCopy(folder);
    return r;
}

namespace {

// What one product's server set must not reach the next product's.
void forgetCookies(TMyWebUpdate& component) {
    if (auto* http = component.Engine()->IdHTTP1)
        http->ClearCookies();
}

} // namespace

TCheckOutcome CheckProduct(TMyWebUpdate& component, TAppData& record, std::string* error,
                           std::string_view selfGUID, const IndexSource& index) {
    forgetCookies(component);
    record.Skipped = false;
    const UpdateResult result =
        component.Execute(RequestForProduct(component, record, cmCheckOnly, selfGUID), index);
    const auto failed = [&](const std::string& why) {
        record.NewVersion.clear();
        if (error)
            *error = why;
        return TCheckOutcome::Failed;
    };
    if (!result.Completed())
        return failed(!result.Error.empty() ? result.Error
                      : result.Cancelled()  ? "the check was aborted"
                                            : "the index offers no version that can be compared");
    record.LastCheck = DateTimeNow();
    record.ReleaseNotes = result.ReleaseNotes;
    record.SetupFile = result.SetupFile;
    record.SetupSize = result.SetupSize;
    // The run compares with the program's own version when the catalog has none;
    // the console compares with the catalog's only. An index without a usable
    // entry has no version to compare.
    if (result.NewVersion.empty() || record.Version.empty())
        return failed("the index offers no version that can be compared");
    if (result.Outcome != UpdateOutcome::Update) {
        record.NewVersion.clear();
        return TCheckOutcome::UpToDate;
    }
    if (!record.SkipVersion.empty() && result.NewVersion == record.SkipVersion) {
        record.NewVersion.clear();
        record.Skipped = true;
        return TCheckOutcome::Skipped;
    }
    record.NewVersion = result.NewVersion;
    return TCheckOutcome::UpdateAvailable;
}

UpdateResult InstallProduct(TMyWebUpdate& component, const TAppData& record, bool self) {
    forgetCookies(component);
    UpdateRequest request = RequestForProduct(component, record, cmVerySilent, self ? record.GUID : "");
    request.AutoRestart = self;
    return component.Execute(request);
}

bool WaitForNewVersion(UserRegistry& reg, TAppData& record, const std::function<bool()>& stop,
                       int timeoutMs) {
    try {
        if (!reg.keyExists(CatalogEntryKey(record.GUID)))
            return false;
    } catch (const std::exception& e) {
        qCWarning(lcProducts) << "Cannot open the catalog entry" << record.GUID.c_str() << ':' << e.what();
        return false;
    }
    record.StopWaiting = false;
    QElapsedTimer waited;
    waited.start();
    std::string newVersion;
    for (;;) {
        SleepProcessingEvents(50);
        if (record.StopWaiting || (stop && stop()) || (timeoutMs >= 0 && waited.elapsed() >= timeoutMs))
            break;
        const auto version = PollCatalogVersion(reg, record.GUID);
        if (!version)
            break;
        if (*version != record.Version) {
            newVersion = *version;
            break;
        }
    }
    const bool changed = !newVersion.empty() && newVersion != record.Version;
    if (changed) {
        record.Version = newVersion;
        record.NewVersion.clear();
    }
    return changed;
}

} // namespace orveld
