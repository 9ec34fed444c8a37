#include "MyWebUpdate.h"

#include "AnsiText.h"
#include "Channel.h"
#include "CoreLogToQt.h"
#include "DateTime.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "UpdateFiles.h"
#include "UpdateSite.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>

namespace orveld {

std::string DefaultUpdatesRoot() {
    return ORVELD_DEFAULT_UPDATES_ROOT;
}

std::string DefaultHomePage() {
    return ORVELD_DEFAULT_HOME_PAGE;
}

std::string OwnUpdatesRoot() {
    const QByteArray root = qgetenv("ORVELD_UPDATES_ROOT"); // a deployment's own downloads folder
    return root.isEmpty() ? DefaultUpdatesRoot() : root.toStdString();
}

TMyWebUpdate::TMyWebUpdate(QObject* owner) : QObject(owner), m_catalog(SettingsForThisProcess()) {
    RouteCoreLogToQt(); // what the catalog keeps from the user goes to the application's log
    // Until Loaded() the owner is applying its settings: the catalog stays untouched.
    m_catalog.Loading = true;
    SetCheckGUID(std::string()); // a random identity until the owner gives its own
    m_engine = new TSimpleWebUpdateForm();
    m_engine->Component = this;
    m_engine->OnWork = [this](QObject*, bool setupDownload, std::int64_t min, std::int64_t max) {
        if (OnExecuteWork)
            OnExecuteWork(this, setupDownload, min, max);
    };
}

TMyWebUpdate::~TMyWebUpdate() {
    m_catalog.Destroying = true;
    catalog().RefreshCatalogEntry();
    delete m_engine;
}

CatalogClient& TMyWebUpdate::catalog() {
    // The title can change after construction; the entry carries the current one.
    m_catalog.Title = toAnsi(QGuiApplication::applicationDisplayName());
    return m_catalogClient;
}

void TMyWebUpdate::Loaded() {
    if (!m_catalog.Loading)
        return;
    m_catalog.Loading = false;
    m_engine->Timer1->setInterval(m_startupDelay);
    if (m_startupCheck)
        m_engine->Timer1->start();
    else
        m_engine->Timer1->stop();
    catalog().LoadLastCheck();
    catalog().RefreshCatalogEntry();
}

void TMyWebUpdate::SetUseGlobalCatalog(bool Value) {
    catalog().SetUseGlobalCatalog(Value);
}

void TMyWebUpdate::SetCheckGUID(const std::string& Value) {
    catalog().SetCheckGUID(Value);
}

void TMyWebUpdate::SetStartupCheck(bool Value) {
    m_startupCheck = Value;
    // While loading, Loaded() arms the timer with StartupDelay.
    if (m_catalog.Loading)
        return;
    m_engine->Timer1->stop();
    if (Value)
        m_engine->Timer1->start();
}

void TMyWebUpdate::SetIndexName(const std::string& Value) {
    m_catalog.IndexName = WithoutExtension(Value);
}

void TMyWebUpdate::SetTempFile(const std::string& Value) {
    m_catalog.TempFile = WithoutExtension(Value);
}

int TMyWebUpdate::CompareVersions(const std::string& A, const std::string& B) {
    return orveld::CompareVersions(A, B);
}

std::string TMyWebUpdate::GetVersionInfoString(const std::string& FileName, const std::string& Name) {
    return orveld::GetVersionInfoString(FileName, Name);
}

QString TMyWebUpdate::FormatSize(std::int64_t Size) const {
    return FormatSizeText(Size);
}

UpdateRequest TMyWebUpdate::RunSettings() const {
    UpdateRequest r = m_settings;
    r.Title = toAnsi(QGuiApplication::applicationDisplayName());
    return r;
}

UpdateRequest TMyWebUpdate::Request() const {
    UpdateRequest r = RunSettings();
    r.UpdatesRoot = m_catalog.UpdatesRoot;
    r.IndexName = m_catalog.IndexName;
    r.TempFile = m_catalog.TempFile;
    r.CurrentVersion = m_currentVersion;
    r.SetupParams = m_catalog.SetupParams;
    r.PublicKey = m_catalog.PublicKey;
    r.GUID = m_catalog.CheckGUID;
    // Only the quiet start-up checks pass a skipped version over; nobody else asks.
    if (m_settings.CheckMode == cmSilent || m_settings.CheckMode == cmVerySilent)
        r.SkipVersion = m_catalogClient.SkipVersion();
    const std::string channel = m_catalog.Channel.empty() ? m_catalogClient.Channel() : m_catalog.Channel;
    r.Channel = NormalizeChannel(channel).value_or(channel); // the run refuses what is no channel
    // Nobody asked for the start-up check or a quiet one: a staged release
    // waits until this machine's turn.
    r.Automatic = r.Automatic || m_engine->InStartupRun || m_settings.CheckMode == cmSilent ||
                  m_settings.CheckMode == cmVerySilent;
    r.TargetProgram = m_otherProgram;
    const std::string folder = ProgramFolder(m_otherProgram);
    r.Installed = !folder.empty() && IsInstalledCopy(folder);
    return r;
}

bool TMyWebUpdate::Execute() {
    // A run refused because another one is under way checked nothing: the last
    // run's results and the last check's date stay.
    if (TSimpleWebUpdateForm::IsRunning())
        return false;
    Execute(Request());
    // An error counts as a check too; only a silent abort does not.
    if (!m_result.Cancelled()) {
        m_catalog.LastCheck = DateTimeNow();
        catalog().RefreshCatalogEntry();
    }
    return m_result.Completed();
}

UpdateResult TMyWebUpdate::Execute(const UpdateRequest& request, const IndexSource& index) {
    if (TSimpleWebUpdateForm::IsRunning()) {
        UpdateResult refused;
        refused.Outcome = UpdateOutcome::Busy;
        return refused;
    }
    m_engine->AutoRestart = request.AutoRestart;
    m_result = UpdateResult();
    m_result = m_engine->Run(request, index);
    // The answer of a confirmation ticks the box beforehand next time.
    if (m_result.Confirmed)
        m_settings.RememberChoice = m_result.RememberChoice;
    return m_result;
}

void TMyWebUpdate::Cancel() {
    m_engine->Cancel();
}

HttpClient& TMyWebUpdate::Http() {
    return *m_engine->IdHTTP1;
}

QWidget* TMyWebUpdate::OwnerForm() const {
    auto* owner = qobject_cast<QWidget*>(parent());
    return owner && owner->isWindow() ? owner : nullptr;
}

UpdateRunEvents TMyWebUpdate::RunEvents() {
    // The handlers are looked up when the run fires them: an application may
    // set them while a run is under way.
    UpdateRunEvents events;
    events.ExecuteStart = [this] {
        if (OnExecuteStart)
            OnExecuteStart(this);
    };
    events.ExecuteEnd = [this] {
        if (OnExecuteEnd)
            OnExecuteEnd(this);
    };
    events.UpdateNeeded = [this](const std::string& from, const std::string& to, const std::string& notes,
                                 bool& allowUpdate, bool& allowConfirm) {
        if (OnUpdateNeeded)
            OnUpdateNeeded(this, from, to, notes, allowUpdate, allowConfirm);
    };
    events.RestartNeeded = [this](const std::string& from, const std::string& to, bool& allowRestart) {
        if (OnRestartNeeded)
            OnRestartNeeded(this, from, to, allowRestart);
    };
    // Without a handler the engine shows the error itself.
    events.ErrorOccured = [this](const std::string& message) {
        if (!OnErrorOccured)
            return false;
        OnErrorOccured(this, message);
        return true;
    };
    events.Resuming = [this](std::int64_t kept, std::int64_t total) {
        if (OnExecuteResume)
            OnExecuteResume(this, kept, total);
    };
    events.FormatSize = [this](std::int64_t size) { return FormatSize(size); };
    return events;
}

} // namespace orveld
