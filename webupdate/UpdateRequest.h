#pragma once

// One update run as a value in and a value out. An UpdateRequest says everything
// a run needs to know (where the index lives, what is installed, how loud to be);
// an UpdateResult says what came of it. The update component builds the request
// from its properties; the console and quorvtool build it from a catalog record
// (RequestForProduct in ProductUpdate.h). Plain values, no window and no Qt.
//
// Text is 8-bit (Windows-1252) std::string, as the catalog and the index keep it.

#include "ProxyDetection.h"
#include "Rollout.h"
#include "UpdateModes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

struct UpdateRequest {
    std::string UpdatesRoot; // base URL of the index and the downloads, ending with "/"
    std::string IndexName;   // without extension; empty uses Title
    std::string Title;       // the application's title, shown in the run's texts
    std::string TempFile;    // base of the temporary download name; empty uses "_webupd$"
    // The version to compare with; empty reads the target program's "FileVersion".
    std::string CurrentVersion;
    std::string SetupParams; // split into arguments, never run through a shell
    std::string HomePage;
    // The base64 Ed25519 key the index must be signed with; empty: indexes are
    // not checked (an entry's sha256 still binds its download).
    std::string PublicKey;
    // The product's identity (CheckGUID, the catalog key) and release channel
    // (empty for the stable releases): with a key, the index must be signed
    // for both.
    std::string GUID;
    std::string Channel;
    // The check runs by itself (a start-up or silent check, a pass over the
    // catalog, an unattended install) rather than for a user who asked about
    // this one product: a staged release this machine is not in yet is held
    // back instead of being shown as staged (Rollout.h).
    bool Automatic = false;
    // The machine key of staged rollouts; nullopt reads (or makes) the user's
    // in the store when a release is staged.
    std::optional<RolloutKey> MachineKey;
    // The version the user chose to pass over: the quiet modes (cmSilent,
    // cmVerySilent) treat exactly that offer as nothing newer; a check the user
    // asks for still shows it.
    std::string SkipVersion;
    TMyCheckMode CheckMode = cmNormal;
    TMyUpdateMode UpdateMode = umAuto;
    TMyTurnOffMode TurnOffMode = tmAuto;
    bool AutoContinue = false;
    int AutoDelay = 10000;
    bool UseDialogSounds = true;
    bool RememberChoice = false; // ticks "Remember my choice" beforehand
    TMyProxyMode UseProxy = pmAuto;
    std::string ProxyHost;
    int ProxyPort = 0;
    // The program the run updates when it is not this one (the update manager
    // updates other products); nullopt for this program. A named program is never
    // started by the run: a portable update replaces it in place (one rename), and
    // an empty name (not known) allows the setup entry only.
    std::optional<std::string> TargetProgram;
    // The target program runs from an installed copy (IsInstalledCopy): the setup
    // entry is preferred, else the portable one.
    bool Installed = true;
    // Ask the application to quit after starting the setup or script.
    bool AutoRestart = true;
    // An install of what a check found: the run installs this version of this
    // file only. When the index offers anything else now (or nothing), the run
    // ends as OfferChanged before it downloads. Empty: whatever is offered.
    std::string ExpectedVersion;
    std::string ExpectedFile;
};

enum class UpdateOutcome {
    Update,    // the index offers a newer version (what followed depends on the mode)
    None,      // nothing newer: no usable entry, the same or an older version, no index
    Failed,    // an error; Error says which
    Cancelled, // a silent abort: a cancelled or incomplete transfer, a refused restart,
               // a setup or script that could not be started
    // The index no longer offers the request's ExpectedVersion and ExpectedFile;
    // NewVersion is what it offers now ("" when nothing). Nothing was downloaded.
    OfferChanged,
    Busy, // another run of the process is under way; nothing was done
};

struct UpdateResult {
    UpdateOutcome Outcome = UpdateOutcome::None;
    // The offered entry of the index (empty when none was usable).
    std::string NewVersion;
    std::string SetupFile; // relative to UpdatesRoot
    std::int32_t SetupSize = 0;
    // The size of the patch that brings the offered file from the installed
    // one; 0 when the whole file is to be downloaded.
    std::int32_t PatchSize = 0;
    bool IsPortable = false;
    std::string ReleaseNotes; // markup
    std::string Error;        // the failure's message for the user
    // False when the server had no index (HTTP 404): nothing newer, but the run
    // does not count as gone through.
    bool IndexFound = true;
    // The confirmation was shown, and its "Remember my choice": ticked, and
    // offered at all.
    bool Confirmed = false;
    bool RememberChoice = false;
    bool RememberOffered = false;
    // What a staged rollout made of the newest release (Rollout.h).
    RolloutState Rollout;
    // Where the run put its download and its replacement script ("" when none).
    std::string DownloadTarget;
    std::string ScriptFile;
    // The setup or script was started and the request asked to quit afterwards.
    bool Terminate = false;

    // The run went through to its end: the setup or script was started, nothing
    // newer exists, the user declined, a handler vetoed, or the mode was cmCheckOnly.
    bool Completed() const {
        return (Outcome == UpdateOutcome::Update || Outcome == UpdateOutcome::None) && IndexFound;
    }
    bool Cancelled() const { return Outcome == UpdateOutcome::Cancelled; }
};

// The update manager console's own identity in the catalog: its setup comes last,
// and it ends the console.
inline constexpr std::string_view QuorvmanGUID = "{6F1D2C3A-8B4E-4F5A-9C7D-0E1F2A3B4C5D}";

// Where the run fetches the index: UpdatesRoot + the index file name (IndexFileName).
std::string IndexUrl(const UpdateRequest& request);

// The run passes `offered` over: it is the request's SkipVersion and the run is a quiet one.
bool PassesOver(const UpdateRequest& request, const std::string& offered);

// Two GUID texts name the same product: the catalog compares key names ignoring case.
bool SameGUID(std::string_view a, std::string_view b);

// The folder whose installed-copy test decides between the setup and the
// portable entry, and where a portable download goes so that the later move is
// one rename: the target program's folder, or this program's.
std::string ProgramFolder(const std::optional<std::string>& targetProgram);

} // namespace orveld
