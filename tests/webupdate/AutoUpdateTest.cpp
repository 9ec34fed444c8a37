/*
 * Exercises the auto-update pieces around the catalog. Only SetAutoUpdate and RecordAutoUpdate
 * write the per-product AutoUpdate choice and LastAutoUpdate record, and registration keeps both.
 * The file also covers the text and announcement lines built from that record, the predicates that
 * decide which products a run may and will update, failure records kept apart from the catalog,
 * and the helpers that tell whether a product runs, by named-mutex file or by process ID. The
 * catalog tests register through CatalogClient first, because the setters refuse a GUID that has
 * no entry.
 */
#include "AutoUpdate.h"
#include "Announcements.h"
#include "ProductRunning.h"

#include "TestSupport.h"
#include "UserRegistry.h"

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using namespace orveld;

namespace {

const std::string Guid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const std::string Other = "{11111111-2222-4333-8444-555555555555}";

// FileVersion supplies the version that registration stores as the entry's Version, as the check
// after the second registration shows.
CatalogSettings appSettings() {
    CatalogSettings s;
    s.CheckGUID = Guid;
    s.UseGlobalCatalog = true;
    s.ExeName = "/opt/Product/bin/product";
    s.Title = "Product";
    s.PublicKey = "key";
    s.RunningMarker = 4242;
    s.FileVersion = [] { return std::string("1.1.0.0"); };
    return s;
}

TEST(AutoUpdateChoice, IsWrittenOnlyByTheUserAndKeptByRegistration) {
    UserRegistry reg;
    auto s = appSettings();
    CatalogClient(s).RegisterInCatalog(true);
    const std::string key = CatalogEntryKey(Guid);
    EXPECT_FALSE(reg.valueExists(key, "AutoUpdate")) << "a registration never sets it";
    TAppData r;
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_FALSE(r.AutoUpdate);

    ASSERT_TRUE(SetAutoUpdate(reg, Guid, true));
    // LastAutoUpdate holds the day of the given date value in year-month-day form, then a space
    // and the version; the fraction of the day is dropped.
    ASSERT_TRUE(RecordAutoUpdate(reg, Guid, "1.2.0.0", 46392.75)); // 2027-01-05 18:00
    EXPECT_EQ(reg.readDword(key, "AutoUpdate"), 1u);
    EXPECT_EQ(reg.readString(key, "LastAutoUpdate"), "2027-01-05 1.2.0.0");

    // The application starts again after its update and registers anew.
    s.FileVersion = [] { return std::string("1.2.0.0"); };
    // Re-registration rewrites Version from the new FileVersion but leaves both user-written
    // values in place.
    CatalogClient(s).RegisterInCatalog(true);
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_TRUE(r.AutoUpdate);
    EXPECT_EQ(r.LastAutoUpdate, "2027-01-05 1.2.0.0");
    EXPECT_EQ(r.Version, "1.2.0.0");

    // Turning the choice off writes 0 rather than removing the value.
    ASSERT_TRUE(SetAutoUpdate(reg, Guid, false));
    EXPECT_EQ(reg.readDword(key, "AutoUpdate"), 0u);
    ReadCatalogEntry(reg, Guid, r);
    EXPECT_FALSE(r.AutoUpdate);

    // No entry is made for a product that is not in the catalog.
    EXPECT_FALSE(SetAutoUpdate(reg, Other, true));
    EXPECT_FALSE(RecordAutoUpdate(reg, Other, "1.0.0.0", 46392.0));
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Other)));
}

