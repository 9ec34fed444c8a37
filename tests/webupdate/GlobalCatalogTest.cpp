/*
 * Exercises the global catalog kept in the user registry, from both ends. On one end is
 * CatalogClient, which a component uses to register, refresh, unregister and read back its own
 * entry, keyed by its check GUID. On the other are the console functions that list, read, poll and
 * write back entries. Tests build settings with appSettings, act through the client or the free
 * functions, then check the store through UserRegistry reads or a full dump taken before and
 * after. Every UserRegistry opens the same store, so a write made through one object is seen
 * through another.
 */
#include "GlobalCatalog.h"

#include "CoreLog.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

using namespace orveld;

namespace {

// Two fixed, well-formed GUIDs; Guid is already braced upper case, so ParseGUID of its lower-case
// spelling must equal it.
const std::string Guid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const std::string Other = "{11111111-2222-4333-8444-555555555555}";

// Gives the eight in-memory bytes of a double, the form LastCheck takes in the store, so tests can
// compare raw binary values.
std::string dateBytes(double d) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &d, 8); // the test machines are little-endian, like the format
    return out;
}

// A full run-time configuration with the catalog on. The registration tests check the written
// entry against these values, e.g. PID from RunningMarker 4242 and Version from FileVersion.
// FileVersion is a callable, so tests can swap in one that throws or set it to null.
CatalogSettings appSettings(const std::string& guid = Guid) {
    CatalogSettings s;
    s.CheckGUID = guid;
    s.UseGlobalCatalog = true;
    s.ExeName = "/opt/Product/bin/product";
    s.Title = "Product";
    s.UpdatesRoot = "http://example.test/downloads/";
    s.SetupParams = "/SP- /SILENT";
    s.IndexName = "product";
    s.TempFile = "";
    s.WaitMutex = "PRODUCT_MUTEX";
    // The fraction checks that the whole double survives the binary round trip, not just its
    // integer part.
    s.LastCheck = 45000.5;
    s.RunningMarker = 4242;
    s.FileVersion = [] { return std::string("1.1.4.46"); };
    return s;
}

// Milliseconds since construction.
struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

// Every key and value of the store, for "nothing changed" checks.
std::string dump(UserRegistry& reg, const std::string& key = "") {
    // Recursive walk: the key's name, then each value as name=type:data, then each subkey, joined
    // with a backslash; an empty key starts at the root. A missing key still prints its name, so
    // deleting a key changes the dump.
    std::string out = key + "\n";
    if (!reg.keyExists(key))
        return out;
    for (const auto& v : reg.values(key))
        out += "  " + v.name + "=" + std::to_string(v.type) + ":" + v.data + "\n";
    for (const auto& sub : reg.subkeys(key))
        out += dump(reg, key.empty() ? sub : key + "\\" + sub);
    return out;
}

// --- GUID text ----------------------------------------------------------------------

TEST(CatalogGuid, NullTest) {
    // As the cases show, braced text made only of zeros and dashes counts as null, and so do empty
    // and blank text. Text without braces is never null, even the all-zero GUID.
    const struct {
        const char* text;
        bool null;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"{00000000-0000-0000-0000-000000000000}", true},
        {" {00000000-0000-0000-0000-000000000000} ", true},
        {"{00000000-0000-0000-0000-000000000001}", false},
        {"{0-0-0-0-0}", true}, // only the zeros are removed, whatever their count
        {"{----}", true},
        {"00000000-0000-0000-0000-000000000000", false},
        {"not a guid", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNullGUID(c.text), c.null) << '"' << c.text << '"';
}

TEST(CatalogGuid, ParseGivesBracedUpperCase) {
    // ParseGUID yields an optional: on success, the braced upper-case form with surrounding blanks
    // trimmed. It yields nothing for missing braces, a digit too few or too many, a wrong
    // separator, a non-hex digit or other brackets.
    EXPECT_EQ(ParseGUID("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"), Guid);
    EXPECT_EQ(ParseGUID(" " + Guid + "\t"), Guid);
    for (const char* bad :
         {"", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4}",
          "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4DD}", "{0A1B2C3D_4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
          "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G}", "(0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D)"})
        EXPECT_FALSE(ParseGUID(bad)) << bad;
}

