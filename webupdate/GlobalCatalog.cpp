/*
 * Reads and writes the per-product catalog in the user registry store, one subkey per product GUID
 * under CatalogKey. The console side lists the entries, reads each into a TAppData, writes back
 * only Version and LastCheck, and changes single entries through ChangeCatalogEntry's transaction.
 * The component side, CatalogClient, registers, refreshes and unregisters the running program's
 * own entry from its CatalogSettings. It opens the store anew for each operation and logs failures
 * instead of throwing them. GUIDs are kept braced and in upper case, and a null GUID means there
 * is no entry at all.
 */
#include "GlobalCatalog.h"

#include "AsciiText.h"
#include "Channel.h"
#include "CoreLog.h"
#include "FileVersionInfo.h"
#include "ProductCache.h"
#include "UpdateFiles.h"

#include <algorithm>

#include <filesystem>
#include <random>
#include <system_error>

#include <unistd.h>

namespace orveld {

namespace {

// The component keeps the catalog's failures from the user; they are logged here.
constexpr std::string_view LogCategory = "orveld.catalog";

void logFailure(std::string_view what, std::string_view guid, const std::exception& e) {
    CoreLogWarning(LogCategory, std::string(what) + " " + std::string(guid) + ": " + e.what());
}

constexpr std::string_view Blanks = " \t\r\n";

// Text made only of blanks gives an empty view instead of a bad substr.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

// Thrown as RegistryTypeError so that ReadCatalog can tell a wrongly typed value from other
// failures.
[[noreturn]] void wrongType(std::string_view guid, const RegValue& v, const char* wanted) {
    throw RegistryTypeError("Catalog entry " + std::string(guid) + ": value \"" + v.name + "\" is " +
                            regTypeName(v.type) + ", not " + wanted);
}

} // namespace

std::string CatalogEntryKey(std::string_view guid) {
    return subKey(CatalogKey, guid);
}

// Every '0' is dropped and the rest compared with "{----}". Blank text and
// "{00000000-0000-0000-0000-000000000000}" both count as null, whatever the number of zeros in
// each group.
bool IsNullGUID(std::string_view guid) {
    const auto text = trimmed(guid);
    if (text.empty())
        return true;
    std::string rest;
    for (char c : text)
        if (c != '0')
            rest += c;
    return rest == "{----}";
}

std::optional<std::string> ParseGUID(std::string_view text) {
    const auto t = trimmed(text);
    // 38 characters are two braces, 32 hex digits and four dashes.
    if (t.size() != 38 || t.front() != '{' || t.back() != '}')
        return std::nullopt;
    std::string out(t);
    for (std::size_t i = 1; i < 37; ++i) {
        // Inside the braces, dashes at 9, 14, 19 and 24 split the digits into groups of 8, 4, 4, 4
        // and 12.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (out[i] != '-')
                return std::nullopt;
        } else if (!(hexDigitValue(out[i]) >= 0)) {
            return std::nullopt;
        } else {
            // Upper-casing makes two spellings of one GUID that differ only in case equal as
            // strings.
            out[i] = upperAscii(out[i]);
        }
    }
    return out;
}

std::string NewGUID() {
    // Each thread seeds its own engine once, from eight random_device draws.
    static thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uint8_t b[16];
    // Two 64-bit draws fill the 16 bytes, low byte first.
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t j = 0; j < 8; ++j)
            b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40); // version 4: random
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 shape that ParseGUID accepts.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    out += '}';
    return out;
}

// --- The console's operations -------------------------------------------------

std::vector<std::string> ListCatalogEntries(UserRegistry& reg) {
    // A missing catalog key is an empty catalog. Other store failures propagate to the caller.
    try {
        return reg.subkeys(CatalogKey);
    } catch (const RegistryNotFound&) {
        return {};
    }
}

