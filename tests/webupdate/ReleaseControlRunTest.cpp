// Release channels and staged rollouts through a real update run: the stable
// and the channel's index on the test server, signed or not, machine keys
// fixed per test, checks that run by themselves and checks a user asks for.

#include "UpdateRun.h"

#include "Channel.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "ProductUpdate.h"
#include "Rollout.h"
#include "ServedProduct.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include <QApplication>

#include <array>
#include <filesystem>
#include <functional>

using namespace orveld;
using testsupport::TestHttpServer;

namespace {

// The product GUID sent with every request and passed to RolloutBucket. A key that keyInBuckets
// finds lands in its range only for this GUID and the version given, so the tests must use the
// same GUID when they check a bucket.
const std::string Product = "{1A000000-0000-4000-8000-000000000001}";

// An index offering `version` as `file`, with an optional rollout attribute.
std::string indexOf(const std::string& version, const std::string& file, const std::string& rollout = {},
                    const std::string& notes = "New.") {
    // The rollout attribute is written only when `rollout` is not empty. An empty value therefore
    // gives an entry with no attribute, and the staged-release test expects that to be offered
    // with an empty RolloutState, just like "100". The notes text lets a test tell which of two
    // indexes supplied the offered entry.
    return "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\" created=\"1\">\r\n"
           "    <setup file=\"" + file + "\" version=\"" + version + "\" size=\"10\"" +
           (rollout.empty() ? std::string() : " rollout=\"" + rollout + "\"") +
           " />\r\n    <notes format=\"html\">\r\n      " + notes +
           "\r\n    </notes>\r\n  </update>\r\n</Quorvanes>\r\n";
}

// A machine key whose number for the product's `version` lies in [low, high):
// found among keys made from a counter, so no number is written down here.
RolloutKey keyInBuckets(const std::string& version, std::uint32_t low, std::uint32_t high) {
    // The counter is spread little-endian over the first three key bytes, and the other bytes stay
    // zero. The search is deterministic, so each test gets the same key on every run. The first
    // key whose bucket falls in [low, high) wins.
    for (unsigned n = 0; n < 100000; ++n) {
        RolloutKey key{};
        key[0] = static_cast<std::uint8_t>(n);
        key[1] = static_cast<std::uint8_t>(n >> 8);
        key[2] = static_cast<std::uint8_t>(n >> 16);
        const std::uint32_t b = RolloutBucket(key, Product, version);
        if (b >= low && b < high)
            return key;
    }
    // The failure is non-fatal: the test goes on with a default key, and its own expectations then
    // report the mismatch.
    ADD_FAILURE() << "no key in [" << low << ", " << high << ")";
    return {};
}

// Records every question and acknowledgement instead of showing them. It is a fixture member, so
// its vectors keep growing across run() calls in one test; TheConfirmationSaysTheReleaseIsStaged
// counts 1 and then 2 questions.
class NoPrompt : public SilentPrompt {
public:
    std::vector<UpdateQuestion> asked;
    std::vector<std::string> acknowledged;
    UpdateAnswer Confirm(const UpdateQuestion& q) override {
        asked.push_back(q);
        // Returns a default-constructed answer to every question.
        return {};
    }
    void Acknowledge(const QString& text, bool) override { acknowledged.push_back(text.toStdString()); }
};

class ReleaseControl : public ::testing::Test {
protected:
    // Any ASSERT failing here stops the test before its body runs. Each test starts in check-only
    // mode against an empty site.
    void SetUp() override {
        site = testsupport::testDir() + "/site";
        std::filesystem::create_directories(site);
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());
        request = ServedProductRequest(*server, "App", Product, cmCheckOnly);
        // A fixed key is given so runs do not read the user's stored key.
        // WithoutAGivenKeyTheRunUsesTheUsersKeyFromTheStore resets it to reach the store.
        request.MachineKey = RolloutKey{};
    }

    // Writes the file straight into the served folder, so the next request sees the new body with
    // no restart of the server.
    void publish(const std::string& name, const std::string& body) {
        testsupport::writeFile(site + "/" + name, body);
    }
    // Removing an absent file is not an error for std::filesystem::remove, so the loops can clear
    // both indexes before every case.
    void unpublish(const std::string& name) { std::filesystem::remove(site + "/" + name); }