// Each of 100 new GUIDs must already be canonical (ParseGUID returns it unchanged), must not be
// null, and must differ from every other one.
TEST(CatalogGuid, NewGuidsAreRandomAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto g = NewGUID();
        EXPECT_EQ(ParseGUID(g), g);
        EXPECT_FALSE(IsNullGUID(g));
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// --- The component's side ------------------------------------------------------------

TEST(CatalogComponent, RegisterWritesTheTenValuesInOrder) {
    // Registering writes the entry's values in a fixed order; the unnamed default value holds the
    // executable path.
    auto s = appSettings();
    CatalogClient(s).RegisterInCatalog(true);

    UserRegistry reg;
    const auto values = reg.values(CatalogEntryKey(Guid));
    // Names and types are compared by position, so the write order is part of the format.
    const std::vector<std::pair<std::string, RegType>> expected = {
        {"", REG_SZ},          {"Title", REG_SZ},     {"Version", REG_SZ},
        {"UpdateURL", REG_SZ}, {"RunParams", REG_SZ}, {"WebIndex", REG_SZ},
        {"TempFile", REG_SZ},  {"Mutex", REG_SZ},     {"LastCheck", REG_BINARY},
        {"PID", REG_DWORD}};
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, expected[i].first);
        EXPECT_EQ(values[i].type, expected[i].second) << values[i].name;
    }
    const auto key = CatalogEntryKey(Guid);
    EXPECT_EQ(reg.readString(key, ""), "/opt/Product/bin/product");
    EXPECT_EQ(reg.readString(key, "Title"), "Product");
    EXPECT_EQ(reg.readString(key, "Version"), "1.1.4.46");
    EXPECT_EQ(reg.readString(key, "UpdateURL"), "http://example.test/downloads/");
    EXPECT_EQ(reg.readString(key, "RunParams"), "/SP- /SILENT");
    EXPECT_EQ(reg.readString(key, "WebIndex"), "product");
    EXPECT_EQ(reg.readString(key, "TempFile"), "");
    EXPECT_EQ(reg.readString(key, "Mutex"), "PRODUCT_MUTEX");
    // LastCheck holds the raw double as REG_BINARY; PID holds RunningMarker as a DWORD.
    EXPECT_EQ(reg.readBinary(key, "LastCheck"), dateBytes(45000.5));
    EXPECT_EQ(reg.readDword(key, "PID"), 4242u);

    // Ending the application writes the running marker as 0, the rest unchanged.
    s.Destroying = true;
    CatalogClient(s).RefreshCatalogEntry();
    EXPECT_EQ(reg.readDword(key, "PID"), 0u);
    EXPECT_EQ(reg.readString(key, "Title"), "Product");
}

TEST(CatalogComponent, PublicKeyFollowsTheTenValuesOnlyWhenSet) {
    const std::string publicKey = "szEty3feIrsgnEVrYtroyubiudFRVxm2FPa35i4ipqk=";
    auto s = appSettings();
    s.PublicKey = publicKey;
    CatalogClient(s).RegisterInCatalog(true);
    UserRegistry reg;
    const auto key = CatalogEntryKey(Guid);
    auto values = reg.values(key);
    // PublicKey is appended as an eleventh REG_SZ value after PID, so the ten fixed positions do
    // not move.
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values[9].name, "PID");
    EXPECT_EQ(values[10].name, "PublicKey");
    EXPECT_EQ(values[10].type, REG_SZ);
    EXPECT_EQ(values[10].data, publicKey);

    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_EQ(r.PublicKey, publicKey);

    // A component without a key leaves none behind for the console to check with.
    s.PublicKey.clear();
    CatalogClient(s).RefreshCatalogEntry();
    // A refresh with an empty key removes the PublicKey value an earlier registration left, back
    // to ten values.
    EXPECT_EQ(reg.values(key).size(), 10u);
    EXPECT_FALSE(reg.valueExists(key, "PublicKey"));
    TAppData without;
    ReadCatalogEntry(reg, Guid, without);
    EXPECT_EQ(without.PublicKey, "");
}

TEST(CatalogComponent, VersionIsEmptyWithoutVersionResource) {
    auto s = appSettings();
    // A throwing FileVersion must not stop registration; Version is written empty. A null
    // FileVersion must be accepted too, which the later Title change being written shows.
    s.FileVersion = []() -> std::string { throw std::runtime_error("no version resource"); };
    CatalogClient(s).RegisterInCatalog(true);
    EXPECT_EQ(UserRegistry().readString(CatalogEntryKey(Guid), "Version"), "");
    s.FileVersion = nullptr;
    s.Title = "Again";
    CatalogClient(s).RegisterInCatalog(true);
    EXPECT_EQ(UserRegistry().readString(CatalogEntryKey(Guid), "Title"), "Again");
}

