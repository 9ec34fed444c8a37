#include "ProductUpdate.h"

#include "AsciiText.h"
#include "DateTime.h"
#include "EventWait.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "UpdateFiles.h"
#include "UserRegistry.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>

namespace orveld {

namespace {

Q_LOGGING_CATEGORY(lcProducts, "orveld.products")

} // namespace

QuietRunner::QuietRunner()
    : m_http(std::make_unique<HttpClient>()), m_prompt(std::make_unique<SilentPrompt>()) {}

QuietRunner::~QuietRunner() = default;

UpdateResult QuietRunner::Execute(const UpdateRequest& request, const IndexSource& index) {
    UpdateRunEvents events;
    // The result carries the error; nothing else would show it.
    events.ErrorOccured = [](const std::string&) { return true; };
    events.Work = [this](bool setupDownload, std::int64_t min, std::int64_t max) {
        if (OnWork)
            OnWork(setupDownload, min, max);
    };
    events.Resuming = [this](std::int64_t kept, std::int64_t total) {
        if (OnResuming)
            OnResuming(kept, total);
    };
    events.OpenDocument = [](const QString& fileName) {
        return QProcess::startDetached(QStringLiteral("xdg-open"), {fileName});
    };
    UpdateRun run(*m_http, *m_prompt, std::move(events));
    m_run = &run;
    UpdateResult result = run.Execute(request, index);
    m_run = nullptr;
    return result;
}

void QuietRunner::Cancel() {
    if (m_run)
        m_run->Cancel();
}

UpdateRequest RequestForProduct(const ProductRunner& runner, const TAppData& record, TMyCheckMode mode,
                                std::string_view selfGUID) {
    UpdateRequest r = runner.RunSettings();
    r.UpdatesRoot = record.UpdateURL;
    r.IndexName = record.WebIndex;
    r.TempFile = WithoutExtension(record.TempFile);
    r.SetupParams = record.RunParams;
    r.CurrentVersion = record.Version;
    r.PublicKey = record.PublicKey;
    r.GUID = record.GUID;
    r.Channel = record.Channel;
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

bool newer(const std::string& offered, const std::string& installed) {
    try {
        return CompareVersions(installed, offered) < 0;
    } catch (const std::exception& e) {
        qCInfo(lcProducts) << "Cannot compare" << installed.c_str() << "with" << offered.c_str() << ':'
                           << e.what();
        return false;
    }
}

// What one product's server set must not reach the next product's.
void forgetCookies(ProductRunner& runner) {
    runner.Http().ClearCookies();
}

} // namespace

TCheckOutcome CheckProduct(ProductRunner& runner, TAppData& record, std::string* error,
                           std::string_view selfGUID, const IndexSource& index) {
    forgetCookies(runner);
    record.Skipped = false;
    record.Rollout = {};
    const UpdateRequest request = RequestForProduct(runner, record, cmCheckOnly, selfGUID);
    const UpdateResult result = runner.Execute(request, index);
    const auto failed = [&](const std::string& why) {
        record.NewVersion.clear();
        if (error)
            *error = why;
        return TCheckOutcome::Failed;
    };
    if (!result.Completed())
        return failed(!result.Error.empty() ? result.Error
                      : result.Cancelled()  ? "the check was aborted"
                      : !result.IndexFound  ? "no index at " + IndexUrl(request) + " (HTTP 404)"
                                            : "the index offers no version that can be compared");
    record.LastCheck = DateTimeNow();
    record.ReleaseNotes = result.ReleaseNotes;
    record.SetupFile = result.SetupFile;
    record.SetupSize = result.SetupSize;
    record.PatchSize = result.PatchSize;
    record.Rollout = result.Rollout;
    // Every newer release is held back or halted for this machine: nothing to
    // install, and the record says why.
    if (result.NewVersion.empty() && (result.Rollout.HeldBack || result.Rollout.Halted)) {
        record.NewVersion.clear();
        return TCheckOutcome::UpToDate;
    }
    // The run compares with the program's own version when the catalog has none;
    // the console compares with the catalog's only. An index without a usable
    // entry has no version to compare.
    if (result.NewVersion.empty() || record.Version.empty())
        return failed("the index offers no version that can be compared");
    if (result.SetupFile.empty() && newer(result.NewVersion, record.Version)) {
        // Offered, but nothing could be installed: an install would wait for nothing.
        return failed("the index offers version " + result.NewVersion + " without a file name");
    }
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

bool RecordPortableReplacement(UserRegistry& reg, const UpdateResult& result, TAppData& record) {
    // Replaced in place: a portable download of an update, and no script left to do it later.
    if (result.Outcome != UpdateOutcome::Update || !result.IsPortable || result.DownloadTarget.empty() ||
        !result.ScriptFile.empty())
        return false;
    reg.writeString(CatalogEntryKey(record.GUID), "Version", result.NewVersion);
    record.Version = result.NewVersion;
    record.NewVersion.clear();
    return true;
}

UpdateResult InstallProduct(ProductRunner& runner, const TAppData& record, bool self) {
    forgetCookies(runner);
    UpdateRequest request = RequestForProduct(runner, record, cmVerySilent, self ? record.GUID : "");
    request.AutoRestart = self;
    request.ExpectedVersion = record.NewVersion;
    request.ExpectedFile = record.SetupFile;
    return runner.Execute(request);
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
    // A setup may copy the store, change the copy and move it into the store's
    // place: it must find every change of ours in the file, and none waiting in
    // the "-wal" that its file would take over.
    if (!reg.isReplaced() && !reg.checkpoint())
        qCWarning(lcProducts) << "The store" << reg.path().c_str() << "is in use: changes stay in its -wal";
    for (;;) {
        SleepProcessingEvents(50);
        if (record.StopWaiting || (stop && stop()))
            break;
        if (reg.isReplaced()) {
            try {
                reg.reopen();
            } catch (const std::exception& e) {
                qCWarning(lcProducts)
                    << "Cannot open the replaced store" << reg.path().c_str() << ':' << e.what();
                break;
            }
        }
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
