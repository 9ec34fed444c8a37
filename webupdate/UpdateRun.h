#pragma once

// UpdateRun: one whole update run, without a window. It takes an UpdateRequest,
// fetches the product's index, picks the setup or the portable entry, compares
// versions, asks (through an UpdatePrompt), downloads the new file into the
// per-user download folder, starts the setup or replaces the program through a
// small script, and gives back an UpdateResult. The download goes into a fresh
// private folder made for the run (see SafeDownload.h); a portable file beside
// the program it replaces. What is started or moved into place is the file that
// was verified; a download that is not is deleted when the run ends.
//
// People are reached only through UpdatePrompt: the engine window implements it
// (TSimpleWebUpdateForm), tests script it. What the run tells the program that
// embeds it (its events) goes through UpdateRunEvents; every one may stay empty.
//
// Threading. GUI thread only. Transfers run nested event loops, so Cancel (and
// the rest of the program) can be called while Execute is on the stack. One run
// at a time per process (see Execute).
//
// Failures. Execute never throws: every failure ends in the result (Failed with
// its Error, or Cancelled), and is reported through the events and the prompt.

#include "IndexFile.h"
#include "ProgressThrottle.h"
#include "UpdateRequest.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orveld {

class DownloadFile;
class HttpClient;
class Sha256;

// The engine's silent abort: ends a run as Cancelled with nothing reported. Every
// other way a run is cut short (a cancelled transfer, a Cancel between two
// transfers) becomes this one.
class EWebUpdateAbort : public std::runtime_error {
public:
    EWebUpdateAbort() : std::runtime_error("Operation aborted") {}
};

// The question of the confirmation dialog.
struct UpdateQuestion {
    QString Caption;
    QString Text; // markup
    QString ReleaseNotes;
    bool Remember = false;        // the box starts ticked
    bool RememberOffered = false; // the box is shown at all
    bool AutoContinue = false;
    int AutoDelay = 10000;
    bool Sounds = true;
};

struct UpdateAnswer {
    bool Accepted = false;
    bool Remember = false; // the box was shown and ticked
};

// Ready: a download is about to start, nothing of it shows yet.
enum class TransferPhase { Ready, Begin, Work, End };

// What a run shows to people and asks them. Called only as the check mode allows
// (nothing but Progress in cmCheckOnly and cmVerySilent, unless an OnUpdateNeeded
// handler asks for the confirmation).
class UpdatePrompt {
public:
    virtual ~UpdatePrompt() = default;
    // The line naming the product and its current version.
    virtual void SetProductLine(const QString& text) = 0;
    // Shows the progress window saying `text`; a window already showing is left as it is.
    virtual void ShowProgress(const QString& text) = 0;
    virtual bool IsShowing() const = 0;
    // What the showing window says.
    virtual void SetStatus(const QString& text) = 0;
    // Hides the progress window and gives the program back its window.
    virtual void HideProgress() = 0;
    // A transfer: Ready, Begin (0, total), Work (received, total), End (position, total).
    virtual void Progress(TransferPhase phase, std::int64_t position, std::int64_t total) = 0;
    virtual UpdateAnswer Confirm(const UpdateQuestion& question) = 0;
    // "No new version": shows `text` and waits until the user has taken note.
    virtual void Acknowledge(const QString& text, bool sound) = 0;
    virtual void ShowError(const QString& caption, const QString& text, bool sound) = 0;
};

// Nothing to show and nobody to ask: for runs in the modes that ask nothing.
// Confirm, should it be called, declines.
class SilentPrompt : public UpdatePrompt {
public:
    void SetProductLine(const QString&) override {}
    void ShowProgress(const QString&) override {}
    bool IsShowing() const override { return false; }
    void SetStatus(const QString&) override {}
    void HideProgress() override {}
    void Progress(TransferPhase, std::int64_t, std::int64_t) override {}
    UpdateAnswer Confirm(const UpdateQuestion&) override { return {}; }
    void Acknowledge(const QString&, bool) override {}
    void ShowError(const QString&, const QString&, bool) override {}
};