TEST(CatalogComponent, LastCheckNeverMovesBackThroughARegistration) {
    // Registration stores the later of the stored date and the component's date, e.g. stored 44000
    // against a component's 0 keeps 44000. A stored value of the wrong type or not eight bytes
    // long is ignored, and the component's date is written.
    const struct {
        const char* name;
        std::optional<RegValue> stored;
        double component;
        double expected;
    } cases[] = {
        {"absent", std::nullopt, 45000.5, 45000.5},
        {"earlier", RegValue{"LastCheck", REG_BINARY, dateBytes(44000)}, 45000.5, 45000.5},
        {"later", RegValue{"LastCheck", REG_BINARY, dateBytes(46000.25)}, 45000.5, 46000.25},
        {"equal", RegValue{"LastCheck", REG_BINARY, dateBytes(45000.5)}, 45000.5, 45000.5},
        {"component never checked", RegValue{"LastCheck", REG_BINARY, dateBytes(44000)}, 0, 44000},
        {"wrong type", RegValue{"LastCheck", REG_SZ, "yesterday"}, 45000.5, 45000.5},
        {"wrong size", RegValue{"LastCheck", REG_BINARY, "1234"}, 45000.5, 45000.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        // All cases share one store, so each starts from an absent entry before planting its own
        // stored value.
        reg.deleteKey(CatalogEntryKey(Guid));
        if (c.stored)
            reg.writeValue(CatalogEntryKey(Guid), *c.stored);
        auto s = appSettings();
        s.LastCheck = c.component;
        CatalogClient(s).RegisterInCatalog(true);
        EXPECT_EQ(reg.readDate(CatalogEntryKey(Guid), "LastCheck"), c.expected);
        EXPECT_EQ(s.LastCheck, c.component) << "registering does not change the component's date";
    }
}

// Each guard must block every write: loading stored settings, design time, the catalog switched
// off, and a GUID that IsNullGUID accepts. Even unregistering with a null GUID must leave the
// foreign entry alone.
TEST(CatalogComponent, NothingIsWrittenOutsideRunTimeOrWithANullGuid) {
    UserRegistry reg;
    // An unrelated entry makes the dump non-trivial, so deleting the whole catalog key by mistake
    // would show.
    reg.writeString("Software\\ORVELD\\Quorvane\\Apps\\" + Other, "Title", "Someone else");
    const auto before = dump(reg);

    auto loading = appSettings();
    loading.Loading = true;
    CatalogClient(loading).RegisterInCatalog(true);
    auto designing = appSettings();
    designing.Designing = true;
    CatalogClient(designing).RefreshCatalogEntry();
    auto off = appSettings();
    off.UseGlobalCatalog = false;
    CatalogClient(off).RefreshCatalogEntry();
    for (const char* nullGuid : {"", "{00000000-0000-0000-0000-000000000000}"}) {
        auto s = appSettings(nullGuid);
        CatalogClient(s).RegisterInCatalog(true);
        CatalogClient(s).UnregisterFromCatalog();
    }
    EXPECT_EQ(dump(reg), before);
}

// The client sees later changes to s, so the flags are reset at the top of each pass to let the
// setup write. With ReadOnlyCatalog set, every call leaves the store exactly as dumped, whether or
// not the entry existed. That covers switching UseGlobalCatalog off and on, refreshing and
// unregistering, and a changed LastCheck.
TEST(CatalogComponent, ReadOnlyCatalogLeavesTheStoreUntouched) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient client(s);
    for (bool entryExists : {false, true}) {
        SCOPED_TRACE(entryExists ? "entry exists" : "no entry");
        s.ReadOnlyCatalog = false;
        s.UseGlobalCatalog = true;
        if (entryExists)
            client.RegisterInCatalog(true);
        else
            client.UnregisterFromCatalog();
        s.ReadOnlyCatalog = true;
        const auto before = dump(reg);
        client.SetUseGlobalCatalog(true);
        client.SetUseGlobalCatalog(false);
        client.SetUseGlobalCatalog(true);
        client.RegisterInCatalog(true);
        client.RefreshCatalogEntry();
        client.UnregisterFromCatalog();
        s.LastCheck = 99999;
        client.RefreshCatalogEntry();
        EXPECT_EQ(dump(reg), before);
    }
}

// SetUseGlobalCatalog(true) writes the entry at once. Setting it to false deletes only that
// entry's key, so CatalogKey itself remains.
TEST(CatalogComponent, SwitchingUseGlobalCatalogWritesOrDeletesTheEntry) {
    UserRegistry reg;
    auto s = appSettings();
    s.UseGlobalCatalog = false;
    CatalogClient client(s);
    client.SetUseGlobalCatalog(true);
    EXPECT_TRUE(reg.keyExists(CatalogEntryKey(Guid)));
    EXPECT_TRUE(client.IsRegisteredHere());
    client.SetUseGlobalCatalog(false);
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Guid)));
    EXPECT_TRUE(reg.keyExists(std::string(CatalogKey))) << "only the entry goes, not the catalog";
}

// The check reads the entry's default value and compares it with ExeName, ignoring case. REG_SZ
// and REG_EXPAND_SZ count; REG_BINARY, an empty path, another path or a missing default value do
// not.
TEST(CatalogComponent, IsRegisteredHereComparesTheExecutablePath) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient client(s);
    EXPECT_FALSE(client.IsRegisteredHere()) << "no entry";
    const auto key = CatalogEntryKey(Guid);
    const struct {
        RegValue value;
        bool here;
    } cases[] = {
        {{"", REG_SZ, "/opt/Product/bin/product"}, true},
        {{"", REG_SZ, "/OPT/product/BIN/Product"}, true},
        {{"", REG_EXPAND_SZ, "/opt/Product/bin/product"}, true},
        {{"", REG_SZ, "/home/me/Product/product"}, false},
        {{"", REG_SZ, ""}, false},
        {{"", REG_BINARY, "/opt/Product/bin/product"}, false},
    };
    for (const auto& c : cases) {
        reg.writeValue(key, c.value);
        EXPECT_EQ(client.IsRegisteredHere(), c.here) << c.value.data;
    }
    reg.deleteValue(key, "");
    EXPECT_FALSE(client.IsRegisteredHere()) << "key without default value";
}