    // A fresh UpdateRun per call. Between runs, only the server's request log, the prompt's
    // records, the fixture's request and the user store carry over.
    UpdateResult run() {
        UpdateRun r(http, prompt);
        return r.Execute(request);
    }

    std::string site;
    std::unique_ptr<TestHttpServer> server;
    HttpClient http;
    NoPrompt prompt;
    UpdateRequest request;
};

TEST_F(ReleaseControl, AProductOnAChannelIsOfferedTheHigherOfItsChannelAndTheStableRelease) {
    const struct {
        const char* name;
        const char* channel;
        const char* stable; // nullptr: no stable index on the server
        const char* beta;   // nullptr: no beta index
        UpdateOutcome outcome;
        const char* version;
        const char* file;
    } cases[] = {
        {"the beta is newer", "beta", "2.0.0.0", "2.1.0.0", UpdateOutcome::Update, "2.1.0.0", "beta.sh"},
        {"the stable release overtook the beta", "beta", "2.2.0.0", "2.1.0.0", UpdateOutcome::Update, "2.2.0.0",
         "stable.sh"},
        {"the same version comes from the stable index", "beta", "2.1.0.0", "2.1.0.0", UpdateOutcome::Update,
         "2.1.0.0", "stable.sh"},
        {"no beta index yet", "beta", "2.0.0.0", nullptr, UpdateOutcome::Update, "2.0.0.0", "stable.sh"},
        {"only a beta index", "beta", nullptr, "2.1.0.0", UpdateOutcome::Update, "2.1.0.0", "beta.sh"},
        {"both older than installed", "beta", "0.9.0.0", "1.0.0.0", UpdateOutcome::None, "1.0.0.0", "beta.sh"},
        {"a stable product never reads the beta", "", "2.0.0.0", "2.1.0.0", UpdateOutcome::Update, "2.0.0.0",
         "stable.sh"},
        {"the channel's name in any case", "Beta", "2.0.0.0", "2.1.0.0", UpdateOutcome::Update, "2.1.0.0",
         "beta.sh"},
        {"stable spelt out", "stable", "2.0.0.0", "2.1.0.0", UpdateOutcome::Update, "2.0.0.0", "stable.sh"},
    };
    for (const auto& c : cases) {
        // Both indexes are removed first so a file published by an earlier case cannot answer for
        // this one.
        unpublish("App.xml");
        unpublish("App-beta.xml");
        if (c.stable)
            publish("App.xml", indexOf(c.stable, "stable.sh", {}, "Stable notes."));
        if (c.beta)
            publish("App-beta.xml", indexOf(c.beta, "beta.sh", {}, "Beta notes."));
        request.Channel = c.channel;
        // The count is taken before the run, so the later difference counts only this run's
        // fetches of the beta index.
        const std::size_t asked = server->requestsFor(QStringLiteral("/App-beta.xml")).size();
        const UpdateResult r = run();
        EXPECT_EQ(r.Outcome, c.outcome) << c.name << ": " << r.Error;
        EXPECT_EQ(r.NewVersion, c.version) << c.name;
        EXPECT_EQ(r.SetupFile, c.file) << c.name;
        EXPECT_EQ(r.ReleaseNotes, std::string(c.file) == "beta.sh" ? "Beta notes." : "Stable notes.") << c.name;
        EXPECT_TRUE(r.IndexFound) << c.name;
        // NormalizeChannel turns both "" and "stable" into "", so those cases expect no beta
        // fetch. "Beta" becomes "beta" and expects exactly one.
        const bool onChannel = NormalizeChannel(c.channel).value_or("") != "";
        EXPECT_EQ(server->requestsFor(QStringLiteral("/App-beta.xml")).size() - asked, onChannel ? 1u : 0u)
            << c.name;
    }
}

TEST_F(ReleaseControl, NeitherIndexOnTheServerIsNothingNewerAndNoCompletedCheck) {
    request.Channel = "beta";
    // Normal mode lets the run speak through the prompt, so the missing-index message is recorded
    // in prompt.acknowledged.
    request.CheckMode = cmNormal;
    const UpdateResult r = run();
    EXPECT_EQ(r.Outcome, UpdateOutcome::None);
    EXPECT_FALSE(r.IndexFound);
    // Said once, not once per index.
    EXPECT_EQ(prompt.acknowledged.size(), 1u);
}

