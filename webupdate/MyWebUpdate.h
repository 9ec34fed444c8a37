#pragma once

// TMyWebUpdate: the update component an application places on its main window to
// update itself from the web. It carries the update settings (where the index
// lives, how to run the setup, how loud to be), runs one update check on request
// (Execute) or once shortly after start-up (StartupCheck), tells what the last
// check found, and keeps the application's entry in the Global Catalog up to date
// so that the update manager console can check and update the application too.
//
// Embedding it
//
//     auto* update = new TMyWebUpdate(mainWindow); // the window owns and deletes it
//     update->SetCheckGUID("{9A4C...}");           // the application's fixed identity
//     update->SetIndexName("MyApp");               // MyApp.xml in UpdatesRoot
//     update->SetUseGlobalCatalog(true);
//     update->SetStartupCheck(true);
//     update->Loaded();                            // once, after the settings
//
// Call order. Construction draws a random CheckGUID and sets every property to
// its default. Until Loaded() the component counts as loading: setters only store
// their value and the catalog is not touched. Loaded(), called once after the
// settings, arms the start-up check (StartupDelay ms later, through the event
// loop), takes a later "LastCheck" from the catalog and writes the catalog entry.
// After Loaded() the catalog setters (CheckGUID, UseGlobalCatalog) act at once.
// A component that never gets Loaded() never writes the catalog and never checks
// by itself.
//
// Threading. GUI thread only; a QApplication must exist. Execute runs the whole
// update in a nested event loop: it returns when the run has ended, but while it
// runs, timers, window events and other handlers of the program keep running and
// may call into the component. A second Execute (of any component of the process)
// while one runs returns false at once. Cancel, called from such a handler (a
// Cancel button, OnExecuteWork), ends the transfer in progress, or keeps the run's
// next transfer from starting when it comes between two. Never delete the
// component (or its owner) directly while Execute is on the stack, for example
// from one of its events or from a window's close handler: use deleteLater(),
// which waits until the run's event loop has been left.
//
// Events are single handlers (std::function), called on the GUI thread with the
// component as Sender; leave one empty for the built-in behaviour. Without
// OnErrorOccured a failed run shows a message box in cmNormal mode and nothing in
// the other modes.
//
// Ending the program. With AutoRestart (the default) a run that has started the
// setup or the replacement script asks the application to quit through its event
// loop; the owner's windows then close as usual. Handle OnRestartNeeded to refuse.
//
// Text is 8-bit (Windows-1252) std::string, as the catalog and the index files
// keep it; convert with AnsiText.h at the window. Dates are days since
// 1899-12-30 local time, the fraction the time of day (0 = never).

#include "GlobalCatalog.h"
#include "ProductUpdate.h"
#include "ProxyDetection.h"
#include "SimpleWebUpdate.h"
#include "UpdateModes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace orveld {

// The maker's downloads folder and home page for its own programs, chosen when
// they are built; both empty unless the deployment names a site. A component
// starts with an empty UpdatesRoot and HomePage: an application sets its own.
std::string DefaultUpdatesRoot();
std::string DefaultHomePage();
// The downloads folder the maker's own programs update from: ORVELD_UPDATES_ROOT
// from the environment, else DefaultUpdatesRoot(). Empty: the programs are
// updated by the system's package manager and do not update themselves.
std::string OwnUpdatesRoot();

using TNotifyEvent = std::function<void(QObject* Sender)>;
// A newer version was found. Clear AllowUpdate to skip it; AllowConfirm decides
// whether the confirmation dialog asks the user first.
using TMyUpdateNotify =
    std::function<void(QObject* Sender, const std::string& FromVer, const std::string& ToVer,
                       const std::string& Notes, bool& AllowUpdate, bool& AllowConfirm)>;
// The new file is downloaded; clear AllowRestart to keep it unused.
using TMyRestartNotify = std::function<void(QObject* Sender, const std::string& FromVer,
                                            const std::string& ToVer, bool& AllowRestart)>;
using TMyErrorNotify = std::function<void(QObject* Sender, const std::string& Message)>;
// A download goes on from `Kept` of its `Total` bytes that an earlier run fetched.
using TMyResumeNotify = std::function<void(QObject* Sender, std::int64_t Kept, std::int64_t Total)>;