// LoadLastCheck copies the stored date into s.LastCheck only when the entry's path is this
// executable and the stored date is later. For example, a stored 46000 lifts 45000 to 46000 but
// leaves 47000 alone. An unreadable stored value leaves the component's date as it was.
TEST(CatalogComponent, LoadLastCheckTakesOnlyALaterDateOfItsOwnEntry) {
    UserRegistry reg;
    const auto key = CatalogEntryKey(Guid);
    reg.writeString(key, "", "/opt/Product/bin/product");
    reg.writeBinary(key, "LastCheck", dateBytes(46000));

    auto s = appSettings();
    s.LastCheck = 45000;
    CatalogClient(s).LoadLastCheck();
    EXPECT_EQ(s.LastCheck, 46000);

    s.LastCheck = 47000;
    CatalogClient(s).LoadLastCheck();
    EXPECT_EQ(s.LastCheck, 47000);

    auto other = appSettings();
    other.ExeName = "/elsewhere/product";
    other.LastCheck = 1;
    CatalogClient(other).LoadLastCheck();
    EXPECT_EQ(other.LastCheck, 1) << "another copy's entry is not loaded";

    reg.writeString(key, "LastCheck", "garbage");
    s.LastCheck = 5;
    CatalogClient(s).LoadLastCheck();
    EXPECT_EQ(s.LastCheck, 5);
}

// SetCheckGUID replaces empty, blank, null, non-GUID and unbraced text with a fresh random GUID on
// every call. A valid GUID in any case is stored in canonical form.
TEST(CatalogComponent, UnusableGuidTextsGiveARandomGuid) {
    for (const char* text : {"", "   ", "{00000000-0000-0000-0000-000000000000}", "no guid at all",
                             "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}) {
        auto s = appSettings();
        s.UseGlobalCatalog = false;
        CatalogClient client(s);
        client.SetCheckGUID(text);
        const auto first = s.CheckGUID;
        EXPECT_EQ(ParseGUID(first), first) << text;
        EXPECT_FALSE(IsNullGUID(first)) << text;
        client.SetCheckGUID(text);
        EXPECT_NE(s.CheckGUID, first) << "a new one each time: " << text;
    }
    auto s = appSettings();
    CatalogClient(s).SetCheckGUID("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
    EXPECT_EQ(s.CheckGUID, Guid);
}

// With the catalog on, changing the GUID deletes the old entry if it belongs to this executable
// and registers under the new GUID.
TEST(CatalogComponent, ChangingTheGuidMovesItsOwnEntry) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient client(s);
    client.RegisterInCatalog(true);
    client.SetCheckGUID(Other);
    EXPECT_EQ(s.CheckGUID, Other);
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Guid)));
    EXPECT_EQ(reg.readString(CatalogEntryKey(Other), "Title"), "Product");

    // An entry that another copy owns stays when this copy changes its GUID.
    reg.writeString(CatalogEntryKey(Guid), "", "/elsewhere/product");
    // Only the field is reset, bypassing the setter, so the next change starts from an entry owned
    // by another path.
    s.CheckGUID = Guid;
    client.SetCheckGUID(Other);
    EXPECT_EQ(reg.readString(CatalogEntryKey(Guid), ""), "/elsewhere/product");

    // While loading stored settings the old entry is not touched and nothing is written.
    s.CheckGUID = Other;
    s.Loading = true;
    client.SetCheckGUID(Guid);
    EXPECT_EQ(s.CheckGUID, Guid);
    EXPECT_TRUE(reg.keyExists(CatalogEntryKey(Other)));
    EXPECT_EQ(reg.readString(CatalogEntryKey(Guid), ""), "/elsewhere/product");
}

// In design mode a GUID change first calls OnConfirmUnregister once. Returning false keeps both
// the old GUID and its entry. Returning true deletes the entry and takes the new GUID, without
// registering under it.
TEST(CatalogComponent, DesignModeQuestionCanKeepTheEntry) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient client(s);
    client.RegisterInCatalog(true);
    s.Designing = true;
    int asked = 0;
    client.OnConfirmUnregister = [&] {
        ++asked;
        return false;
    };
    client.SetCheckGUID(Other);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.CheckGUID, Guid);
    EXPECT_TRUE(reg.keyExists(CatalogEntryKey(Guid)));

    client.OnConfirmUnregister = [&] { return true; };
    client.SetCheckGUID(Other);
    EXPECT_EQ(s.CheckGUID, Other);
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Guid)));
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Other))) << "design mode never writes";
}

// The lines the core logs while it lives.
class LogCapture {
public:
    // Installs a sink that records "category: text" and keeps the sink it replaced, which the
    // destructor restores. Nested captures therefore unwind correctly only when destroyed in
    // reverse order.
    LogCapture() {
        m_before = SetCoreLogSink([this](std::string_view category, std::string_view text) {
            lines.push_back(std::string(category) + ": " + std::string(text));
        });
    }
    ~LogCapture() { SetCoreLogSink(std::move(m_before)); }
    std::vector<std::string> lines;

private:
    CoreLogSink m_before;
};