void ReadCatalogEntry(UserRegistry& reg, std::string_view guid, TAppData& record) {
    std::vector<RegValue> values;
    try {
        values = reg.values(CatalogEntryKey(guid));
    } catch (const RegistryNotFound&) {
        return; // removed since it was listed: an empty record that is never written back
    }
    // The GUID is set only after the values were read, so an entry that vanished leaves the record
    // untouched.
    record.GUID = guid;
    // Names match regardless of ASCII case, and the first match wins.
    const auto find = [&](std::string_view name) -> const RegValue* {
        for (const auto& v : values)
            if (equalsIgnoringAsciiCase(v.name, name))
                return &v;
        return nullptr;
    };
    const auto readString = [&](std::string_view name, std::string& field) {
        if (const auto* v = find(name)) {
            if (v->type != REG_SZ && v->type != REG_EXPAND_SZ)
                wrongType(guid, *v, "a string");
            field = v->data;
        }
    };
    // The empty name is the key's default value, which holds the executable name.
    readString("", record.ExeName);
    readString("Title", record.Title);
    readString("Version", record.Version);
    readString("UpdateURL", record.UpdateURL);
    readString("RunParams", record.RunParams);
    readString("WebIndex", record.WebIndex);
    readString("TempFile", record.TempFile);
    readString("Mutex", record.Mutex);
    readString("PublicKey", record.PublicKey);
    readString("SkipVersion", record.SkipVersion);
    readString(ChannelValue, record.Channel);
    readString("LastAutoUpdate", record.LastAutoUpdate);
    // LastCheck must decode through date(); anything else is a type error rather than a missing
    // date.
    if (const auto* v = find("LastCheck")) {
        const auto date = v->date();
        if (!date)
            wrongType(guid, *v, "an 8-byte REG_BINARY");
        record.LastCheck = *date;
    }
    if (const auto* v = find("PID")) {
        // A DWORD counts only with the DWORD type and exactly 4 bytes of data.
        if (v->type != REG_DWORD || v->data.size() != 4)
            wrongType(guid, *v, "REG_DWORD");
        record.PID = static_cast<std::int32_t>(v->dword());
    }
    if (const auto* v = find("Pinned")) {
        if (v->type != REG_DWORD || v->data.size() != 4)
            wrongType(guid, *v, "REG_DWORD");
        record.Pinned = v->dword() != 0;
    }
    if (const auto* v = find("AutoUpdate")) {
        if (v->type != REG_DWORD || v->data.size() != 4)
            wrongType(guid, *v, "REG_DWORD");
        record.AutoUpdate = v->dword() != 0;
    }
    // A stored name loses its extension as the component's setter strips it; a
    // title stands as it is ("Foo 2.0" fetches Foo-2.0.xml), as the component
    // uses its title.
    if (record.WebIndex.empty())
        record.WebIndex = record.Title;
    else
        record.WebIndex = WithoutExtension(record.WebIndex);
    // An entry without a temp file gets the catalog's default.
    if (record.TempFile.empty())
        record.TempFile = DefaultCatalogTempFile;
    // Check results are cleared so a record starts each check fresh. CatalogVersion remembers the
    // stored version so that write-back can tell whether the check changed it.
    record.NewVersion.clear();
    record.ReleaseNotes.clear();
    record.Skipped = false;
    record.CatalogVersion = record.Version;
    record.FromCatalog = true;
}

void WriteBackCatalogEntries(UserRegistry& reg, const std::vector<const TAppData*>& records) {
    // When no record came from the catalog, no transaction is opened at all.
    if (std::none_of(records.begin(), records.end(), [](const TAppData* r) { return r && r->FromCatalog; }))
        return;
    UserRegistry::WriteTransaction tx(reg);
    for (const TAppData* record : records) {
        if (!record || !record->FromCatalog)
            continue;
        const auto key = CatalogEntryKey(record->GUID);
        // Version is rewritten only when it differs from what was read or is missing. A record
        // read as "1.0" and still "1.0" leaves the stored value as it is.
        if (record->Version != record->CatalogVersion || !reg.valueExists(key, "Version"))
            reg.writeString(key, "Version", record->Version);
        reg.writeLaterDate(key, "LastCheck", record->LastCheck);
    }
    tx.commit();
}