class TMyWebUpdate : public QObject, private TWebUpdateHost, public ProductRunner {
    Q_OBJECT

public:
    // The owner is normally the application's main window (a top-level widget):
    // visible runs disable it meanwhile and centre on it.
    explicit TMyWebUpdate(QObject* owner = nullptr);
    // Writes the catalog entry a last time with the running marker 0.
    ~TMyWebUpdate() override;
    TMyWebUpdate(const TMyWebUpdate&) = delete;
    TMyWebUpdate& operator=(const TMyWebUpdate&) = delete;

    // The settings are applied: see "Call order" above. Later calls do nothing.
    void Loaded();

    // One update run now. True when it went through to its end: the setup or
    // script was started, nothing newer exists, the user declined, OnUpdateNeeded
    // vetoed, or the mode was cmCheckOnly. False after an error or a silent abort
    // (then Cancelled), when another run was in progress, and when the server has
    // no index (HTTP 404, taken as "nothing newer"). Every run but a silent abort
    // or a refused one sets LastCheck to now and refreshes the catalog entry.
    bool Execute() override;
    // One run of another product (the update manager's): `request` instead of
    // the component's own settings, the component's events and window as for
    // Execute, the results kept as for Execute. LastCheck and the catalog entry
    // are left alone: they are this application's. `index`: where the index
    // comes from (the HTTP client when empty).
    UpdateResult Execute(const UpdateRequest& request, const IndexSource& index = {}) override;
    // The settings of a run of this application: RunSettings() with this
    // application's index, versions, key and skipped version, and the installed-
    // copy test of the program's folder.
    UpdateRequest Request() const override;
    // The properties every run shares (modes, proxy, sounds, home page, restart)
    // and the application's title; no product.
    UpdateRequest RunSettings() const override;
    // Ends the transfer in progress; between two transfers of a run, the next one
    // does not start. Either way the run ends as a silent abort (Cancelled).
    void Cancel() override;
    HttpClient& Http() override;

    // -1, 0 or 1 as A is older than, equal to or newer than B; throws ConvertError
    // for a version without four numeric parts.
    static int CompareVersions(const std::string& A, const std::string& B);
    // A string of a file's version information ("" when there is none).
    static std::string GetVersionInfoString(const std::string& FileName, const std::string& Name);
    // "0 bytes", "1,024 bytes", "2 KB", "5 MB", "1 GB": rounded, with the user's
    // locale's digit grouping.
    QString FormatSize(std::int64_t Size) const;

    // --- Stored settings -----------------------------------------------------