// A directory cannot be opened as a store, yet every call must return quietly. The GUID setter
// still takes the new GUID, LastCheck keeps its value, and each logged line is a catalog-open
// failure.
TEST(CatalogComponent, UnusableStoreIsSilentButLogged) {
    LogCapture log;
    auto s = appSettings();
    CatalogClient client(s, testsupport::testDir()); // a folder, not a store file
    EXPECT_FALSE(client.IsRegisteredHere());
    client.RegisterInCatalog(true);
    client.LoadLastCheck();
    client.SetCheckGUID(Other);
    EXPECT_EQ(s.CheckGUID, Other);
    EXPECT_EQ(s.LastCheck, 45000.5);
    ASSERT_FALSE(log.lines.empty());
    for (const auto& line : log.lines)
        EXPECT_THAT(line, testing::StartsWith("orveld.catalog: Cannot open the catalog: "));
}

// The first registration succeeds; then the values table is damaged. Registering, unregistering
// and LoadLastCheck must each log a line that starts with its own action and the GUID and mentions
// malformed.
TEST(CatalogComponent, FailedWritesOfADamagedStoreAreLogged) {
    auto s = appSettings();
    CatalogClient(s).RegisterInCatalog(true);
    testsupport::damageStoreTable(testsupport::registryPath(), "vals");
    LogCapture log;
    s.LastCheck = 45001;
    CatalogClient client(s);
    client.RegisterInCatalog(true);
    client.UnregisterFromCatalog();
    client.LoadLastCheck();
    EXPECT_EQ(s.LastCheck, 45001) << "the component goes on with its own date";
    const auto logged = [&](const std::string& start) {
        return std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
            return line.rfind("orveld.catalog: " + start + " " + Guid + ": ", 0) == 0 &&
                   line.find("malformed") != std::string::npos;
        });
    };
    const std::string all = testing::PrintToString(log.lines);
    EXPECT_TRUE(logged("Cannot register")) << all;
    EXPECT_TRUE(logged("Cannot unregister")) << all;
    EXPECT_TRUE(logged("Cannot read the catalog entry")) << all;
}

// --- The console's side --------------------------------------------------------------

void writeEntry(UserRegistry& reg, const std::string& guid, std::vector<RegValue> values) {
    // Writes each value exactly as given, with no type check, so console tests can plant entries
    // of any shape, wrong types included.
    for (const auto& v : values)
        reg.writeValue(CatalogEntryKey(guid), v);
}

// A missing catalog key and an empty one both list nothing, without error.
TEST(CatalogConsole, NoCatalogKeyListsNothing) {
    UserRegistry reg;
    EXPECT_TRUE(ListCatalogEntries(reg).empty());
    EXPECT_TRUE(ReadCatalog(reg).empty());
    reg.createKey(std::string(CatalogKey));
    EXPECT_TRUE(ReadCatalog(reg).empty());
}

TEST(CatalogConsole, ReadsEveryValueOfAnEntry) {
    UserRegistry reg;
    auto s = appSettings();
    s.TempFile = "prodtmp";
    CatalogClient(s).RegisterInCatalog(true);

    // Fields the catalog does not store are reset by ReadCatalogEntry, so a reused record carries
    // no stale NewVersion or ReleaseNotes.
    TAppData r;
    r.NewVersion = "stale";
    r.ReleaseNotes = "stale";
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_TRUE(r.FromCatalog);
    EXPECT_EQ(r.GUID, Guid);
    EXPECT_EQ(r.ExeName, "/opt/Product/bin/product");
    EXPECT_EQ(r.Title, "Product");
    EXPECT_EQ(r.Version, "1.1.4.46");
    EXPECT_EQ(r.UpdateURL, "http://example.test/downloads/");
    EXPECT_EQ(r.RunParams, "/SP- /SILENT");
    EXPECT_EQ(r.WebIndex, "product");
    EXPECT_EQ(r.TempFile, "prodtmp");
    EXPECT_EQ(r.Mutex, "PRODUCT_MUTEX");
    EXPECT_EQ(r.LastCheck, 45000.5);
    EXPECT_EQ(r.PID, 4242);
    EXPECT_EQ(r.NewVersion, "");
    EXPECT_EQ(r.ReleaseNotes, "");
}

