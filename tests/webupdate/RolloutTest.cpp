// Staged rollouts and release channels without a network: the membership
// formula (against a second SHA-256 and the README's published vectors), the
// decision per check kind, the machine key in the store, channel names, and
// the maker's rollout edit of an index.

#include "Channel.h"
#include "GlobalCatalog.h"
#include "IndexFile.h"
#include "Rollout.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include <sodium.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace orveld;

namespace {

// Reads two hex digits per key byte from the start of the string. The tests pass 32 digits for the
// 16-byte key, and std::stoi throws on a pair that is not hex.
RolloutKey keyOfHex(const std::string& hex) {
    RolloutKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

// The formula written out again on libsodium's SHA-256, not the one the
// product uses, with the GUID given as the catalog spells it.
std::uint32_t bucketByHand(const RolloutKey& key, const std::string& upperGuid, const std::string& version) {
    // The hash input is the key's raw bytes, then the GUID exactly as given, then the version,
    // with no separators. So the GUID must already be in the catalog's form.
    std::string message(reinterpret_cast<const char*>(key.data()), key.size());
    message += upperGuid;
    message += version;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // Big-endian: digest bytes 00 00 01 2C give 300, and 300 % 100 is bucket 0. Buckets always lie
    // in 0 to 99.
    const std::uint32_t first = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
                                (std::uint32_t{digest[2]} << 8) | digest[3];
    return first % 100;
}

const std::string Product = "{1A000000-0000-4000-8000-000000000001}";

TEST(RolloutBucket, IsTheFirstFourDigestBytesBigEndianModuloAHundred) {
    // libsodium must be initialised before crypto_hash_sha256. sodium_init returns 1 when already
    // initialised and -1 on failure.
    ASSERT_EQ(sodium_init() >= 0, true);
    // Three keys, two GUIDs and four versions: 24 comparisons.
    const RolloutKey keys[] = {keyOfHex("000102030405060708090a0b0c0d0e0f"),
                               keyOfHex("ffffffffffffffffffffffffffffffff"),
                               keyOfHex("8000000000000000000000000000ff01")};
    const std::string guids[] = {Product, "{6F1D2C3A-8B4E-4F5A-9C7D-0E1F2A3B4C5D}"};
    const std::string versions[] = {"1.0.0.0", "2.0.0.0", "2.0.0.1", "10.20.30.40"};
    for (const auto& key : keys)
        for (const auto& guid : guids)
            for (const auto& version : versions)
                EXPECT_EQ(RolloutBucket(key, guid, version), bucketByHand(key, guid, version))
                    << guid << ' ' << version;
}

TEST(RolloutBucket, TakesTheGuidInTheCatalogsForm) {
    const RolloutKey key = keyOfHex("00112233445566778899aabbccddeeff");
    const std::uint32_t upper = RolloutBucket(key, Product, "2.0.0.0");
    // A lowercase GUID and one padded with spaces must give the same bucket as the uppercase form,
    // so RolloutBucket brings the GUID to that form before it hashes.
    for (const std::string given : {"{1a000000-0000-4000-8000-000000000001}", " {1A000000-0000-4000-8000-000000000001} "})
        EXPECT_EQ(RolloutBucket(key, given, "2.0.0.0"), upper) << given;
}

// The README's table is what other implementations are checked against: each
// of its rows must hold for this one.
TEST(RolloutBucket, AgreesWithTheVectorsTheReadmePublishes) {
    std::ifstream in(std::string(ORVELD_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    // Matches a table row holding a backticked 32-digit lowercase hex key, a braced uppercase GUID
    // and a dotted version, followed by the bucket as a plain number. The header and other lines
    // do not match and are skipped.
    const std::regex row(R"(\|\s*`([0-9a-f]{32})`\s*\|\s*`(\{[0-9A-F-]{36}\})`\s*\|\s*`([0-9.]+)`\s*\|\s*(\d+)\s*\|)");
    int rows = 0;
    std::set<std::uint32_t> buckets;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        ++rows;
        const RolloutKey key = keyOfHex(m[1]);
        const std::uint32_t published = static_cast<std::uint32_t>(std::stoul(m[4]));
        // Each row is checked against both the product's formula and bucketByHand.
        EXPECT_EQ(RolloutBucket(key, m[2].str(), m[3].str()), published) << line;
        EXPECT_EQ(bucketByHand(key, m[2].str(), m[3].str()), published) << line;
        buckets.insert(published);
    }
    // Requiring exactly three rows means a table the regex no longer matches fails here instead of
    // passing with nothing checked.
    EXPECT_EQ(rows, 3) << "the README publishes three vectors";
    // One vector is inside a 10 % rollout and one outside, so both sides are shown.
    EXPECT_TRUE(*buckets.begin() < 10 && *buckets.rbegin() >= 10);
}

TEST(RolloutBucket, IsDrawnAfreshForEachReleaseAndSpreadsMachinesEvenly) {
    // Many machines, one release: about a tenth fall below 10.
    int inTen = 0;
    std::set<std::uint32_t> perRelease;
    // 2000 keys from a counter in the first two bytes. About 200 are expected below 10, and 120 to
    // 280 allows for the spread.
    for (int m = 0; m < 2000; ++m) {
        RolloutKey key{};
        key[0] = static_cast<std::uint8_t>(m & 0xff);
        key[1] = static_cast<std::uint8_t>(m >> 8);
        inTen += RolloutBucket(key, Product, "2.0.0.0") < 10;
    }
    EXPECT_GT(inTen, 120);
    EXPECT_LT(inTen, 280);
    // One machine, many releases: its number moves.
    const RolloutKey key = keyOfHex("0f0e0d0c0b0a09080706050403020100");
    // 50 patch versions for one key must give more than 25 distinct buckets.
    for (int patch = 0; patch < 50; ++patch)
        perRelease.insert(RolloutBucket(key, Product, "2.0.0." + std::to_string(patch)));
    EXPECT_GT(perRelease.size(), 25u);
}

TEST(Rollout, AttributeValues) {
    const struct {
        const char* text;
        std::optional<int> percent;
    } cases[] = {
        {"", 100},   {"0", 0},    {"10", 10},           {"100", 100},         {"007", 7},
        {"101", {}}, {"-1", {}},  {"+5", {}},           {"10 ", {}},          {" 10", {}},
        {"5%", {}},  {"1e1", {}}, {"0100", {}},         {"ten", {}},          {"9.5", {}},
    };
    // The cases encode the rule: empty means 100, and only digits are accepted, at most three of
    // them, up to 100. "007" gives 7, but "0100" is refused although its value is 100. Signs,
    // spaces, "%", exponents and fractions are refused.
    for (const auto& c : cases)
        EXPECT_EQ(ParseRollout(c.text), c.percent) << '"' << c.text << '"';
}

TEST(Rollout, DecisionByPercentBucketAndWhoAsked) {
    using V = RolloutVerdict;
    const struct {
        int percent;
        std::uint32_t bucket;
        V automatic;
        V asked;
    } cases[] = {
        {0, 0, V::Halted, V::Halted},       // halted: not even for a user who asks
        {0, 99, V::Halted, V::Halted},
        {10, 0, V::Offered, V::Offered},    // inside the share
        {10, 9, V::Offered, V::Offered},
        {10, 10, V::HeldBack, V::Staged},   // the share's edge is outside it
        {10, 99, V::HeldBack, V::Staged},
        {99, 98, V::Offered, V::Offered},
        {99, 99, V::HeldBack, V::Staged},
        {100, 99, V::Offered, V::Offered},  // everyone
    };
    // The rule shown: 0 % halts every check; a bucket below the percentage is offered; otherwise
    // an automatic check is held back and an asked one is staged. Since buckets stop at 99, 100 %
    // offers to everyone.
    for (const auto& c : cases) {
        EXPECT_EQ(DecideRollout(c.percent, c.bucket, true), c.automatic) << c.percent << ' ' << c.bucket;
        EXPECT_EQ(DecideRollout(c.percent, c.bucket, false), c.asked) << c.percent << ' ' << c.bucket;
    }
    EXPECT_EQ(HeldBackText(10), "held back by a staged rollout (10 %)");
}

TEST(Rollout, RaisingThePercentageKeepsEveryMachineThatWasIn) {
    for (int m = 0; m < 300; ++m) {
        RolloutKey key{};
        // Keys differ in bytes 15 and 3, so each of the 300 machines gets its own bucket draw.
        key[15] = static_cast<std::uint8_t>(m);
        key[3] = static_cast<std::uint8_t>(m * 7);
        const std::uint32_t bucket = RolloutBucket(key, Product, "3.1.0.0");
        bool wasIn = false;
        for (int percent = 0; percent <= 100; ++percent) {
            const bool in = DecideRollout(percent, bucket, true) == RolloutVerdict::Offered;
            // Offered at one percentage but not at a higher one would mean a raise dropped the
            // machine.
            EXPECT_FALSE(wasIn && !in) << "machine " << m << " dropped out at " << percent << " %";
            wasIn = in;
        }
        // At 100 % every machine must be offered.
        EXPECT_TRUE(wasIn);
    }
}

TEST(RolloutKeyStore, IsMadeOnceAndKeptPerUser) {
    UserRegistry reg;
    const RolloutKey first = LoadRolloutKey(reg);
    // The second load returns the stored key instead of making another.
    const RolloutKey again = LoadRolloutKey(reg);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, RolloutKey{});
    const auto stored = reg.readValue(RolloutKeyPath, RolloutKeyValue);
    ASSERT_TRUE(stored);
    // The key is kept as a REG_BINARY value holding its raw bytes.
    EXPECT_EQ(stored->type, REG_BINARY);
    EXPECT_EQ(stored->data, std::string(reinterpret_cast<const char*>(first.data()), first.size()));
    // Another program of the user opening the store reads the same key.
    UserRegistry other;
    EXPECT_EQ(LoadRolloutKey(other), first);
}

TEST(RolloutKeyStore, ADamagedKeyIsReplacedByANewOne) {
    const struct {
        const char* name;
        std::function<void(UserRegistry&)> damage;
    } cases[] = {
        {"a string", [](UserRegistry& r) { r.writeString(RolloutKeyPath, RolloutKeyValue, "0123456789abcdef"); }},
        {"too short", [](UserRegistry& r) { r.writeBinary(RolloutKeyPath, RolloutKeyValue, "short"); }},
        {"a dword", [](UserRegistry& r) { r.writeDword(RolloutKeyPath, RolloutKeyValue, 7); }},
    };
    for (const auto& c : cases) {
        // A fresh store handle per case. Each damage overwrites the same value before the load.
        UserRegistry reg;
        c.damage(reg);
        const RolloutKey key = LoadRolloutKey(reg);
        const auto stored = reg.readValue(RolloutKeyPath, RolloutKeyValue);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->type, REG_BINARY) << c.name;
        // A string, a binary of the wrong length and a dword are each replaced by a 16-byte
        // binary, which later loads return unchanged.
        EXPECT_EQ(stored->data.size(), 16u) << c.name;
        EXPECT_EQ(LoadRolloutKey(reg), key) << c.name;
    }
}

TEST(Channel, NamesAsKeptAndSigned) {
    const struct {
        const char* given;
        std::optional<std::string> kept;
    } cases[] = {
        {"", ""},           {"stable", ""},        {"Stable", ""},      {" stable ", ""},
        {"beta", "beta"},   {"BETA", "beta"},      {" beta\t", "beta"}, {"beta-2", "beta-2"},
        {"nightly9", "nightly9"},
        {"be ta", {}},      {"beta,stable", {}},   {"-beta", {}},       {"beta/x", {}},
        {"b\xe9ta", {}},    {"beta\"", {}},        {"beta>", {}},       {"beta.x", {}},
        {"abcdefghijklmnopqrstuvwxyz0123456", {}},  // 33 characters
    };
    // From the cases: names are trimmed and lowercased; "stable" becomes "" (the stable releases);
    // letters, digits and inner hyphens are allowed; a leading hyphen is refused; 33 characters
    // are too many; spaces, commas, slashes, dots, quotes, ">" and non-ASCII bytes are refused.
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeChannel(c.given), c.kept) << '"' << c.given << '"';
    // A channel adds "-" and its name to the index name; the stable releases keep the bare name.
    EXPECT_EQ(ChannelIndexName("App", "beta"), "App-beta");
    EXPECT_EQ(ChannelIndexName("App", ""), "App");
}

