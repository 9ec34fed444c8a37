#pragma once

// The Global Catalog: one entry per updatable application under
// HKEY_CURRENT_USER\Software\ORVELD\Quorvane\Apps in the user registry store,
// named by the application's GUID in braced upper-case text.
//
// Two sides use it. An application's update component keeps its own entry
// (CatalogClient, written against a CatalogSettings record that the component
// owns). The console lists and reads every entry into TAppData records and
// writes two values back (the free functions below).
//
// No operation takes a lock: each one is one or a few store transactions, and the
// "LastCheck" merge (keep the later date) makes concurrent writers converge.
// Text is 8-bit (Windows-1252), as stored.

#include "Rollout.h"
#include "UserRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

inline constexpr std::string_view CatalogKey = "Software\\ORVELD\\Quorvane\\Apps";
// Temporary file base name the console uses when an entry names none.
inline constexpr std::string_view DefaultCatalogTempFile = "_quorv$";

// CatalogKey + "\" + guid.
std::string CatalogEntryKey(std::string_view guid);

// --- GUID text ------------------------------------------------------------

// True when the text, trimmed, is empty or is the all-zero GUID (removing every
// '0' leaves exactly "{----}").
bool IsNullGUID(std::string_view guid);

// The braced upper-case form of a GUID given in registry text form
// ("{8-4-4-4-12}" hex digits in either case, surrounding blanks ignored), or
// nothing when the text is not such a GUID.
std::optional<std::string> ParseGUID(std::string_view text);
// A new random GUID in braced upper-case form.
std::string NewGUID();

// --- The console's product record -------------------------------------------

// One catalog product as the console holds it: the entry's values plus the
// results of its last check. Fields in the console's order.
struct TAppData {
    double LastCheck = 0; // days since 1899-12-30, local time; 0 = never
    std::int32_t SetupSize = 0;
    // What the last check found to download instead of the whole setup (a
    // patch of the installed file); 0: the whole setup. Not kept in the catalog.
    std::int32_t PatchSize = 0;
    std::string Title;
    std::string Version;
    std::string GUID;
    std::string UpdateURL;
    std::string WebIndex;
    std::string TempFile;
    std::string SetupFile;
    std::string RunParams;
    std::string ExeName;
    std::string Mutex;
    // The base64 Ed25519 keys (several separated by commas or blanks) one of which the product's index
    // must be signed with; empty: the product's indexes are not checked.
    std::string PublicKey;
    // Extra values the user sets (absent unless set): the offered version the user
    // chose to pass over, and "kept out of Install all".
    std::string SkipVersion;
    bool Pinned = false;
    // The release channel the product follows ("Channel"; empty for the stable
    // releases), as stored: the run refuses a name that is no channel.
    std::string Channel;
    // Updates install unattended ("AutoUpdate"), and the last one that did
    // ("LastAutoUpdate": "YYYY-MM-DD VERSION"); both the user's, never the registration's.
    bool AutoUpdate = false;
    std::string LastAutoUpdate;
    std::string NewVersion;
    std::string ReleaseNotes;
    std::int32_t PID = 0;
    bool FromCatalog = false; // read from an entry; only such records are written back
    bool StopWaiting = false;
    // The last check found exactly SkipVersion: no update for the console's counts,
    // Install all or announcements (NewVersion stays empty).
    bool Skipped = false;
    // "Version" as read from the entry. The write-back writes Version only when
    // the console has learnt another one since (after a setup), so an application
    // that updated itself meanwhile is never moved back to the older reading.
    std::string CatalogVersion;
    // What a staged rollout made of the last check's newest release.
    RolloutState Rollout;
};

// --- The console's operations ---------------------------------------------

// The entry names (GUID texts) in the store's enumeration order; an absent
// catalog key gives an empty list. Other store failures throw RegistryError.
std::vector<std::string> ListCatalogEntries(UserRegistry& reg);

// Reads the entry `guid` into a fresh `record`. A missing entry key leaves the
// record empty and not FromCatalog. A value of the wrong type throws
// RegistryTypeError (the caller leaves the entry out).
void ReadCatalogEntry(UserRegistry& reg, std::string_view guid, TAppData& record);

// Writes a record read from the catalog back to its entry: the later of the
// stored and the record's "LastCheck", and "Version" where the entry lacks it
// (an entry deleted meanwhile comes back with only these two values) or where the
// record's Version is no longer the one read. Records not FromCatalog are skipped.
// All records are written in one write transaction, so a store whose write lock
// another process holds costs one busy time-out, not one per record. Throws
// RegistryError when the store cannot be written; nothing is written then.
void WriteBackCatalogEntries(UserRegistry& reg, const std::vector<const TAppData*>& records);
void WriteBackCatalogEntry(UserRegistry& reg, const TAppData& record);

