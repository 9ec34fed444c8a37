// Updates that travel as patches: the run uses a patch only when it leads from
// what is installed to the signed file, and every way it can go wrong ends in
// the whole setup, verified and started, in the same run.

#include "UpdateRun.h"

#include "DeltaPatch.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "ProductCache.h"
#include "Sha256.h"
#include "ServedProduct.h"
#include "TestHttpServer.h"
#include "TestDigest.h"
#include "TestSupport.h"

#include <QTest>

#include <filesystem>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace orveld;
using testsupport::sha256Hex;
using testsupport::TestHttpServer;

namespace {

// GUID under which the product cache keeps setup bases in these tests.
const std::string Product = "{3C000000-0000-4000-8000-000000000003}";

// A setup that leaves its first argument behind as a marker, padded with a
// release's worth of text so that a patch between two of them is small.
std::string setupScript(unsigned release, std::size_t lines = 3000) {
    std::string text = "#!/bin/sh\n: > \"$1\"\n";
    std::mt19937 gen(7);
    for (std::size_t i = 0; i < lines; ++i) {
        text += "# line " + std::to_string(i) + " " + std::to_string(gen());
        if (i % 500 == 0)
            text += " changed in release " + std::to_string(release);
        text += '\n';
    }
    return text;
}

// Counts the transfers the user would see.
class QuietPrompt : public SilentPrompt {
public:
    // Only the Begin phase is recorded, so totals holds one entry per transfer with the total it
    // announced.
    void Progress(TransferPhase phase, std::int64_t, std::int64_t total) override {
        if (phase == TransferPhase::Begin)
            totals.push_back(total);
    }
    std::vector<std::int64_t> totals;
};

class DeltaUpdate : public ::testing::Test {
protected:
    // The old setup lives only in the test folder, as the installed product's copy. The site holds
    // the new setup and a patch from old to new, under the file name the index will list.
    void SetUp() override {
        dir = testsupport::testDir();
        site = dir + "/site";
        std::filesystem::create_directories(site);
        oldSetup = setupScript(1);
        newSetup = setupScript(2);
        testsupport::writeFile(dir + "/old.sh", oldSetup);
        testsupport::writeFile(site + "/Tool-Setup.sh", newSetup);
        MakePatch(dir + "/old.sh", site + "/Tool-Setup.sh", site + "/Tool.from-1.0.0.0.zst", {3, {}});
        patch = testsupport::readFile(site + "/Tool.from-1.0.0.0.zst");
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());
        request = ServedProductRequest(*server, "Tool", Product, cmVerySilent);
        request.AutoRestart = false;
    }