TEST_F(ReleaseControl, AChannelThatIsNoNameFailsTheCheckBeforeAnythingIsFetched) {
    publish("App.xml", indexOf("2.0.0.0", "stable.sh"));
    // The slash makes this no channel name. NormalizeChannel refuses "/" as well.
    request.Channel = "../beta";
    const UpdateResult r = run();
    EXPECT_EQ(r.Outcome, UpdateOutcome::Failed);
    EXPECT_THAT(r.Error, testing::HasSubstr("\"../beta\" is no channel name"));
    // The server logged nothing, not even the stable index, so the channel is checked before any
    // fetch.
    EXPECT_TRUE(server->requests().empty());
}

// Each index is signed for its own channel under the product's index name:
// served under the other's file name, it is refused.
TEST_F(ReleaseControl, ASignedIndexIsRefusedUnderTheOtherChannelsName) {
    // A fixed seed gives the same signing key pair on every run.
    std::array<std::uint8_t, 32> seed{};
    seed[0] = 7;
    const IndexSigningKey key = IndexSigningKey::FromSeed(seed);
    request.PublicKey = PublicKeyText(key.PublicKey());
    const auto withDigest = [](std::string version, std::string file) {
        std::string body = indexOf(version, file);
        // Adds a sha256 attribute to the setup entry by inserting it before the first " />", which
        // in indexOf's text closes the setup line.
        return body.replace(body.find(" />"), 3, " sha256=\"" + std::string(64, 'a') + "\" />");
    };
    // The signing context holds the index name, the product and the channel. The two indexes
    // differ only in the channel: "" here, "beta" in the next line.
    const std::string stable = key.SignIndex(withDigest("2.0.0.0", "stable.sh"), {"App", {Product}, ""});
    const std::string beta = key.SignIndex(withDigest("2.1.0.0", "beta.sh"), {"App", {Product}, "beta"});
    const struct {
        const char* name;
        const char* channel;
        const std::string* atStable;
        const std::string* atBeta;
        const char* error; // nullptr: offered the beta
    } cases[] = {
        {"each where it belongs", "beta", &stable, &beta, nullptr},
        {"the beta index served as the stable one", "beta", &beta, &beta,
         "signed for the channel \"beta\", not for the stable releases"},
        {"the stable index served as the beta one", "beta", &stable, &stable,
         "signed for the stable releases, not for the channel \"beta\""},
        {"a stable product served the beta index", "", &beta, nullptr,
         "signed for the channel \"beta\", not for the stable releases"},
    };
    for (const auto& c : cases) {
        // The last case publishes no beta index, so the file left by the case before must go.
        // App.xml is overwritten in every case.
        unpublish("App-beta.xml");
        publish("App.xml", *c.atStable);
        if (c.atBeta)
            publish("App-beta.xml", *c.atBeta);
        request.Channel = c.channel;
        const UpdateResult r = run();
        // A refused index fails the whole run. In the second case the valid beta index at its own
        // name does not save it.
        if (c.error) {
            EXPECT_EQ(r.Outcome, UpdateOutcome::Failed) << c.name;
            EXPECT_THAT(r.Error, testing::HasSubstr(c.error)) << c.name;
            // A failed run offers no version at all.
            EXPECT_TRUE(r.NewVersion.empty()) << c.name;
        } else {
            EXPECT_EQ(r.Outcome, UpdateOutcome::Update) << c.name << ": " << r.Error;
            EXPECT_EQ(r.NewVersion, "2.1.0.0") << c.name;
        }
    }
}