// The entry's current "Version", or nothing when the entry or the value is gone
// (or unreadable). Called repeatedly while a product's setup runs.
std::optional<std::string> PollCatalogVersion(UserRegistry& reg, std::string_view guid);

// Calls `write` with the entry's key inside one write transaction, when the entry
// exists: false when it is not in the catalog. Every user's choice is written so.
bool ChangeCatalogEntry(UserRegistry& reg, std::string_view guid,
                        const std::function<void(const std::string& key)>& write);

// The user's choices on an entry: "SkipVersion" (an empty version removes the
// value) and "Pinned" (REG_DWORD 1 or 0). Only existing entries are changed:
// false when the entry is not in the catalog. Store failures throw RegistryError.
bool SetSkipVersion(UserRegistry& reg, std::string_view guid, std::string_view version);
bool SetPinned(UserRegistry& reg, std::string_view guid, bool pinned);

// Why an entry (or, with an empty GUID, the whole listing) was left out.
struct CatalogReadError {
    std::string GUID;
    std::string Message;
    bool WrongType = false; // a value of the wrong type: the entry is left out by rule
};
using CatalogErrorHandler = std::function<void(const CatalogReadError&)>;

// Lists the catalog and reads every entry, handing each record to `take` in
// enumeration order. An entry whose reading or taking throws is left out and the
// listing goes on; an unreadable catalog lists nothing. Each such failure goes to
// `onError` when it is set (a damaged store shows here; the console logs it).
void ReadCatalog(UserRegistry& reg, const std::function<void(std::unique_ptr<TAppData>)>& take,
                 const CatalogErrorHandler& onError = {});
std::vector<TAppData> ReadCatalog(UserRegistry& reg, const CatalogErrorHandler& onError = {});

// --- The component's side ---------------------------------------------------

// What the update component holds and the catalog operations read. The component
// keeps one of these as the storage behind its properties.
struct CatalogSettings {
    std::string CheckGUID; // braced upper-case text
    bool UseGlobalCatalog = false;
    bool ReadOnlyCatalog = false;
    std::string UpdatesRoot;
    std::string SetupParams;
    std::string IndexName;
    std::string TempFile;
    std::string WaitMutex;
    double LastCheck = 0;
    // Written as "PublicKey" after the other values when not empty; an empty
    // key removes a stored one, so the console never checks with a key the
    // application no longer uses.
    std::string PublicKey;
    // The application's choice of release channel: written as "Channel" when
    // it names one, removed for "stable"; empty leaves the user's choice alone.
    std::string Channel;

    // Component state: "run time" is neither designing nor loading.
    bool Designing = false;
    bool Loading = false;
    bool Destroying = false; // the running marker is written as 0

    // Facts of the running program.
    std::string ExeName;                      // absolute path of the running executable
    std::string Title;                        // the application's title
    std::uint32_t RunningMarker = 0;          // non-zero while the application runs (its process id)
    std::function<std::string()> FileVersion; // "FileVersion" of the executable; unset = ""

    bool AtRunTime() const { return !Designing && !Loading; }
};

// Absolute path of the running executable ("" when it cannot be found).
std::string OwnExecutablePath();
// ExeName, RunningMarker and FileVersion (read from the executable) of this process.
CatalogSettings SettingsForThisProcess();

// The component's catalog operations on its settings record. Every operation
// opens the store for that operation only; a store or key that cannot be used
// makes readers answer false and writers do nothing, silently.
class CatalogClient {
public:
    // `storePath` empty: the user's default store at each operation.
    explicit CatalogClient(CatalogSettings& settings, std::string storePath = {});

    CatalogSettings& Settings() { return m_settings; }

    // Asked in design mode before the entry of the old GUID is deleted by a GUID
    // change; false keeps GUID and entry. Unset: no question.
    std::function<bool()> OnConfirmUnregister;

    bool IsRegisteredHere();
    void RegisterInCatalog(bool Register);
    void UnregisterFromCatalog();
    void RefreshCatalogEntry();
    void LoadLastCheck();
    // The CheckGUID setter: drops the old entry when this copy owns it, takes the
    // parsed GUID (or a random one for an empty, all-zero or unparsable text) and
    // registers under it.
    void SetCheckGUID(std::string_view text);
    // The UseGlobalCatalog setter: at run time a value that differs from what
    // IsRegisteredHere reports registers (true) or unregisters (false).
    void SetUseGlobalCatalog(bool value);
    // The entry's "SkipVersion" ("" when none, or when the catalog is not used).
    std::string SkipVersion() const;
    // The entry's "Channel" as stored ("" when none, or when the catalog is not used).
    std::string Channel() const;

private:
    std::unique_ptr<UserRegistry> openStore() const;
    // A text value of this copy's entry; "" when there is none or it cannot be
    // read (logged with `failing`).
    std::string readEntryText(std::string_view name, const char* failing) const;

    CatalogSettings& m_settings;
    std::string m_storePath;
};

} // namespace orveld