// The embedding program's events, fired in the run's order. Leave any empty.
struct UpdateRunEvents {
    std::function<void()> ExecuteStart;
    std::function<void()> ExecuteEnd;
    // A newer version was found, before asking (not in cmCheckOnly).
    std::function<void(const std::string& FromVer, const std::string& ToVer, const std::string& Notes,
                       bool& AllowUpdate, bool& AllowConfirm)>
        UpdateNeeded;
    // After a complete download, before the setup or script is started.
    std::function<void(const std::string& FromVer, const std::string& ToVer, bool& AllowRestart)>
        RestartNeeded;
    // A run failed. True when the program reported it itself; otherwise the
    // prompt shows it in cmNormal mode.
    std::function<bool(const std::string& Message)> ErrorOccured;
    // Transfer progress: begin (0, total), progress (received, total), end (0, 0).
    std::function<void(bool SetupDownload, std::int64_t Min, std::int64_t Max)> Work;
    // A download resumes: `Kept` of its `Total` bytes were fetched by an earlier run.
    std::function<void(std::int64_t Kept, std::int64_t Total)> Resuming;
    // The size text of the confirmation; the default is FormatSizeText.
    std::function<QString(std::int64_t Size)> FormatSize;
    // Opens a downloaded document (an .msi, an archive) with the desktop's handler.
    std::function<bool(const QString& FileName)> OpenDocument;
};

// What a check pass fetched ahead: the index at `url`, or nullopt when the run
// fetches it itself with its HTTP client.
using IndexSource = std::function<std::optional<std::string>(const std::string& url)>;

class UpdateRun {
public:
    UpdateRun(HttpClient& http, UpdatePrompt& prompt, UpdateRunEvents events = {});
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // One run. While another run of the process is under way: Failed at once,
    // with no Error and no event fired.
    UpdateResult Execute(const UpdateRequest& request, const IndexSource& index = {});

    // Ends the transfer in progress; between two transfers, the next one does not
    // start. Either way the run ends as Cancelled.
    void Cancel();

    // True while any run of the process is under way.
    static bool IsRunning();

private:
    struct State;
    // The entry an index offers this program, and its notes.
    struct Candidate {
        std::optional<IndexEntry> entry;
        // The last size of the entries taken on the way: an entry without one
        // keeps the size of the one it replaced.
        std::optional<std::int32_t> size;
        bool portable = false;
        std::string notes;
    };
    void steps(State& s);
    // The index's body; nullopt when the server has none (HTTP 404), which
    // the run acknowledges as "no new version" when asked to.
    std::optional<std::string> fetchIndex(State& s, const std::string& url, bool acknowledgeMissing);
    Candidate readIndex(State& s, const std::string& body);
    // Takes the highest release that is offered to this machine: not newer
    // than the installed one, or newer and not held back by its rollout.
    void pick(State& s, std::vector<Candidate>& candidates);
    void take(State& s, const Candidate& c);
    std::uint32_t rolloutBucket(State& s, const std::string& version, int percent);
    bool confirm(State& s);
    void noNewVersion(State& s);
    void download(State& s);
    // Makes the download from a patch of the installed file; throws when it cannot.
    void downloadPatch(State& s);
    std::unique_ptr<DownloadFile> makeTarget(State& s);
    // The whole file into s.file, resuming what an earlier run kept when it can.
    void downloadWhole(State& s);
    // Moves what is kept of this entry's download into s.file; the bytes moved.
    std::uint64_t takeKeptPartial(State& s, Sha256& hasher);
    void forgetStalePartial(State& s);
    std::string runFolder(State& s);
    void startPortableScript(State& s);
    void replaceOtherProgram(State& s, const std::string& exe);
    void startSetup(State& s);
    void report(State& s, const std::string& message);
    void abortIfCancelRequested() const;
    void applyProxy(const UpdateRequest& request);

    HttpClient& m_http;
    UpdatePrompt& m_prompt;
    UpdateRunEvents m_events;
    bool m_cancelRequested = false;
    bool m_setupDownload = false;
    bool m_downloadComplete = false;
    std::int64_t m_position = 0;
    std::int64_t m_maximum = 0;
    std::int64_t m_offset = 0; // bytes a resumed download had before its transfer
    // The window and the Work event see at most 20 positions a second during a
    // transfer, always its first and last.
    ProgressThrottle m_throttle;
};

// "0 bytes", "1,024 bytes", "2 KB", "5 MB", "1 GB": rounded, with the user's
// locale's digit grouping.
QString FormatSizeText(std::int64_t Size);

// A transfer's position and total in a progress bar's int range: both are scaled
// down alike beyond it, and the position never passes the total.
struct BarRange {
    int Maximum = 0;
    int Value = 0;
};
BarRange ScaleForBar(std::int64_t position, std::int64_t total);

} // namespace orveld