TEST(Channel, TheUsersChoiceIsKeptInAnExistingEntryOnly) {
    UserRegistry reg;
    const std::string key = CatalogEntryKey(Product);
    // With no catalog entry, nothing is created and false is returned.
    EXPECT_FALSE(SetChannel(reg, Product, "beta"));
    EXPECT_FALSE(reg.keyExists(key));
    reg.writeString(key, "Title", "App");
    EXPECT_TRUE(SetChannel(reg, Product, "beta"));
    TAppData record;
    ReadCatalogEntry(reg, Product, record);
    EXPECT_EQ(record.Channel, "beta");
    // Choosing stable removes the Channel value instead of storing "".
    EXPECT_TRUE(SetChannel(reg, Product, ""));
    EXPECT_FALSE(reg.valueExists(key, "Channel"));
}

// The component's registration writes its own choice and leaves the user's
// when it has none, as it leaves "SkipVersion" and "Pinned".
TEST(Channel, RegistrationWritesTheApplicationsChoiceOnly) {
    const struct {
        const char* property;
        const char* stored;   // before; nullptr: none
        const char* expected; // after; nullptr: none
    } cases[] = {
        {"", "beta", "beta"},
        {"", nullptr, nullptr},
        {"beta", nullptr, "beta"},
        {"Beta", "nightly", "beta"},
        {"stable", "beta", nullptr},
        {"not a channel", "beta", "beta"},
    };
    for (const auto& c : cases) {
        UserRegistry reg;
        const std::string key = CatalogEntryKey(Product);
        // Each case starts without an entry, so a value left by the case before cannot count.
        reg.deleteKey(key);
        if (c.stored) {
            reg.writeString(key, "Title", "App");
            reg.writeString(key, "Channel", c.stored);
        }
        CatalogSettings settings;
        settings.CheckGUID = Product;
        settings.UseGlobalCatalog = true;
        settings.ExeName = "/opt/app/app";
        settings.Channel = c.property;
        // reg.path() points the client at the same store this test reads.
        CatalogClient(settings, reg.path()).RegisterInCatalog(true);
        const auto value = reg.readValue(key, "Channel");
        // An empty property keeps the stored choice, "stable" removes it, an invalid name leaves
        // it, and a valid name is normalised and replaces it.
        if (c.expected) {
            ASSERT_TRUE(value) << c.property;
            EXPECT_EQ(value->data, c.expected) << c.property;
        } else {
            EXPECT_FALSE(value) << c.property;
        }
    }
}

