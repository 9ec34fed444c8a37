#pragma once

// TSimpleWebUpdateForm: the update engine's window. A small progress window that
// shows one update run (UpdateRun) to people: it is the run's UpdatePrompt (the
// progress, the confirmation, "no new version" waiting for OK, the error box),
// and Run performs one whole run for the component that owns it.
//
// Owner. The engine takes the run's settings (an UpdateRequest) from, and fires
// its events through, the component that owns it: an object implementing
// TWebUpdateHost (TMyWebUpdate does). `Component` must be set right after
// creation; Run does nothing without it.
//
// Threading. GUI thread only. The transfers are "synchronous" but run a nested
// event loop, so the window (its Cancel button) and the rest of the program keep
// working while Run is on the stack, and may re-enter it: one run at a time per
// process, a second Run returns False at once.
//
// Failures. Run never throws. A silent abort (incomplete transfer, cancelled
// transfer, refused restart, a setup or script that could not be started) ends
// the run as Cancelled and reports nothing; every other failure goes to the
// component's OnErrorOccured, or in normal mode without a handler into a message box.

#include "UpdateRun.h"

#include <QDialog>
#include <QPointer>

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

// What the engine needs from the component that owns it: the settings of a run,
// and its events, fired with the component as Sender, each reporting whether the
// component has a handler for it (the engine behaves differently without one).
class TWebUpdateHost {
public:
    virtual ~TWebUpdateHost() = default;

    // The settings of the next run. Run(Installed) sets Installed and AutoRestart.
    virtual UpdateRequest Request() const = 0;
    // What a run tells the component (everything but Work and OpenDocument, which
    // are the engine's own: OnWork and OpenDocument).
    virtual UpdateRunEvents RunEvents() = 0;
    // The window that owns the component, or nullptr when its owner is none.
    virtual QWidget* OwnerForm() const = 0;
    // One run as the component does it (Timer1 calls this).
    virtual bool Execute() = 0;
};

// Progress of a transfer: begin (0, total), progress (received, total), end (0, 0).
// SetupDownload is false for the index, true for the new file. 64-bit counts, so
// files beyond 2 GiB report correctly.
using TSimpleWebUpdateInfo =
    std::function<void(QObject* Sender, bool SetupDownload, std::int64_t Min, std::int64_t Max)>;

class TSimpleWebUpdateForm : public QDialog, private UpdatePrompt {
    Q_OBJECT
public:
    // FormCreate: hidden, the application's icon, AutoRestart True.
    explicit TSimpleWebUpdateForm(QWidget* parent = nullptr);
    ~TSimpleWebUpdateForm() override;

    // One update run with the component's settings. Installed: the program runs
    // from an installed copy (see IsInstalledCopy in UpdateFiles.h). True when the
    // run went through to its end: the setup or script was started, nothing newer
    // exists, the user declined, OnUpdateNeeded vetoed, or the mode was
    // cmCheckOnly. False after an error or a silent abort, when another run is in
    // progress, or without a Component.
    bool Run(bool Installed);
    // One update run of `request`, shown by this window, the events going to the
    // Component. `index`: where the index comes from (the HTTP client when empty).
    UpdateResult Run(const UpdateRequest& request, const IndexSource& index = {});
    // Ends the run's transfer in progress; between two transfers, the next one
    // does not start (a silent abort).
    void Cancel();

    TWebUpdateHost* Component = nullptr;

    // What the last run found.
    const UpdateResult& Result() const { return m_result; }

    // Quit the application after starting the setup or script.
    bool AutoRestart = true;
    TSimpleWebUpdateInfo OnWork;
    bool AcknowledgeMode = false;
    bool Acknowledged = false;

    // The component's start-up check: disabled; the component sets its interval
    // and enables it. Fires once (Timer1Timer disables it).
    QTimer* Timer1 = nullptr;
    // True while the run Timer1 started is under way: nobody asked for it.
    bool InStartupRun = false;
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
    // What the run shows and asks.
    void SetProductLine(const QString& text) override;
    void ShowProgress(const QString& text) override;
    bool IsShowing() const override;
    void SetStatus(const QString& text) override;
    void HideProgress() override;
    void Progress(TransferPhase phase, std::int64_t position, std::int64_t total) override;
    UpdateAnswer Confirm(const UpdateQuestion& question) override;
    void Acknowledge(const QString& text, bool sound) override;
    void ShowError(const QString& caption, const QString& text, bool sound) override;

    void setButtonMode(bool acknowledge);
    void acknowledge();
    void waitForAcknowledgement(const QString& text);

    UpdateResult m_result;
    UpdateRun* m_run = nullptr;
    QPointer<QWidget> m_disabledOwner;
    bool m_working = false;
    QEventLoop* m_waitLoop = nullptr;
};

} // namespace orveld
