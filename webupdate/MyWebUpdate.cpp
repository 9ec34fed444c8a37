#include "MyWebUpdate.h"

#include "AnsiText.h"
#include "FileVersionInfo.h"
#include "HttpClient.h"
#include "UpdateFiles.h"

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <filesystem>

namespace orveld {

namespace {

// The part from the last "." that follows the last "\", ":" or (the folder
// separator here) "/" goes: "MyApp.xml" gives "MyApp", "App 1.5" gives "App 1".
std::string withoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    const auto sep = name.find_last_of("\\/:");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return name;
    return name.substr(0, dot);
}

// Days since 1899-12-30, the fraction the local time of day.
double catalogNow() {
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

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
    // Until Loaded() the owner is applying its settings: the catalog stays untouched.
    m_catalog.Loading = true;
    SetCheckGUID(std::string()); // a random identity until the owner gives its own
    m_engine = new TSimpleWebUpdateForm();
    m_engine->Component = this;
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
    m_catalog.IndexName = withoutExtension(Value);
}

void TMyWebUpdate::SetTempFile(const std::string& Value) {
    m_catalog.TempFile = withoutExtension(Value);
}

int TMyWebUpdate::CompareVersions(const std::string& A, const std::string& B) {
    return orveld::CompareVersions(A, B);
}

std::string TMyWebUpdate::GetVersionInfoString(const std::string& FileName, const std::string& Name) {
    return orveld::GetVersionInfoString(FileName, Name);
}

QString TMyWebUpdate::FormatSize(std::int64_t Size) const {
    const QLocale locale;
    const auto text = [&](double value, QLatin1String unit) -> QString {
        return locale.toString(value, 'f', 0) + u' ' + unit;
    };
    if (Size > 1073741824)
        return text(static_cast<double>(Size) / 1073741824.0, QLatin1String("GB"));
    if (Size > 1048576)
        return text(static_cast<double>(Size) / 1048576.0, QLatin1String("MB"));
    if (Size > 1024)
        return text(static_cast<double>(Size) / 1024.0, QLatin1String("KB"));
    return text(static_cast<double>(Size), QLatin1String("bytes"));
}

bool TMyWebUpdate::Execute() {
    // A run refused because another one is under way checked nothing: the last
    // run's results and the last check's date stay.
    if (TSimpleWebUpdateForm::IsRunning())
        return false;
    m_engine->AutoRestart = m_autoRestart;
    m_engine->OnWork = [this](QObject*, bool setupDownload, std::int64_t min, std::int64_t max) {
        if (OnExecuteWork)
            OnExecuteWork(this, setupDownload, min, max);
    };
    m_newVersion.clear();
    m_setupFile.clear();
    m_releaseNotes.clear();
    m_setupSize = 0;
    m_cancelled = false;
    m_isPortable = false;

    const auto copyBack = [this] {
        m_cancelled = m_engine->Cancelled;
        m_newVersion = m_engine->NewVersion;
        m_setupFile = m_engine->SetupFile;
        m_setupSize = m_engine->SetupSize;
        m_releaseNotes = m_engine->ReleaseNotes;
        m_isPortable = m_engine->IsPortable;
    };
    bool result = false;
    try {
        const std::string exe = m_otherProgram.value_or(m_catalog.ExeName);
        result =
            m_engine->Run(!exe.empty() && IsInstalledCopy(std::filesystem::path(exe).parent_path().string()));
    } catch (...) {
        copyBack();
        throw;
    }
    copyBack();
    // An error counts as a check too; only a silent abort does not.
    if (!m_cancelled) {
        m_catalog.LastCheck = catalogNow();
        catalog().RefreshCatalogEntry();
    }
    return result;
}

void TMyWebUpdate::Cancel() {
    m_engine->CancelRequested = true; // between two transfers there is no connection to close
    if (m_engine->IdHTTP1 && m_engine->IdHTTP1->Connected())
        m_engine->IdHTTP1->Disconnect();
}

QWidget* TMyWebUpdate::OwnerForm() const {
    auto* owner = qobject_cast<QWidget*>(parent());
    return owner && owner->isWindow() ? owner : nullptr;
}

void TMyWebUpdate::DoExecuteStart() {
    if (OnExecuteStart)
        OnExecuteStart(this);
}

void TMyWebUpdate::DoExecuteEnd() {
    if (OnExecuteEnd)
        OnExecuteEnd(this);
}

bool TMyWebUpdate::DoUpdateNeeded(const std::string& FromVer, const std::string& ToVer,
                                  const std::string& Notes, bool& AllowUpdate, bool& AllowConfirm) {
    if (!OnUpdateNeeded)
        return false;
    OnUpdateNeeded(this, FromVer, ToVer, Notes, AllowUpdate, AllowConfirm);
    return true;
}

bool TMyWebUpdate::DoRestartNeeded(const std::string& FromVer, const std::string& ToVer, bool& AllowRestart) {
    if (!OnRestartNeeded)
        return false;
    OnRestartNeeded(this, FromVer, ToVer, AllowRestart);
    return true;
}

bool TMyWebUpdate::DoErrorOccured(const std::string& Message) {
    if (!OnErrorOccured)
        return false;
    OnErrorOccured(this, Message);
    return true;
}

} // namespace orveld