    // Quit the application after starting the setup or the update script.
    bool AutoRestart() const { return m_settings.AutoRestart; }
    void SetAutoRestart(bool Value) { m_settings.AutoRestart = Value; }
    // Base URL of the index and the download files, ending with "/". Empty (the
    // initial value): every run fails at once with "No update site is set (UpdatesRoot).".
    std::string UpdatesRoot() const { return m_catalog.UpdatesRoot; }
    void SetUpdatesRoot(const std::string& Value) { m_catalog.UpdatesRoot = Value; }
    // The page that the word "announced" of the confirmation links to.
    std::string HomePage() const { return m_settings.HomePage; }
    void SetHomePage(const std::string& Value) { m_settings.HomePage = Value; }
    // Command-line parameters of the downloaded setup, split into arguments.
    std::string SetupParams() const { return m_catalog.SetupParams; }
    void SetSetupParams(const std::string& Value) { m_catalog.SetupParams = Value; }
    // The confirmation accepts by itself after AutoDelay milliseconds.
    bool AutoContinue() const { return m_settings.AutoContinue; }
    void SetAutoContinue(bool Value) { m_settings.AutoContinue = Value; }
    int AutoDelay() const { return m_settings.AutoDelay; }
    void SetAutoDelay(int Value) { m_settings.AutoDelay = Value; }
    // Question, information and error sounds.
    bool UseDialogSounds() const { return m_settings.UseDialogSounds; }
    void SetUseDialogSounds(bool Value) { m_settings.UseDialogSounds = Value; }
    // Keep this application's catalog entry. Set after Loaded(), true writes the
    // entry and false deletes it (when that changes whether this copy owns it).
    bool UseGlobalCatalog() const { return m_catalog.UseGlobalCatalog; }
    void SetUseGlobalCatalog(bool Value);
    TMyProxyMode UseProxy() const { return m_settings.UseProxy; }
    void SetUseProxy(TMyProxyMode Value) { m_settings.UseProxy = Value; }
    // Used with pmManual when the host is not empty and the port not 0.
    std::string ProxyHost() const { return m_settings.ProxyHost; }
    void SetProxyHost(const std::string& Value) { m_settings.ProxyHost = Value; }
    int ProxyPort() const { return m_settings.ProxyPort; }
    void SetProxyPort(int Value) { m_settings.ProxyPort = Value; }
    // Never write or delete catalog entries (the console sets it).
    bool ReadOnlyCatalog() const { return m_catalog.ReadOnlyCatalog; }
    void SetReadOnlyCatalog(bool Value) { m_catalog.ReadOnlyCatalog = Value; }
    // When the confirmation offers "Remember my choice".
    TMyTurnOffMode TurnOffMode() const { return m_settings.TurnOffMode; }
    void SetTurnOffMode(TMyTurnOffMode Value) { m_settings.TurnOffMode = Value; }
    // Which index entry a run may take.
    TMyUpdateMode UpdateMode() const { return m_settings.UpdateMode; }
    void SetUpdateMode(TMyUpdateMode Value) { m_settings.UpdateMode = Value; }
    // Index file name without extension: "MyApp.xml" is kept as "MyApp". Empty
    // uses the application's title.
    std::string IndexName() const { return m_catalog.IndexName; }
    void SetIndexName(const std::string& Value);
    // Only recorded in the catalog, for the console.
    std::string WaitMutex() const { return m_catalog.WaitMutex; }
    void SetWaitMutex(const std::string& Value) { m_catalog.WaitMutex = Value; }
    // The base64 Ed25519 public key the update index must be signed with (see quorvtool keygen), or several
    // separated by commas or blanks while the maker moves to a new key; empty, the default, checks nothing.
    // With keys a run accepts only an index signed with one of them for this application's index name, not
    // expired, whose chosen entry names its file's SHA-256. Recorded as the catalog value "PublicKey" when
    // set, so that the console checks this application's updates with the same keys.
    std::string PublicKey() const { return m_catalog.PublicKey; }
    void SetPublicKey(const std::string& Value) { m_catalog.PublicKey = Value; }
    // The release channel this application follows: "beta" (or another channel
    // name: letters, digits and "-") also reads IndexName + "-beta.xml" and is
    // offered the higher of that and the stable release; "stable" follows the
    // stable releases only; empty, the default, leaves the choice to the user
    // (the catalog's "Channel", set with quorvtool channel or the console).
    // Recorded as "Channel" when the catalog entry is written.
    std::string Channel() const { return m_catalog.Channel; }
    void SetChannel(const std::string& Value) { m_catalog.Channel = Value; }
    // The application's catalog identity, "{8-4-4-4-12}" in upper case. Setting an
    // empty, all-zero or malformed text draws a random GUID; after Loaded() the
    // old entry is deleted (when this copy owns it) and the entry written anew.
    std::string CheckGUID() const { return m_catalog.CheckGUID; }
    void SetCheckGUID(const std::string& Value);
    // How visible a run is:
    //   cmNormal     progress window (the owner is disabled meanwhile), the
    //                confirmation, "no new version" waiting for OK, error box
    //   cmSilent     no window while checking; the confirmation; the progress
    //                window while downloading
    //   cmVerySilent nothing shown; the confirmation only when OnUpdateNeeded
    //                sets AllowConfirm
    //   cmCheckOnly  nothing shown, nothing downloaded: the results only
    // Errors go to OnErrorOccured in every mode.
    // The program the runs update when it is not this one; nullopt (the default)
    // for this program. The update manager names each product's executable: the
    // installed-copy test then looks at that program's folder, a portable update
    // replaces that file in place and nothing is started; an empty name (not
    // known) allows setup entries only.
    std::optional<std::string> OtherProgram() const { return m_otherProgram; }
    void SetOtherProgram(const std::optional<std::string>& Value) { m_otherProgram = Value; }
    TMyCheckMode CheckMode() const { return m_settings.CheckMode; }
    void SetCheckMode(TMyCheckMode Value) { m_settings.CheckMode = Value; }
    // Run once by itself StartupDelay ms after Loaded().
    bool StartupCheck() const { return m_startupCheck; }
    void SetStartupCheck(bool Value);
    int StartupDelay() const { return m_startupDelay; }
    void SetStartupDelay(int Value) { m_startupDelay = Value; }