void WriteBackCatalogEntry(UserRegistry& reg, const TAppData& record) {
    WriteBackCatalogEntries(reg, {&record});
}

bool ChangeCatalogEntry(UserRegistry& reg, std::string_view guid,
                        const std::function<void(const std::string& key)>& write) {
    // The transaction is opened before the existence test, so the test and the write fall in one
    // transaction. The commit is reached only when write returns normally.
    UserRegistry::WriteTransaction tx(reg);
    const auto key = CatalogEntryKey(guid);
    if (!reg.keyExists(key))
        return false;
    write(key);
    tx.commit();
    return true;
}

bool SetSkipVersion(UserRegistry& reg, std::string_view guid, std::string_view version) {
    return ChangeCatalogEntry(reg, guid, [&](const std::string& key) {
        if (version.empty())
            reg.deleteValue(key, "SkipVersion");
        else
            reg.writeString(key, "SkipVersion", version);
    });
}

bool SetPinned(UserRegistry& reg, std::string_view guid, bool pinned) {
    return ChangeCatalogEntry(reg, guid,
                              [&](const std::string& key) { reg.writeDword(key, "Pinned", pinned ? 1 : 0); });
}

// A read failure is logged and gives nullopt instead of throwing.
std::optional<std::string> PollCatalogVersion(UserRegistry& reg, std::string_view guid) {
    try {
        return reg.readString(CatalogEntryKey(guid), "Version");
    } catch (const RegistryError& e) {
        CoreLogWarning(LogCategory, "Cannot read the version of " + std::string(guid) + ": " + e.what());
        return std::nullopt;
    }
}

void ReadCatalog(UserRegistry& reg, const std::function<void(std::unique_ptr<TAppData>)>& take,
                 const CatalogErrorHandler& onError) {
    // The last field is true only for a RegistryTypeError. Nothing is reported when no handler was
    // given.
    const auto report = [&](std::string_view guid, const std::exception& e) {
        if (onError)
            onError({std::string(guid), e.what(), dynamic_cast<const RegistryTypeError*>(&e) != nullptr});
    };
    std::vector<std::string> entries;
    try {
        // When the list itself fails, it is reported with an empty GUID and no record is taken.
        entries = ListCatalogEntries(reg);
    } catch (const std::exception& e) {
        report({}, e);
        return;
    }
    // Each entry has its own try block, so a broken entry, or a take that throws, is reported and
    // the loop goes on. take receives only entries that were read whole.
    for (const auto& guid : entries) {
        try {
            auto record = std::make_unique<TAppData>();
            ReadCatalogEntry(reg, guid, *record);
            take(std::move(record));
        } catch (const std::exception& e) {
            // Left out of the list; the others are still listed.
            report(guid, e);
        }
    }
}

// Collects the records by moving each one out of the pointer handed to take.
std::vector<TAppData> ReadCatalog(UserRegistry& reg, const CatalogErrorHandler& onError) {
    std::vector<TAppData> out;
    ReadCatalog(
        reg, [&](std::unique_ptr<TAppData> record) { out.push_back(std::move(*record)); }, onError);
    return out;
}

// --- The component's side --------------------------------------------------------