TEST_F(ReleaseControl, AStagedReleaseIsOfferedByTheMachinesNumberAndWhoAsked) {
    const std::string version = "2.0.0.0";
    // Three keys from disjoint buckets for 2.0.0.0. With percentages 10 and 50, each is in or out
    // as the case's name needs.
    const RolloutKey inside10 = keyInBuckets(version, 0, 10);
    const RolloutKey between = keyInBuckets(version, 10, 50);
    const RolloutKey outside50 = keyInBuckets(version, 50, 100);
    const struct {
        const char* rollout;
        const RolloutKey* key;
        bool automatic;
        UpdateOutcome outcome;
        // RolloutState runs as percent, Staged, HeldBack, a flag set only in the 0 % cases, and
        // then the version not offered.
        RolloutState state;
    } cases[] = {
        // Everyone: nothing to say.
        {"", &outside50, true, UpdateOutcome::Update, {}},
        {"100", &outside50, true, UpdateOutcome::Update, {}},
        // 10 %: inside the share, offered whoever asked.
        {"10", &inside10, true, UpdateOutcome::Update, {10, false, false, false, ""}},
        {"10", &inside10, false, UpdateOutcome::Update, {10, false, false, false, ""}},
        // Outside it: held back from a check that runs by itself, staged for one a user asks for.
        {"10", &between, true, UpdateOutcome::None, {10, false, true, false, version}},
        {"10", &between, false, UpdateOutcome::Update, {10, true, false, false, ""}},
        // Raised to 50 %: the machine that was in stays in, the next one joins.
        {"50", &inside10, true, UpdateOutcome::Update, {50, false, false, false, ""}},
        {"50", &between, true, UpdateOutcome::Update, {50, false, false, false, ""}},
        {"50", &outside50, true, UpdateOutcome::None, {50, false, true, false, version}},
        // Halted: nobody, not even a user who asks.
        {"0", &inside10, true, UpdateOutcome::None, {0, false, false, true, version}},
        {"0", &inside10, false, UpdateOutcome::None, {0, false, false, true, version}},
        {"0", &outside50, false, UpdateOutcome::None, {0, false, false, true, version}},
    };
    for (const auto& c : cases) {
        // The label carries the key's actual bucket, so a failure shows the number that was
        // decided on.
        const std::string label = std::string("rollout \"") + c.rollout + "\", " +
                                  (c.automatic ? "automatic" : "asked") + ", bucket " +
                                  std::to_string(RolloutBucket(*c.key, Product, version));
        publish("App.xml", indexOf(version, "app.sh", c.rollout));
        request.MachineKey = *c.key;
        request.Automatic = c.automatic;
        const UpdateResult r = run();
        EXPECT_EQ(r.Outcome, c.outcome) << label << ": " << r.Error;
        EXPECT_EQ(r.Rollout, c.state) << label;
        EXPECT_EQ(r.NewVersion, c.outcome == UpdateOutcome::Update ? version : "") << label;
        // Held-back and halted runs still complete, which sets them apart from a failed check.
        EXPECT_TRUE(r.Completed()) << label;
    }
}

TEST_F(ReleaseControl, AHeldBackBetaLeavesTheNewerStableReleaseOffered) {
    const RolloutKey outside = keyInBuckets("2.1.0.0", 10, 100);
    request.MachineKey = outside;
    request.Channel = "beta";
    request.Automatic = true;
    publish("App.xml", indexOf("2.0.0.0", "stable.sh"));
    publish("App-beta.xml", indexOf("2.1.0.0", "beta.sh", "10"));
    UpdateResult r = run();
    EXPECT_EQ(r.Outcome, UpdateOutcome::Update) << r.Error;
    EXPECT_EQ(r.NewVersion, "2.0.0.0");
    EXPECT_EQ(r.SetupFile, "stable.sh");
    // The held-back beta is still reported alongside the stable offer.
    EXPECT_TRUE(r.Rollout.HeldBack);
    EXPECT_EQ(r.Rollout.Version, "2.1.0.0");
    // The user asking sees the staged beta.
    request.Automatic = false;
    // The same key and indexes; only Automatic changes, and the verdict moves from held back to
    // staged.
    r = run();
    EXPECT_EQ(r.NewVersion, "2.1.0.0");
    EXPECT_TRUE(r.Rollout.Staged);
}

TEST_F(ReleaseControl, TheConfirmationSaysTheReleaseIsStaged) {
    request.MachineKey = keyInBuckets("2.0.0.0", 10, 100);
    // Normal mode makes the run ask for confirmation through NoPrompt.
    request.CheckMode = cmNormal;
    publish("App.xml", indexOf("2.0.0.0", "app.sh", "10"));
    run();
    // Exactly one question per run.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_THAT(prompt.asked.front().Text.toStdString(),
                testing::HasSubstr("This release is staged: not yet offered to everyone (10 %)."));
    // A member is not told anything of the kind.
    request.MachineKey = keyInBuckets("2.0.0.0", 0, 10);
    run();
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_THAT(prompt.asked.back().Text.toStdString(), testing::Not(testing::HasSubstr("staged")));
}