// The setup entry has no rollout and the portable one has 50, so the test covers both adding an
// attribute and replacing one.
const char* const TwoEntries = "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n"
                               "  <update version=\"1.0\" created=\"1\">\r\n"
                               "    <setup file=\"a.exe\" version=\"2.0.0.0\" size=\"3\" />\r\n"
                               "    <portable file=\"b.exe\" version=\"2.0.0.0\" size=\"4\" rollout=\"50\" />\r\n"
                               "    <notes format=\"html\">\r\n      New.\r\n    </notes>\r\n"
                               "  </update>\r\n</Quorvanes>\r\n";

TEST(IndexRollout, IsSetOnEveryEntryAndReadBack) {
    for (const int percent : {0, 10, 99}) {
        const std::string changed = SetIndexRollout(TwoEntries, percent);
        const UpdateIndex index = ReadUpdateIndex(changed);
        ASSERT_TRUE(index.Setup && index.Portable);
        EXPECT_EQ(index.Setup->Rollout, std::to_string(percent));
        EXPECT_EQ(index.Portable->Rollout, std::to_string(percent));
        EXPECT_EQ(index.Setup->File, "a.exe");
        EXPECT_EQ(index.Portable->Size, 4);
        EXPECT_EQ(index.Notes, "New.");
        // Only the entry lines changed.
        EXPECT_EQ(changed.substr(0, changed.find("    <setup")), std::string(TwoEntries).substr(0, std::string(TwoEntries).find("    <setup")));
        // The attribute goes after size and before " />" on the setup line.
        EXPECT_NE(changed.find("<setup file=\"a.exe\" version=\"2.0.0.0\" size=\"3\" rollout=\"" +
                               std::to_string(percent) + "\" />\r\n"),
                  std::string::npos)
            << changed;
    }
    // 100 is what no attribute says: it goes.
    const std::string everyone = SetIndexRollout(TwoEntries, 100);
    // At 100 the attribute is removed from every entry, including the portable's former 50.
    EXPECT_EQ(everyone.find("rollout"), std::string::npos) << everyone;
    EXPECT_EQ(ReadUpdateIndex(everyone).Portable->Rollout, "");
}

TEST(IndexRollout, RefusesWhatItCannotSet) {
    // Percentages outside 0 to 100 throw, and so does an index with no entries to set.
    EXPECT_THROW(SetIndexRollout(TwoEntries, 101), IndexError);
    EXPECT_THROW(SetIndexRollout(TwoEntries, -1), IndexError);
    EXPECT_THROW(SetIndexRollout("<Quorvanes><update version=\"1.0\"><notes></notes></update></Quorvanes>", 10),
                 IndexError);
}

} // namespace