// Value names match ignoring case. WebIndex falls back to Title, and TempFile to a fixed default,
// when missing or empty; absent LastCheck and PID read as 0.
TEST(CatalogConsole, DefaultsForMissingOrEmptyValues) {
    const struct {
        const char* name;
        std::vector<RegValue> values;
        const char* webIndex;
        const char* tempFile;
    } cases[] = {
        {"both missing", {{"Title", REG_SZ, "Tool"}}, "Tool", "_quorv$"},
        {"both empty",
         {{"Title", REG_SZ, "Tool"}, {"WebIndex", REG_SZ, ""}, {"TempFile", REG_SZ, ""}},
         "Tool",
         "_quorv$"},
        {"both given",
         {{"Title", REG_SZ, "Tool"}, {"webindex", REG_EXPAND_SZ, "toolidx"}, {"TEMPFILE", REG_SZ, "tt"}},
         "toolidx",
         "tt"},
        {"no title either", {{"Version", REG_SZ, "1.0.0.0"}}, "", "_quorv$"},
        // The title names the index whole, as the component takes it; a stored
        // name loses its extension, as the component's setter strips it.
        {"a title with a dot", {{"Title", REG_SZ, "Foo 2.0"}}, "Foo 2.0", "_quorv$"},
        {"a stored name with an extension",
         {{"Title", REG_SZ, "Foo 2.0"}, {"WebIndex", REG_SZ, "Foo.xml"}},
         "Foo",
         "_quorv$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        reg.deleteKey(CatalogEntryKey(Guid));
        writeEntry(reg, Guid, c.values);
        TAppData r;
        ReadCatalogEntry(reg, Guid, r);
        EXPECT_EQ(r.WebIndex, c.webIndex);
        EXPECT_EQ(r.TempFile, c.tempFile);
        EXPECT_EQ(r.LastCheck, 0) << "no LastCheck reads as never";
        EXPECT_EQ(r.PID, 0);
        EXPECT_TRUE(r.FromCatalog);
    }
}

// SkipVersion (REG_SZ) and Pinned (DWORD) are written only by their setters, which return false
// for a GUID with no entry.
TEST(CatalogConsole, TheUsersChoicesAreExtraValuesWrittenOnlyWhenSet) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient(s).RegisterInCatalog(true);
    const auto valueNames = [&] {
        std::vector<std::string> names;
        for (const auto& v : reg.values(CatalogEntryKey(Guid)))
            names.push_back(v.name);
        return names;
    };
    const auto plain = valueNames();
    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_EQ(r.SkipVersion, "");
    EXPECT_FALSE(r.Pinned);

    ASSERT_TRUE(SetSkipVersion(reg, Guid, "1.2.0.0"));
    ASSERT_TRUE(SetPinned(reg, Guid, true));
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_EQ(r.SkipVersion, "1.2.0.0");
    EXPECT_TRUE(r.Pinned);
    EXPECT_EQ(reg.readValue(CatalogEntryKey(Guid), "SkipVersion")->type, REG_SZ);
    EXPECT_EQ(reg.readDword(CatalogEntryKey(Guid), "Pinned"), 1u);

    // A registration of the application rewrites its ten values and keeps the user's choices.
    CatalogClient(s).RegisterInCatalog(true);
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_EQ(r.SkipVersion, "1.2.0.0");
    EXPECT_TRUE(r.Pinned);

    // Unpinning says so (0); offering the version again removes the value.
    ASSERT_TRUE(SetPinned(reg, Guid, false));
    ASSERT_TRUE(SetSkipVersion(reg, Guid, ""));
    EXPECT_EQ(reg.readDword(CatalogEntryKey(Guid), "Pinned"), 0u);
    EXPECT_FALSE(reg.valueExists(CatalogEntryKey(Guid), "SkipVersion"));
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_FALSE(r.Pinned);
    auto withPinned = plain;
    withPinned.push_back("Pinned");
    EXPECT_EQ(valueNames(), withPinned);

    // No entry is made for a product that is not in the catalog.
    EXPECT_FALSE(SetSkipVersion(reg, Other, "1.0.0.0"));
    EXPECT_FALSE(SetPinned(reg, Other, true));
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Other)));
}

// Without an entry FromCatalog stays false, and write-back writes nothing even after GUID is
// filled in, so the console cannot create an entry from an empty record.
TEST(CatalogConsole, MissingEntryGivesAnEmptyRecordThatIsNeverWrittenBack) {
    UserRegistry reg;
    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_FALSE(r.FromCatalog);
    EXPECT_EQ(r.GUID, "");
    EXPECT_EQ(r.TempFile, "");
    r.GUID = Guid;
    r.Version = "9.9.9.9";
    WriteBackCatalogEntry(reg, r);
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Guid)));
}

// A wrong type in one entry makes ReadCatalogEntry throw RegistryTypeError. ReadCatalog instead
// skips just that entry and keeps its neighbours in order.
TEST(CatalogConsole, EntryWithAValueOfTheWrongTypeIsLeftOut) {
    const struct {
        const char* name;
        RegValue bad;
    } cases[] = {
        {"Title as REG_DWORD", {"Title", REG_DWORD, std::string("\x01\0\0\0", 4)}},
        {"default value as REG_BINARY", {"", REG_BINARY, "/x"}},
        {"LastCheck as REG_SZ", {"LastCheck", REG_SZ, "45000"}},
        {"LastCheck of 4 bytes", {"LastCheck", REG_BINARY, "abcd"}},
        {"PID as REG_SZ", {"PID", REG_SZ, "12"}},
        {"PID as REG_BINARY", {"PID", REG_BINARY, std::string("\x01\0\0\0", 4)}},
        {"WebIndex as REG_BINARY", {"WebIndex", REG_BINARY, "idx"}},
        {"SkipVersion as REG_DWORD", {"SkipVersion", REG_DWORD, std::string("\x02\0\0\0", 4)}},
        {"Pinned as REG_SZ", {"Pinned", REG_SZ, "1"}},
    };
    // These sort before and after Guid, so the broken entry lies between two good ones.
    const std::string before = "{00000000-0000-0000-0000-00000000000A}";
    const std::string after = "{FFFFFFFF-0000-0000-0000-00000000000B}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        reg.deleteKey(std::string(CatalogKey));
        writeEntry(reg, before, {{"Title", REG_SZ, "First"}});
        writeEntry(reg, Guid, {{"Title", REG_SZ, "Broken"}, c.bad});
        writeEntry(reg, after, {{"Title", REG_SZ, "Last"}});

        TAppData r;
        EXPECT_THROW(ReadCatalogEntry(reg, Guid, r), RegistryTypeError);
        const auto listed = ReadCatalog(reg);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].Title, "First");
        EXPECT_EQ(listed[1].Title, "Last");
    }
}