TEST_F(ReleaseControl, WithoutAGivenKeyTheRunUsesTheUsersKeyFromTheStore) {
    // With no key given, the run takes the key from the user store and makes one there if none
    // exists.
    request.MachineKey.reset();
    request.Automatic = true;
    publish("App.xml", indexOf("2.0.0.0", "app.sh", "50"));
    const UpdateResult first = run();
    UserRegistry reg;
    const auto stored = reg.readValue(RolloutKeyPath, RolloutKeyValue);
    ASSERT_TRUE(stored) << "the run made the machine key";
    // The store's key is random, so membership is computed from the key read back rather than
    // fixed in the test.
    const bool member = RolloutBucket(LoadRolloutKey(reg), Product, "2.0.0.0") < 50;
    EXPECT_EQ(first.Outcome, member ? UpdateOutcome::Update : UpdateOutcome::None);
    EXPECT_EQ(first.Rollout.HeldBack, !member);
    // The same key, the same answer.
    const UpdateResult second = run();
    EXPECT_EQ(second.Outcome, first.Outcome);
    // The second run reuses the stored key unchanged.
    EXPECT_EQ(reg.readValue(RolloutKeyPath, RolloutKeyValue)->data, stored->data);
}

TEST_F(ReleaseControl, ARolloutThatIsNoPercentageFailsTheCheck) {
    // Each value overwrites App.xml. None of them is read as 100 or skipped; each fails the run.
    for (const char* bad : {"ten", "150", "-5"}) {
        publish("App.xml", indexOf("2.0.0.0", "app.sh", bad));
        const UpdateResult r = run();
        EXPECT_EQ(r.Outcome, UpdateOutcome::Failed) << bad;
        EXPECT_THAT(r.Error, testing::HasSubstr("is not a percentage from 0 to 100")) << bad;
    }
}

// What the console and quorvtool see: the record says why nothing is offered,
// and an install of a staged release is for a user who asked only.
TEST_F(ReleaseControl, TheProductCheckTellsHeldBackAndStagedAndInstallsFollowTheSameRule) {
    publish("App.xml", indexOf("2.0.0.0", "app.sh", "10"));
    QuietRunner runner;
    // No proxy, so the runner reaches the local test server directly.
    runner.Settings.UseProxy = pmNone;
    // A key outside the 10 % share.
    runner.Settings.MachineKey = keyInBuckets("2.0.0.0", 10, 100);
    TAppData record;
    record.GUID = Product;
    record.Title = "App";
    record.Version = "1.0.0.0";
    // The record points at the same test server that serves App.xml.
    record.UpdateURL = request.UpdatesRoot;
    record.WebIndex = "App";
    record.TempFile = "_quorv$";
    record.FromCatalog = true;

    runner.Settings.Automatic = true;
    // The automatic check reports up to date but records why: held back at 10 % for 2.0.0.0.
    EXPECT_EQ(CheckProduct(runner, record), TCheckOutcome::UpToDate);
    EXPECT_TRUE(record.NewVersion.empty());
    EXPECT_TRUE(record.Rollout.HeldBack);
    EXPECT_EQ(record.Rollout.Percent, 10);
    EXPECT_EQ(record.Rollout.Version, "2.0.0.0");

    runner.Settings.Automatic = false;
    // The same record checked at a user's request is offered the staged release.
    EXPECT_EQ(CheckProduct(runner, record), TCheckOutcome::UpdateAvailable);
    EXPECT_EQ(record.NewVersion, "2.0.0.0");
    EXPECT_TRUE(record.Rollout.Staged);
    EXPECT_FALSE(record.Rollout.HeldBack);

    // An unattended install of what the user's check found installs nothing.
    runner.Settings.Automatic = true;
    // The install re-decides under its own settings, so an automatic install does not take what
    // the asked check offered.
    const UpdateResult install = InstallProduct(runner, record, false);
    EXPECT_EQ(install.Outcome, UpdateOutcome::OfferChanged);
    // The setup file was never requested, so the refusal comes before any download.
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/app.sh")).empty());
}

} // namespace
