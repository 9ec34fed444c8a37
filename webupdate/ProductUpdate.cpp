#include "ProductUpdate.h"

#include "AsciiText.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "MyWebUpdate.h"
#include "SimpleWebUpdate.h"
#include "UserRegistry.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace orveld {

namespace {
Q_LOGGING_CATEGORY(lcProducts, "orveld.products")
}

void BindProduct(TMyWebUpdate& component, const TAppData* record, std::string_view selfGUID) {
    static const TAppData none;
    const TAppData& r = record ? *record : none;
    component.SetTempFile(r.TempFile);
    component.SetIndexName(r.WebIndex);
    component.SetLastCheck(r.LastCheck);
    component.SetUpdatesRoot(r.UpdateURL);
    component.SetSetupParams(r.RunParams);
    component.SetCurrentVersion(r.Version);
    component.SetCheckGUID(r.GUID);
    component.SetPublicKey(r.PublicKey);
    const bool self = record && !selfGUID.empty() && equalsIgnoringAsciiCase(r.GUID, selfGUID);
    component.SetOtherProgram(self ? std::nullopt : std::optional<std::string>(r.ExeName));
    // What one product's server set must not reach the next product's.
    if (auto* http = component.Engine()->IdHTTP1)
        http->ClearCookies();
}

TCheckOutcome CheckProduct(TMyWebUpdate& component, TAppData& record, std::string* why) {
    component.SetCheckMode(cmCheckOnly);
    if (!component.Execute()) {
        record.NewVersion.clear();
        return TCheckOutcome::Failed;
    }
    record.LastCheck = component.LastCheck();
    record.ReleaseNotes = component.ReleaseNotes();
    record.SetupFile = component.SetupFile();
    record.SetupSize = component.SetupSize();
    int order = 0;
    try {
        order = CompareVersions(component.NewVersion(), record.Version);
    } catch (const std::exception& e) {
        qCInfo(lcProducts) << "Cannot compare the versions of" << record.GUID.c_str() << ':' << e.what();
        record.NewVersion.clear();
        return TCheckOutcome::Failed;
    }
    if (order <= 0) {
        record.NewVersion.clear();
        return TCheckOutcome::UpToDate;
    }
    if (component.SetupFile().empty()) {
        // Offered, but nothing could be installed: an install would wait for nothing.
        if (why)
            *why = "the index offers version " + component.NewVersion() + " without a file name";
        record.NewVersion.clear();
        return TCheckOutcome::Failed;
    }
    record.NewVersion = component.NewVersion();
    return TCheckOutcome::UpdateAvailable;
}

bool RecordPortableReplacement(UserRegistry& reg, TMyWebUpdate& component, TAppData& record) {
    const TSimpleWebUpdateForm* engine = component.Engine();
    if (!component.IsPortable() || !component.OtherProgram() || engine->DownloadTarget.empty())
        return false;
    const std::string version = component.NewVersion();
    reg.writeString(CatalogEntryKey(record.GUID), "Version", version);
    record.Version = version;
    record.NewVersion.clear();
    return true;
}

void SleepProcessingEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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
        if (record.StopWaiting || (stop && stop()))
            break;
        // Read before the time-out is looked at: a wait of 0 still reads once.
        const auto version = PollCatalogVersion(reg, record.GUID);
        if (!version)
            break;
        if (*version != record.Version) {
            newVersion = *version;
            break;
        }
        if (timeoutMs >= 0 && waited.elapsed() >= timeoutMs)
            break;
    }
    const bool changed = !newVersion.empty() && newVersion != record.Version;
    if (changed) {
        record.Version = newVersion;
        record.NewVersion.clear();
    }
    return changed;
}

} // namespace orveld