// The listing is ordered ignoring case, but names keep their stored case, so the lower-case a
// entry comes first.
TEST(CatalogConsole, ListsInTheStoresOrderIgnoringCase) {
    UserRegistry reg;
    for (const char* g : {"{C0000000-0000-0000-0000-000000000001}", "{a0000000-0000-0000-0000-000000000001}",
                          "{B0000000-0000-0000-0000-000000000001}"})
        reg.writeString(CatalogEntryKey(g), "Title", g);
    const auto entries = ListCatalogEntries(reg);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "{a0000000-0000-0000-0000-000000000001}") << "names as stored";
    EXPECT_EQ(entries[1], "{B0000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(entries[2], "{C0000000-0000-0000-0000-000000000001}");
}

// Write-back stores the record's Version and the later LastCheck, never rewrites other values such
// as Title, and adds none. For example, stored 46000 against 45001.75 keeps 46000.
TEST(CatalogConsole, WriteBackKeepsTheLaterLastCheck) {
    const struct {
        const char* name;
        double stored;
        double record;
        double expected;
    } cases[] = {
        {"record later", 45000, 45001.75, 45001.75},
        {"stored later", 46000, 45001.75, 46000},
        {"record never checked", 46000, 0, 46000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        auto s = appSettings();
        s.LastCheck = c.stored;
        CatalogClient(s).RegisterInCatalog(true);
        TAppData r;
        ReadCatalogEntry(reg, Guid, r);
        r.LastCheck = c.record;
        r.Version = "2.0.0.0";
        r.Title = "Not written";
        WriteBackCatalogEntry(reg, r);
        const auto key = CatalogEntryKey(Guid);
        EXPECT_EQ(reg.readDate(key, "LastCheck"), c.expected);
        EXPECT_EQ(reg.readString(key, "Version"), "2.0.0.0");
        EXPECT_EQ(reg.readString(key, "Title"), "Product");
        EXPECT_EQ(reg.values(key).size(), 10u);
    }
}

// The record was read with FromCatalog true, so a deleted entry is recreated with just Version and
// then LastCheck.
TEST(CatalogConsole, WriteBackRecreatesADeletedEntryWithTwoValues) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient(s).RegisterInCatalog(true);
    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    reg.deleteKey(CatalogEntryKey(Guid));
    WriteBackCatalogEntry(reg, r);
    const auto values = reg.values(CatalogEntryKey(Guid));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "Version");
    EXPECT_EQ(values[0].data, "1.1.4.46");
    EXPECT_EQ(values[1].name, "LastCheck");
    EXPECT_EQ(values[1].data, dateBytes(45000.5));
}

// A LastCheck that became unreadable after the read counts as absent, so the record's date is
// written.
TEST(CatalogConsole, WriteBackReplacesAnUnreadableLastCheck) {
    UserRegistry reg;
    writeEntry(reg, Guid, {{"Title", REG_SZ, "T"}});
    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    reg.writeString(CatalogEntryKey(Guid), "LastCheck", "broken meanwhile");
    r.LastCheck = 45000;
    WriteBackCatalogEntry(reg, r);
    EXPECT_EQ(reg.readDate(CatalogEntryKey(Guid), "LastCheck"), 45000);
}

// The Version text comes back only when the entry exists and Version is a string; a DWORD Version
// gives nothing.
TEST(CatalogConsole, PollVersion) {
    UserRegistry reg;
    EXPECT_EQ(PollCatalogVersion(reg, Guid), std::nullopt);
    writeEntry(reg, Guid, {{"Title", REG_SZ, "T"}});
    EXPECT_EQ(PollCatalogVersion(reg, Guid), std::nullopt);
    reg.writeString(CatalogEntryKey(Guid), "Version", "3.0.0.1");
    EXPECT_EQ(PollCatalogVersion(reg, Guid), "3.0.0.1");
    reg.writeDword(CatalogEntryKey(Guid), "Version", 3);
    EXPECT_EQ(PollCatalogVersion(reg, Guid), std::nullopt);
}