std::string OwnExecutablePath() {
    std::error_code ec;
    // The link names this process's executable on Linux. On an error the path is empty.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

CatalogSettings SettingsForThisProcess() {
    CatalogSettings s;
    s.ExeName = OwnExecutablePath();
    s.RunningMarker = static_cast<std::uint32_t>(getpid());
    // The lambda holds a copy of the path and reads the version from that file each time it is
    // called.
    s.FileVersion = [exe = s.ExeName] { return GetVersionInfoString(exe, "FileVersion"); };
    return s;
}

CatalogClient::CatalogClient(CatalogSettings& settings, std::string storePath)
    : m_settings(settings), m_storePath(std::move(storePath)) {}

// An empty store path falls back to the default one. A failure to open is logged and gives
// nullptr, which every caller treats as nothing to do.
std::unique_ptr<UserRegistry> CatalogClient::openStore() const {
    try {
        return std::make_unique<UserRegistry>(m_storePath.empty() ? UserRegistry::defaultPath()
                                                                  : m_storePath);
    } catch (const std::exception& e) {
        CoreLogWarning(LogCategory, std::string("Cannot open the catalog: ") + e.what());
        return nullptr;
    }
}

bool CatalogClient::IsRegisteredHere() {
    const auto reg = openStore();
    if (!reg)
        return false;
    try {
        // An entry counts as this program's only when its default value equals ExeName, ignoring
        // case. The same GUID registered by another executable does not count.
        const auto v = reg->readValue(CatalogEntryKey(m_settings.CheckGUID), "");
        if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
            return false;
        return equalsIgnoringAsciiCase(v->data, m_settings.ExeName);
    } catch (const std::exception& e) {
        logFailure("Cannot read the catalog entry", m_settings.CheckGUID, e);
        return false;
    }
}

void CatalogClient::RegisterInCatalog(bool Register) {
    auto& s = m_settings;
    // Not registering, a read-only catalog and a null GUID all lead to removing the entry instead.
    if (!Register || s.ReadOnlyCatalog || IsNullGUID(s.CheckGUID)) {
        UnregisterFromCatalog();
        return;
    }
    if (!s.AtRunTime())
        return;
    const auto reg = openStore();
    if (!reg)
        return;
    std::string version;
    if (s.FileVersion) {
        try {
            version = s.FileVersion();
        } catch (const std::exception& e) {
            logFailure("No version to register for", s.CheckGUID, e);
            // When the version cannot be read, the entry is still registered, with an empty
            // Version.
            version.clear(); // registered without one
        }
    }
    try {
        const auto key = CatalogEntryKey(s.CheckGUID);
        UserRegistry::WriteTransaction tx(*reg);
        reg->createKey(key);
        // While the component is being destroyed, PID is written as 0 instead of the running
        // marker.
        const std::uint32_t handle = s.Destroying ? 0 : s.RunningMarker;
        reg->writeString(key, "", s.ExeName);
        reg->writeString(key, "Title", s.Title);
        reg->writeString(key, "Version", version);
        reg->writeString(key, "UpdateURL", s.UpdatesRoot);
        reg->writeString(key, "RunParams", s.SetupParams);
        reg->writeString(key, "WebIndex", s.IndexName);
        reg->writeString(key, "TempFile", s.TempFile);
        reg->writeString(key, "Mutex", s.WaitMutex);
        reg->writeLaterDate(key, "LastCheck", s.LastCheck);
        reg->writeDword(key, "PID", handle);
        // An empty public key removes the stored one, so a product that is no longer signed is not
        // treated as signed.
        if (s.PublicKey.empty())
            reg->deleteValue(key, "PublicKey");
        else
            reg->writeString(key, "PublicKey", s.PublicKey);
        // The channel is touched only when the settings name one that normalizes. "Stable" removes
        // the value, "Beta" writes "beta", and an empty or invalid channel leaves the user's
        // stored choice alone.
        if (const auto channel = NormalizeChannel(s.Channel); !s.Channel.empty() && channel) {
            if (channel->empty())
                reg->deleteValue(key, ChannelValue);
            else
                reg->writeString(key, ChannelValue, *channel);
        }
        tx.commit();
    } catch (const std::exception& e) {
        // The entry stays as it was; the application goes on without it.
        logFailure("Cannot register", s.CheckGUID, e);
    }
}

void CatalogClient::UnregisterFromCatalog() {
    if (m_settings.ReadOnlyCatalog || IsNullGUID(m_settings.CheckGUID))
        return;
    const auto reg = openStore();
    if (!reg)
        return;
    try {
        // The cache is removed only after the key was deleted; if deleteKey throws, the cache
        // stays.
        reg->deleteKey(CatalogEntryKey(m_settings.CheckGUID));
        // What the update runs kept for the product goes with its entry.
        RemoveProductCache(m_settings.CheckGUID);
    } catch (const std::exception& e) {
        logFailure("Cannot unregister", m_settings.CheckGUID, e);
    }
}

void CatalogClient::RefreshCatalogEntry() {
    if (m_settings.AtRunTime() && m_settings.UseGlobalCatalog)
        RegisterInCatalog(true);
}

void CatalogClient::LoadLastCheck() {
    auto& s = m_settings;
    if (!s.AtRunTime() || !s.UseGlobalCatalog || !IsRegisteredHere())
        return;
    const auto reg = openStore();
    if (!reg)
        return;
    try {
        // A damaged value is as good as none: the component keeps its own date.
        const auto v = reg->readValue(CatalogEntryKey(s.CheckGUID), "LastCheck");
        // The stored date replaces the component's only when it is later, so LastCheck never moves
        // back.
        if (const auto stored = v ? v->date() : std::nullopt; stored && *stored > s.LastCheck)
            s.LastCheck = *stored;
    } catch (const std::exception& e) {
        logFailure("Cannot read the last check of", s.CheckGUID, e);
    }
}

void CatalogClient::SetCheckGUID(std::string_view text) {
    auto& s = m_settings;
    // A read-only catalog at run time deletes nothing, so the store is not even
    // opened to ask (the console rebinds its component for every product).
    const bool mayUnregister = s.Designing || !s.ReadOnlyCatalog;
    // The old entry is removed only when the GUID really changes, the component is not loading,
    // the old GUID is not null and the entry belongs to this executable.
    if (!s.Loading && text != s.CheckGUID && !IsNullGUID(s.CheckGUID) && mayUnregister &&
        IsRegisteredHere()) {
        // When the designer refuses, the old GUID stays and nothing is re-registered.
        if (s.Designing && OnConfirmUnregister && !OnConfirmUnregister())
            return;
        UnregisterFromCatalog();
    }
    const auto parsed = ParseGUID(text);
    // Text that is not a GUID, or is a null GUID, gets a new random one. Setting "" therefore
    // always gives a fresh GUID.
    s.CheckGUID = parsed && !IsNullGUID(*parsed) ? *parsed : NewGUID();
    // The entry is then written under the new GUID when running with the catalog on.
    RefreshCatalogEntry();
}

std::string CatalogClient::readEntryText(std::string_view name, const char* failing) const {
    if (!m_settings.UseGlobalCatalog || IsNullGUID(m_settings.CheckGUID))
        return {};
    const auto reg = openStore();
    if (!reg)
        return {};
    try {
        const auto v = reg->readValue(CatalogEntryKey(m_settings.CheckGUID), name);
        // A missing or non-string value gives "", the same as a read failure.
        if (v && (v->type == REG_SZ || v->type == REG_EXPAND_SZ))
            return v->data;
    } catch (const std::exception& e) {
        logFailure(failing, m_settings.CheckGUID, e);
    }
    return {};
}

std::string CatalogClient::SkipVersion() const {
    // Unreadable, nothing is skipped: the update is offered as usual.
    return readEntryText("SkipVersion", "Cannot read the skipped version of");
}

std::string CatalogClient::Channel() const {
    // Unreadable, the stable releases, which every product may have.
    return readEntryText(ChannelValue, "Cannot read the release channel of");
}

void CatalogClient::SetUseGlobalCatalog(bool value) {
    m_settings.UseGlobalCatalog = value;
    // The catalog is touched only when the wish differs from whether this executable is registered
    // now.
    if (m_settings.AtRunTime() && value != IsRegisteredHere())
        RegisterInCatalog(value);
}

} // namespace orveld