    // The kept setup of version 1.0.0.0, as a run that installed it leaves it.
    void keepBase(const std::string& bytes, const std::string& version = "1.0.0.0") {
        // The bytes are written to a file and handed to KeepSetupBase by descriptor. The
        // descriptor is closed right after, so the kept copy does not depend on it.
        testsupport::writeFile(dir + "/kept", bytes);
        const int fd = ::open((dir + "/kept").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(KeepSetupBase(Product, fd, version));
        ::close(fd);
    }

    IndexFileRecord record(const IndexPatchLine& line) const {
        IndexFileRecord r;
        r.Version = "2.0.0.0";
        r.SetupName = "Tool-Setup.sh";
        r.SetupSize = static_cast<std::int64_t>(newSetup.size());
        r.SetupSha256 = sha256Hex(newSetup);
        r.SetupPatches = {line};
        return r;
    }

    IndexPatchLine goodPatch() const {
        return {"1.0.0.0", sha256Hex(oldSetup), "Tool.from-1.0.0.0.zst",
                static_cast<std::int64_t>(patch.size()),
                sha256Hex(patch)};
    }

    int requestsFor(const std::string& name) const {
        return static_cast<int>(server->requestsFor(QString::fromStdString("/" + name)).size());
    }

    // Runs an install; the setup leaves `marker` when it runs.
    UpdateResult install(const std::string& marker) {
        // The marker path becomes the setup's parameter, which the script takes as $1. Each call
        // makes a new UpdateRun but shares http, prompt and prompt's recorded totals.
        request.SetupParams = marker;
        UpdateRun run(http, prompt);
        return run.Execute(request);
    }

    std::string dir, site, oldSetup, newSetup, patch;
    std::unique_ptr<TestHttpServer> server;
    HttpClient http;
    QuietPrompt prompt;
    UpdateRequest request;
};

TEST_F(DeltaUpdate, APatchFromTheInstalledSetupBringsTheVerifiedNewOne) {
    ASSERT_LT(patch.size(), newSetup.size() / 2);
    keepBase(oldSetup);
    testsupport::writeFile(site + "/Tool.xml", BuildIndexFile(record(goodPatch())));

    request.CheckMode = cmCheckOnly;
    UpdateRun check(http, prompt);
    // A check-only run already reports the size of the patch it would fetch.
    EXPECT_EQ(check.Execute(request).PatchSize, static_cast<std::int32_t>(patch.size()));

    request.CheckMode = cmVerySilent;
    const std::string marker = dir + "/ran";
    const UpdateResult result = install(marker);
    EXPECT_EQ(result.Outcome, UpdateOutcome::Update) << result.Error;
    EXPECT_TRUE(result.Error.empty()) << result.Error;
    // Only the patch travels and the whole setup is never requested, yet the download target holds
    // the new setup rebuilt from the kept base.
    EXPECT_EQ(requestsFor("Tool.from-1.0.0.0.zst"), 1);
    EXPECT_EQ(requestsFor("Tool-Setup.sh"), 0);
    EXPECT_EQ(testsupport::readFile(result.DownloadTarget), newSetup);
    // The setup is started, not waited for, so the test polls for up to 20 seconds for its marker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 20000));
    // The progress counted the bytes fetched: the patch's, not the whole file's.
    EXPECT_EQ(prompt.totals.back(), static_cast<std::int64_t>(patch.size()));
    // The setup that started is the next patch's base, for the version it installs.
    const int kept = OpenSetupBase(Product, "2.0.0.0");
    ASSERT_GE(kept, 0);
    ::close(kept);
    EXPECT_LT(OpenSetupBase(Product, "1.0.0.0"), 0);
}

TEST_F(DeltaUpdate, EveryFailingPatchEndsInTheWholeSetupStarted) {
    const std::string otherNew = setupScript(3);
    // Release 3 has the same size as release 2, so a patch leading to it passes a size check and
    // only the hash can reject it.
    ASSERT_EQ(otherNew.size(), newSetup.size());
    testsupport::writeFile(dir + "/other-new.sh", otherNew);
    MakePatch(dir + "/old.sh", dir + "/other-new.sh", site + "/wrong-result.zst", {3, {}});
    const std::string wrongResult = testsupport::readFile(site + "/wrong-result.zst");
    std::string damaged = patch;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
    testsupport::writeFile(site + "/damaged.zst", damaged);

    struct Case {
        const char* what;
        std::string keptBase;
        std::string installed;
        IndexPatchLine line;
        bool patchFetched;
    };
    IndexPatchLine wrongHash = goodPatch();
    wrongHash.Sha256 = sha256Hex("something else");
    IndexPatchLine missing = goodPatch();
    missing.File = "gone.zst";
    // In the first two cases the kept base's hash or the installed version does not match the
    // patch line, so the patch is not fetched. The other cases fetch it, fail on damage, hash,
    // result or absence, and fall back to the whole setup.
    const Case cases[] = {
        {"another base kept", setupScript(9), "1.0.0.0", goodPatch(), false},
        {"another version installed", oldSetup, "1.5.0.0", goodPatch(), false},
        {"a damaged patch", oldSetup, "1.0.0.0",
         {"1.0.0.0", sha256Hex(oldSetup), "damaged.zst", static_cast<std::int64_t>(damaged.size()),
          sha256Hex(damaged)},
         true},
        {"a patch that is not the signed one", oldSetup, "1.0.0.0", wrongHash, true},
        {"a patch whose result is not the signed file", oldSetup, "1.0.0.0",
         {"1.0.0.0", sha256Hex(oldSetup), "wrong-result.zst", static_cast<std::int64_t>(wrongResult.size()),
          sha256Hex(wrongResult)},
         true},
        {"a patch missing on the server", oldSetup, "1.0.0.0", missing, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the cache first leaves only this case's kept base, stored for the version the
        // case says is installed.
        RemoveProductCache(Product);
        keepBase(c.keptBase, c.installed);
        testsupport::writeFile(site + "/Tool.xml", BuildIndexFile(record(c.line)));
        request.CurrentVersion = c.installed;
        // The server's request log spans all cases, so counts are compared with those taken before
        // this install.
        const int setupsBefore = requestsFor("Tool-Setup.sh");
        const int patchesBefore = requestsFor(c.line.File);
        const std::string marker = dir + "/ran-" + std::to_string(++n);
        const UpdateResult result = install(marker);
        EXPECT_EQ(result.Outcome, UpdateOutcome::Update) << result.Error;
        EXPECT_TRUE(result.Error.empty()) << result.Error;
        EXPECT_EQ(requestsFor(c.line.File) - patchesBefore, c.patchFetched ? 1 : 0);
        // Whatever went wrong, the whole setup is fetched exactly once and is what the run
        // started.
        EXPECT_EQ(requestsFor("Tool-Setup.sh") - setupsBefore, 1);
        EXPECT_EQ(testsupport::readFile(result.DownloadTarget), newSetup);
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 20000));
    }
}