// Write-back keeps the later of the stored and the record's Version. A newer version the
// application wrote meanwhile therefore survives, a deleted value is restored, and LastCheck still
// merges as before.
TEST(CatalogConsole, WriteBackNeverMovesAStoredVersionBack) {
    const struct {
        const char* name;
        std::function<void(UserRegistry&)> meanwhile; // what another program does
        const char* consoleVersion;                   // the record's Version at write-back
        std::optional<std::string> expected;
    } cases[] = {
        {"the application updated itself",
         [](UserRegistry& r) { r.writeString(CatalogEntryKey(Guid), "Version", "1.2.0.0"); }, "1.1.4.46",
         "1.2.0.0"},
        {"the console learnt a new version", [](UserRegistry&) {}, "1.3.0.0", "1.3.0.0"},
        {"the value was deleted", [](UserRegistry& r) { r.deleteValue(CatalogEntryKey(Guid), "Version"); },
         "1.1.4.46", "1.1.4.46"},
        {"nothing changed", [](UserRegistry&) {}, "1.1.4.46", "1.1.4.46"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        reg.deleteKey(CatalogKey);
        auto s = appSettings();
        CatalogClient(s).RegisterInCatalog(true);
        TAppData r;
        ReadCatalogEntry(reg, Guid, r);
        c.meanwhile(reg);
        r.Version = c.consoleVersion;
        r.LastCheck = 46000;
        WriteBackCatalogEntry(reg, r);
        EXPECT_EQ(reg.readString(CatalogEntryKey(Guid), "Version"), c.expected);
        EXPECT_EQ(reg.readDate(CatalogEntryKey(Guid), "LastCheck"), 46000) << "LastCheck keeps its merge";
    }
}

// Another process holds the store's write lock. Reading the catalog must not wait for it. Writing
// back five records as one batch must fail once, after about one busy time-out, with a "locked"
// error and nothing written. The default time-out is shortened for the test and set to 10000 at
// the end.
TEST(CatalogConsole, ABusyStoreCostsReadsNothingAndAllWriteBacksOneTimeOut) {
    constexpr int kTimeoutMs = 1500;
    UserRegistry::setDefaultBusyTimeoutMs(kTimeoutMs);
    std::vector<TAppData> records;
    {
        UserRegistry reg;
        for (int i = 0; i < 5; ++i) {
            // i + 1 runs from 1 to 5, a single digit, so each text stays a well-formed GUID.
            auto s = appSettings("{00000000-0000-4000-8000-00000000000" + std::to_string(i + 1) + "}");
            CatalogClient(s).RegisterInCatalog(true);
        }
        records = ReadCatalog(reg);
    }
    ASSERT_EQ(records.size(), 5u);
    std::vector<const TAppData*> pointers;
    for (auto& r : records) {
        r.LastCheck = 47000;
        pointers.push_back(&r);
    }
    std::string before;
    {
        testsupport::StoreWriteLock lock(testsupport::registryPath());
        UserRegistry reg;
        before = dump(reg, std::string(CatalogKey));
        Stopwatch timer;
        EXPECT_EQ(ReadCatalog(reg).size(), 5u);
        EXPECT_LT(timer.ms(), kTimeoutMs) << "a read waited for the writer";

        // Assigning a default-built Stopwatch restarts it at now.
        timer = {};
        try {
            WriteBackCatalogEntries(reg, pointers);
            ADD_FAILURE() << "the write-back succeeded while another process held the write lock";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
        }
        // At least the time-out, less 100 ms of slack, but under three time-outs; waiting once per
        // record would take five.
        EXPECT_GE(timer.ms(), kTimeoutMs - 100);
        EXPECT_LT(timer.ms(), 3 * kTimeoutMs) << "one time-out for all records, not one each";
    }
    UserRegistry reg;
    EXPECT_EQ(dump(reg, std::string(CatalogKey)), before) << "nothing written";
    // Once the lock is released, the same batch goes through.
    WriteBackCatalogEntries(reg, pointers);
    EXPECT_EQ(reg.readDate(CatalogEntryKey(records[4].GUID), "LastCheck"), 47000);
    UserRegistry::setDefaultBusyTimeoutMs(10000);
}

// Damaging the key index or the values table empties the listing and reports each failure through
// the callback, not as a type error and with a malformed message. A planted wrong type is reported
// once, flagged WrongType and naming its GUID.
TEST(CatalogConsole, ListingADamagedStoreReportsWhatWasLeftOut) {
    for (const std::string table : {"sqlite_autoindex_keys_1", "vals"}) {
        SCOPED_TRACE(table);
        // Each pass starts from a fresh store file.
        std::filesystem::remove(testsupport::registryPath());
        {
            UserRegistry reg;
            for (int i = 0; i < 3; ++i) {
                auto s = appSettings("{00000000-0000-4000-8000-00000000000" + std::to_string(i + 1) + "}");
                CatalogClient(s).RegisterInCatalog(true);
            }
        }
        testsupport::damageStoreTable(testsupport::registryPath(), table);
        std::vector<CatalogReadError> errors;
        UserRegistry reg;
        const auto listed = ReadCatalog(reg, [&](const CatalogReadError& e) { errors.push_back(e); });
        EXPECT_TRUE(listed.empty());
        ASSERT_FALSE(errors.empty());
        for (const auto& e : errors) {
            EXPECT_FALSE(e.WrongType);
            EXPECT_NE(e.Message.find("malformed"), std::string::npos) << e.Message;
        }
    }
    // A value of the wrong type is reported as such.
    std::filesystem::remove(testsupport::registryPath());
    UserRegistry reg;
    writeEntry(reg, Other, {{"Title", REG_DWORD, std::string(4, '\0')}});
    std::vector<CatalogReadError> errors;
    EXPECT_TRUE(ReadCatalog(reg, [&](const CatalogReadError& e) { errors.push_back(e); }).empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].WrongType);
    EXPECT_EQ(errors[0].GUID, Other);
}

} // namespace
