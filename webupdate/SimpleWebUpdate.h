#pragma once

// TSimpleWebUpdateForm: the update engine. A small progress window together with
// Run, which performs one whole update run for the component that owns it: fetch
// the product's update index over HTTP, pick the setup or the portable entry,
// compare versions, ask the user, download the new file into the per-user
// download folder, then start the setup or replace the running executable through
// a small script, and finally ask the application to quit.
//
// Owner. The engine reads its settings from, and fires its events through, the
// component that owns it: an object implementing TWebUpdateHost (TMyWebUpdate
// does). `Component` must be set right after creation; Run does nothing without it.
//
// Threading. GUI thread only. The transfers are "synchronous" but run a nested
// event loop, so the window (its Cancel button) and the rest of the program keep
// working while Run is on the stack, and may re-enter it: one run at a time per
// process, a second Run returns False at once.
//
// Failures. Run never throws. A silent abort (incomplete transfer, cancelled
// transfer, refused restart, a setup or script that could not be started) sets
// Cancelled and reports nothing; every other failure goes to the component's
// OnErrorOccured, or in normal mode without a handler into a message box.
//
// Text handed to and from the component is 8-bit (Windows-1252) std::string, as
// the catalog and the index keep it.

#include "ProxyDetection.h"
#include "UpdateModes.h"

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace orveld {

class HttpClient;

// What the engine needs from the component that owns it. Getters are read at each
// run; events are fired with the component as Sender and report whether the
// component has a handler for them (the engine behaves differently without one).
class TWebUpdateHost {
public:
    virtual ~TWebUpdateHost() = default;

    virtual std::string UpdatesRoot() const = 0;
    virtual std::string IndexName() const = 0;
    virtual std::string TempFile() const = 0;
    virtual std::string CurrentVersion() const = 0;
    virtual std::string SetupParams() const = 0;
    virtual std::string HomePage() const = 0;
    // The base64 Ed25519 key the index must be signed with; empty: indexes are
    // not checked (an entry's sha256 still binds its download).
    virtual std::string PublicKey() const { return {}; }
    virtual TMyCheckMode CheckMode() const = 0;
    virtual TMyUpdateMode UpdateMode() const = 0;
    virtual TMyTurnOffMode TurnOffMode() const = 0;
    virtual bool AutoContinue() const = 0;
    virtual int AutoDelay() const = 0;
    virtual bool UseDialogSounds() const = 0;
    virtual TMyProxyMode UseProxy() const = 0;
    virtual std::string ProxyHost() const = 0;
    virtual int ProxyPort() const = 0;
    virtual bool RememberChoice() const = 0;
    virtual void SetRememberChoice(bool Value) = 0;
    virtual void SetRememberOffered(bool Value) = 0;
    // The size text of the confirmation ("1,024 KB").
    virtual QString FormatSize(std::int64_t Size) const = 0;
    // The window that owns the component, or nullptr when its owner is none.
    virtual QWidget* OwnerForm() const = 0;
    // One run as the component does it (Timer1 calls this).
    virtual bool Execute() = 0;

    virtual void DoExecuteStart() = 0;
    virtual void DoExecuteEnd() = 0;
    // False when no OnUpdateNeeded handler is assigned (the flags are then untouched).
    virtual bool DoUpdateNeeded(const std::string& FromVer, const std::string& ToVer,
                                const std::string& Notes, bool& AllowUpdate, bool& AllowConfirm) = 0;
    // False when no OnRestartNeeded handler is assigned.
    virtual bool DoRestartNeeded(const std::string& FromVer, const std::string& ToVer,
                                 bool& AllowRestart) = 0;
    // The program a run updates when it is not this one (the update manager
    // updates other products); nullopt for this program. A named program is never
    // started by the run: a portable update replaces it in place (one rename), and
    // an empty name (not known) allows the setup entry only.
    virtual std::optional<std::string> OtherProgram() const { return std::nullopt; }
    // False when no OnErrorOccured handler is assigned; the engine then shows the error itself.
    virtual bool DoErrorOccured(const std::string& Message) = 0;
};

// Progress of a transfer: begin (0, total), progress (received, total), end (0, 0).
// SetupDownload is false for the index, true for the new file. 64-bit counts, so
// files beyond 2 GiB report correctly.
using TSimpleWebUpdateInfo =
    std::function<void(QObject* Sender, bool SetupDownload, std::int64_t Min, std::int64_t Max)>;

// The engine's silent abort: ends a run with Cancelled set and nothing reported.
class EWebUpdateAbort : public std::runtime_error {
public:
    EWebUpdateAbort() : std::runtime_error("Operation aborted") {}
};

class TSimpleWebUpdateForm : public QDialog {
    Q_OBJECT
public:
    // FormCreate: hidden, the application's icon, AutoRestart True.
    explicit TSimpleWebUpdateForm(QWidget* parent = nullptr);
    ~TSimpleWebUpdateForm() override;

    // One update run. Installed: the program runs from an installed copy (see
    // IsInstalledCopy in UpdateFiles.h). True when the run went through to its end:
    // the setup or script was started, nothing newer exists, the user declined,
    // OnUpdateNeeded vetoed, or the mode was cmCheckOnly. False after an error or a
    // silent abort, when another run is in progress, or without a Component.
    bool Run(bool Installed);

    TWebUpdateHost* Component = nullptr;

    // What the last run found.
    std::string NewVersion;
    std::string SetupFile;    // relative to UpdatesRoot
    std::string ReleaseNotes; // markup
    std::int32_t SetupSize = 0;
    bool IsPortable = false;
    bool Cancelled = false;
    // Set by a Cancel that found no transfer open: the run's next transfer does
    // not start (a silent abort). Cleared when a run starts.
    bool CancelRequested = false;

    bool DownloadComplete = false;
    bool SetupDownload = false;
    // Quit the application after starting the setup or script.
    bool AutoRestart = true;
    TSimpleWebUpdateInfo OnWork;
    bool AcknowledgeMode = false;
    bool Acknowledged = false;

    // Where the last run put its download and its replacement script ("" when none).
    std::string DownloadTarget;
    std::string ScriptFile;

    // The component's start-up check: disabled; the component sets its interval
    // and enables it. Fires once (Timer1Timer disables it).
    QTimer* Timer1 = nullptr;
    // The HTTP client (Connected() and Disconnect() serve the component's Cancel).
    HttpClient* IdHTTP1 = nullptr;

    // A transfer that receives nothing for this long fails ("The server did not
    // answer for 60 seconds"). Tests shorten it.
    void SetReadTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds ReadTimeout() const;

    // Seams for tests and embedding programs. Defaults: an error message box,
    // QCoreApplication::quit through the event loop, the desktop's default handler.
    std::function<void(const QString& Caption, const QString& Text)> ShowErrorBox;
    std::function<void()> TerminateApplication;
    std::function<bool(const QString& FileName)> OpenDocument;

    // True while any engine of the process runs.
    static bool IsRunning();

    // The controls (tests and screenshots look at them).
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblDesc = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* Button1 = nullptr;

    void Button1Click();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery
    void reject() override;

private:
    void IdHTTP1WorkBegin(std::int64_t total);
    void IdHTTP1Work(std::int64_t count);
    void IdHTTP1WorkEnd();

    struct RunState;
    void runSteps(RunState& run, bool Installed);
    void abortIfCancelRequested() const;
    void readIndex(RunState& run, const std::string& body, bool Installed);
    bool confirm(RunState& run);
    void showWindow(RunState& run, const QString& text);
    void restore(RunState& run);
    void noNewVersion(RunState& run);
    void download(RunState& run);
    std::string runFolder(RunState& run);
    void startPortableScript(RunState& run);
    void replaceOtherProgram(RunState& run, const std::string& exe);
    void startSetup(RunState& run);
    void reportError(RunState& run, const std::string& message);
    void setButtonMode(bool acknowledge);
    void acknowledge();
    void waitForAcknowledgement();
    void applyProxy();
    void setProgress();

    std::int64_t m_position = 0;
    std::int64_t m_maximum = 0;
    bool m_working = false;
    int m_counter = 0; // of the last download's temporary name
    QEventLoop* m_waitLoop = nullptr;

    static bool s_running;
};

} // namespace orveld