TEST_F(DeltaUpdate, AKeyedProductUsesNoPatchFromAnIndexItCannotTrust) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    // With a public key set, the run trusts patch lines only from an index signed with the
    // matching key.
    request.PublicKey = PublicKeyText(key.PublicKey());
    keepBase(oldSetup);
    const std::string plain = BuildIndexFile(record(goodPatch()));
    const std::string signedIndex = key.SignIndex(plain, {"Tool", {Product}, {}});
    // A patch line slipped into a signed index after signing.
    std::string slipped = signedIndex;
    // The extra patch line goes right after the end of the first setup line, which changes the
    // signed text.
    const std::string setupLineEnd = "\" />\r\n";
    slipped.insert(slipped.find(setupLineEnd) + setupLineEnd.size(),
                   "    <patch from=\"1.0.0.0\" base-sha256=\"" + sha256Hex(oldSetup) +
                       "\" file=\"Tool.from-1.0.0.0.zst\" size=\"" + std::to_string(patch.size()) +
                       "\" sha256=\"" + sha256Hex(patch) + "\" />\r\n");
    struct Case {
        const char* what;
        std::string index;
        bool installs;
    };
    const Case cases[] = {
        {"unsigned", plain, false},
        {"changed after signing", slipped, false},
        {"signed", signedIndex, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(site + "/Tool.xml", c.index);
        const int patchesBefore = requestsFor("Tool.from-1.0.0.0.zst");
        const UpdateResult result = install(dir + "/keyed-" + std::to_string(++n));
        // An unsigned or altered index fails the run without fetching the patch; the signed one
        // installs from the patch.
        EXPECT_EQ(result.Outcome, c.installs ? UpdateOutcome::Update : UpdateOutcome::Failed) << result.Error;
        EXPECT_EQ(requestsFor("Tool.from-1.0.0.0.zst") - patchesBefore, c.installs ? 1 : 0);
        // This count is cumulative, not per case: across all three cases the whole setup is never
        // requested.
        EXPECT_EQ(requestsFor("Tool-Setup.sh"), 0);
        if (c.installs) {
            EXPECT_EQ(testsupport::readFile(result.DownloadTarget), newSetup);
            keepBase(oldSetup); // the run kept the new setup; the next case starts from the old one again
        }
    }
}

} // namespace