// Each case starts from an entry holding only Title and one value of the wrong registry type.
// Reading it throws RegistryTypeError instead of treating the value as absent or false.
TEST(AutoUpdateChoice, ValuesOfTheWrongTypeLeaveTheEntryOut) {
    const struct {
        const char* name;
        RegValue bad;
    } cases[] = {
        {"AutoUpdate as REG_SZ", {"AutoUpdate", REG_SZ, "1"}},
        {"AutoUpdate as REG_BINARY", {"AutoUpdate", REG_BINARY, std::string("\x01\0\0\0", 4)}},
        {"LastAutoUpdate as REG_DWORD", {"LastAutoUpdate", REG_DWORD, std::string("\x01\0\0\0", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry reg;
        reg.deleteKey(CatalogEntryKey(Guid));
        reg.writeString(CatalogEntryKey(Guid), "Title", "Product");
        reg.writeValue(CatalogEntryKey(Guid), c.bad);
        TAppData r;
        EXPECT_THROW(ReadCatalogEntry(reg, Guid, r), RegistryTypeError);
    }
}

// Text appears only for a year-month-day date with two-digit fields, followed by one space and a
// non-empty version, which may itself contain spaces; anything else yields an empty string.
TEST(AutoUpdateText, DetailsSayWhenAndToWhatAProductWasUpdated) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"2027-01-05 2.1.0.0", "Updated automatically to 2.1.0.0 on 2027-01-05"},
        {"2027-01-05 2.1 beta", "Updated automatically to 2.1 beta on 2027-01-05"},
        {"", ""},
        {"2027-01-05", ""},
        {"2027-01-05 ", ""},
        {"2027-1-05 2.1.0.0", ""},
        {"2027-01-05T2.1.0.0", ""},
        {"yesterday 2.1.0.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TAppData r;
        r.LastAutoUpdate = c.value;
        EXPECT_EQ(AutoUpdatedText(r), c.text);
    }
}

TEST(AutoUpdateText, AnnouncementLinesKeepTheLimitsOfAnnouncements) {
    std::vector<AutoUpdateLine> lines;
    for (int i = 1; i <= 6; ++i)
        lines.push_back({"App" + std::to_string(i), std::to_string(i) + ".0", i == 2 ? "no space left" : ""});
    lines[0].Title = "Evil\nApp1";
    // Titles are flattened as in announcements, and a non-empty error follows the version after ":
    // ". Past five lines, the rest are counted, and a single long line is cut to exactly
    // AnnouncementLineLimit characters.
    EXPECT_EQ(AutoUpdateBody(lines),
              "Evil App1 1.0\nApp2 2.0: no space left\nApp3 3.0\nApp4 4.0\nApp5 5.0\nand 1 more");
    const std::vector<AutoUpdateLine> longOne{{std::string(300, 'x'), "1.0", ""}};
    EXPECT_EQ(AutoUpdateBody(longOne).size(), AnnouncementLineLimit);
}

TEST(AutoUpdateChoice, OnlyOptedInSignedProductsThatAreFreeAreTakenByTheRun) {
    const struct {
        const char* name;
        bool autoUpdate;
        const char* publicKey;
        bool pinned;
        bool may;
        bool will;
    } cases[] = {
        {"opted in and signed", true, "key", false, true, true},
        {"not opted in", false, "key", false, false, false},
        {"not signed", true, "", false, false, false},
        {"pinned", true, "key", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAppData r;
        r.AutoUpdate = c.autoUpdate;
        r.PublicKey = c.publicKey;
        r.Pinned = c.pinned;
        // May needs the opt-in and a non-empty public key; Will also needs the product not to be
        // pinned.
        EXPECT_EQ(MayUpdateAutomatically(r), c.may);
        EXPECT_EQ(WillUpdateAutomatically(r), c.will);
    }
    TAppData running;
    running.AutoUpdate = true;
    running.PublicKey = "key";
    running.PID = static_cast<std::int32_t>(getpid());
    // This test process's own PID is live, so a running product is not taken even when it would
    // otherwise qualify.
    EXPECT_FALSE(WillUpdateAutomatically(running));
}

// Failure records are keyed by GUID and version, so another version or another product is
// unaffected.
TEST(AutoUpdateFailures, AreRememberedPerProductAndVersion) {
    UserRegistry reg;
    EXPECT_FALSE(AutoUpdateFailureAnnounced(reg, Guid, "2.0.0.0"));
    MarkAutoUpdateFailureAnnounced(reg, Guid, "2.0.0.0", 46392.0);
    EXPECT_TRUE(AutoUpdateFailureAnnounced(reg, Guid, "2.0.0.0"));
    EXPECT_FALSE(AutoUpdateFailureAnnounced(reg, Guid, "2.0.0.1"));
    EXPECT_FALSE(AutoUpdateFailureAnnounced(reg, Other, "2.0.0.0"));
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(Guid))) << "kept beside the catalog, not in it";
}

TEST(ProductRunning, AMutexNameNeverLeavesTheMutexFolder) {
    const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/orveld/mutex/";
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"QIV_MUTEX_1", "QIV_MUTEX_1"},    {"../../x", "%2E.%2F..%2Fx"}, {"..", "%2E."},
        {"Global\\Name", "Global%5CName"}, {"a b/c", "a%20b%2Fc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NamedMutexPath(c.name), folder + c.file);
    }
    EXPECT_EQ(NamedMutexPath(""), "");
}

TEST(ProductRunning, AMutexIsHeldWhileItsHolderHoldsIt) {
    const std::string name = "PRODUCT_MUTEX";
    EXPECT_FALSE(IsNamedMutexHeld(name));
    EXPECT_FALSE(std::filesystem::exists(NamedMutexPath(name))) << "asking makes no file";
    {
        // TryHold's result is true while it holds the mutex, and the hold ends when the result
        // leaves this scope.
        const auto held = NamedMutex::TryHold(name);
        ASSERT_TRUE(held);
        EXPECT_TRUE(IsNamedMutexHeld(name));
        EXPECT_FALSE(NamedMutex::TryHold(name)) << "one holder at a time";
        EXPECT_TRUE(IsNamedMutexHeld(name)) << "asking does not take it away";
        EXPECT_FALSE(IsNamedMutexHeld("OTHER_MUTEX"));
    }
    EXPECT_FALSE(IsNamedMutexHeld(name));
}

TEST(ProductRunning, APidIsRunningOnlyWhileItsProcessLives) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    // The forked child waits in pause() until it is killed. It counts as live only until it is
    // killed and reaped, and 0 and -1 never count as live processes.
    EXPECT_TRUE(IsLiveProcessOfThisUser(child));
    EXPECT_TRUE(IsLiveProcessOfThisUser(static_cast<std::int32_t>(getpid())));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsLiveProcessOfThisUser(child)) << "ended and reaped";
    EXPECT_FALSE(IsLiveProcessOfThisUser(0));
    EXPECT_FALSE(IsLiveProcessOfThisUser(-1));

    TAppData r;
    r.PID = static_cast<std::int32_t>(getpid());
    EXPECT_TRUE(IsProductRunning(r));
    r.PID = 0;
    EXPECT_FALSE(IsProductRunning(r));
    // With PID 0, the product still counts as running while the named mutex in its Mutex field is
    // held.
    r.Mutex = "APP_MUTEX";
    const auto held = NamedMutex::TryHold(r.Mutex);
    EXPECT_TRUE(IsProductRunning(r));
}

} // namespace