    // --- Not stored ----------------------------------------------------------

    // Base of the temporary download name (its first five characters are used);
    // the extension is dropped. Empty uses "_webupd$".
    std::string TempFile() const { return m_catalog.TempFile; }
    void SetTempFile(const std::string& Value);
    // The runs built from RunSettings() run by themselves (a pass over the
    // catalog, an unattended install) rather than for a user who asked about
    // one product: a staged release this machine is not in yet is held back
    // instead of shown as staged. The component's own start-up and quiet
    // (cmSilent, cmVerySilent) checks count as automatic whatever this says.
    bool Automatic() const { return m_settings.Automatic; }
    void SetAutomatic(bool Value) { m_settings.Automatic = Value; }
    // The version to compare with; empty reads the executable's "FileVersion".
    std::string CurrentVersion() const { return m_currentVersion; }
    void SetCurrentVersion(const std::string& Value) { m_currentVersion = Value; }
    // When the last completed check ran; the later of this and the catalog's wins.
    double LastCheck() const { return m_catalog.LastCheck; }
    void SetLastCheck(double Value) { m_catalog.LastCheck = Value; }
    // The user's "Remember my choice" answer of the last confirmation; also ticks
    // the box beforehand next time.
    bool RememberChoice() const { return m_settings.RememberChoice; }
    void SetRememberChoice(bool Value) { m_settings.RememberChoice = Value; }
    // Whether the last run offered that box.
    bool RememberOffered() const { return m_result.RememberOffered; }

    // What the last Execute found.
    const UpdateResult& Result() const { return m_result; }
    const std::string& NewVersion() const { return m_result.NewVersion; }
    const std::string& SetupFile() const { return m_result.SetupFile; } // relative to UpdatesRoot
    std::int32_t SetupSize() const { return m_result.SetupSize; }
    const std::string& ReleaseNotes() const { return m_result.ReleaseNotes; } // markup
    bool IsPortable() const { return m_result.IsPortable; }
    // The last run ended in a silent abort (nothing was reported).
    bool Cancelled() const { return m_result.Cancelled(); }

    // --- Events --------------------------------------------------------------

    // At the start and the end of every run that was not refused as concurrent.
    TNotifyEvent OnExecuteStart;
    TNotifyEvent OnExecuteEnd;
    // A newer version was found, before asking (not in cmCheckOnly).
    TMyUpdateNotify OnUpdateNeeded;
    // After a complete download, before the setup or script is started.
    TMyRestartNotify OnRestartNeeded;
    // A run failed; replaces the built-in error message.
    TMyErrorNotify OnErrorOccured;
    // Transfer progress: begin (0, total), progress (received, total), end (0, 0);
    // SetupDownload false for the index, true for the new file.
    TSimpleWebUpdateInfo OnExecuteWork;
    // The new file's download resumes a cut-off one; OnExecuteWork goes on from there.
    TMyResumeNotify OnExecuteResume;

    // The engine window (its progress controls, for tests and screenshots).
    TSimpleWebUpdateForm* Engine() const { return m_engine; }

private:
    // The engine's side.
    QWidget* OwnerForm() const override;
    UpdateRunEvents RunEvents() override;

    CatalogClient& catalog();

    // Backs UpdatesRoot, SetupParams, IndexName, TempFile, WaitMutex, CheckGUID,
    // UseGlobalCatalog, ReadOnlyCatalog and LastCheck, as the catalog reads them.
    CatalogSettings m_catalog;
    CatalogClient m_catalogClient{m_catalog};

    // The settings every run shares (no product: the catalog's settings and
    // the two below name it).
    UpdateRequest m_settings;
    bool m_startupCheck = false;
    int m_startupDelay = 1000;

    std::string m_currentVersion;
    std::optional<std::string> m_otherProgram;

    UpdateResult m_result;

    TSimpleWebUpdateForm* m_engine = nullptr;
};

} // namespace orveld
