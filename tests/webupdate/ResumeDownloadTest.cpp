// Downloads that resume: a cut-off download of an entry with sha256 and size is
// kept with the server's validator, continued by the next run only when the
// server's answer continues exactly that file, and verified whole either way.

#include "UpdateRun.h"

#include "HttpClient.h"
#include "IndexFile.h"
#include "ProductCache.h"
#include "TestDigest.h"
#include "ServedProduct.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

using namespace orveld;
using testsupport::HttpFault;
using testsupport::sha256Hex;
using testsupport::TestHttpServer;

namespace {

const std::string Product = "{4D000000-0000-4000-8000-000000000004}";
const QString SetupPath = QStringLiteral("/Tool-Setup.sh");

std::string setupScript() {
    std::string text = "#!/bin/sh\n: > \"$1\"\n";
    std::mt19937 gen(11);
    while (text.size() < 400000)
        text += "# " + std::to_string(gen()) + "\n";
    return text;
}

class ResumeDownload : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::testDir();
        site = dir + "/site";
        setup = setupScript();
        testsupport::writeFile(site + "/Tool-Setup.sh", setup);
        publish(true);
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());
        request = ServedProductRequest(*server, "Tool", Product, cmVerySilent);
        request.AutoRestart = false;
    }

    void publish(bool withDigest, const std::string& version = "2.0.0.0") {
        IndexFileRecord r;
        r.Version = version;
        r.SetupName = "Tool-Setup.sh";
        r.SetupSize = static_cast<std::int64_t>(setup.size());
        r.SetupSha256 = withDigest ? sha256Hex(setup) : "";
        testsupport::writeFile(site + "/Tool.xml", BuildIndexFile(r));
    }

    UpdateResult run(const std::string& marker) {
        request.SetupParams = marker;
        UpdateRunEvents events;
        events.Resuming = [this](std::int64_t kept, std::int64_t total) {
            resumedAt.push_back(kept * 100 / total);
        };
        UpdateRun r(http, prompt, events);
        return r.Execute(request);
    }

    // A first run cut off at 60 % of the setup.
    void cutOff() {
        server->setFault(SetupPath, HttpFault::CutAt, 60);
        const UpdateResult cut = run(dir + "/never");
        server->clearFaults();
        ASSERT_EQ(cut.Outcome, UpdateOutcome::Failed);
        ASSERT_FALSE(std::filesystem::exists(cut.DownloadTarget)) << "the run's own file goes";
    }

    static std::uint64_t keptBytes() {
        std::error_code ec;
        const auto size = std::filesystem::file_size(ProductCacheFolder(Product, false) + "partial", ec);
        return ec ? 0 : size;
    }

    std::vector<testsupport::HttpRequestRecord> setupRequests() const { return server->requestsFor(SetupPath); }
    // The requests for the rest of the setup since the first `from`.
    std::vector<testsupport::HttpRequestRecord> rangedSince(std::size_t from) const {
        std::vector<testsupport::HttpRequestRecord> ranged;
        const auto all = setupRequests();
        std::copy_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), std::back_inserter(ranged),
                     [](const auto& r) { return !r.header("Range").isEmpty(); });
        return ranged;
    }

    std::string dir, site, setup;
    std::unique_ptr<TestHttpServer> server;
    HttpClient http;
    SilentPrompt prompt;
    UpdateRequest request;
    std::vector<std::int64_t> resumedAt;
};

TEST_F(ResumeDownload, ACutDownloadResumesWhereItStoppedAndIsVerifiedWhole) {
    cutOff();
    const auto kept = ReadKeptPartial(Product);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->File, "Tool-Setup.sh");
    EXPECT_EQ(kept->Sha256, sha256Hex(setup));
    EXPECT_FALSE(kept->Validator.empty());
    const std::uint64_t cutAt = setup.size() * 60 / 100;
    EXPECT_EQ(keptBytes(), cutAt);

    const std::string marker = dir + "/ran";
    const std::size_t before = setupRequests().size();
    const UpdateResult result = run(marker);
    EXPECT_EQ(result.Outcome, UpdateOutcome::Update) << result.Error;
    // Qt may send the cut-off run's GET once more on a fresh connection, and the
    // server may record it only now: it is the one request without a Range.
    const auto requests = rangedSince(before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_LE(setupRequests().size() - before, 2u);
    EXPECT_EQ(requests[0].header("Range").toStdString(), "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(requests[0].header("If-Range").toStdString(), kept->Validator);
    // What was kept, in whole percent of the file (a little under 60 here).
    EXPECT_EQ(resumedAt, std::vector<std::int64_t>{static_cast<std::int64_t>(cutAt * 100 / setup.size())});
    EXPECT_EQ(testsupport::readFile(result.DownloadTarget), setup);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 20000));
    EXPECT_FALSE(ReadKeptPartial(Product)) << "nothing is kept of a download that completed";
    EXPECT_EQ(OpenKeptPartial(Product), -1);
}

TEST_F(ResumeDownload, AnAnswerThatDoesNotContinueTheKeptPartStartsOver) {
    struct Case {
        const char* what;
        HttpFault fault;
        int param;
        std::size_t requests; // in the second run
    };
    const Case cases[] = {
        {"a 206 that starts later than asked", HttpFault::RangeLater, 1000, 2},
        {"a changed ETag", HttpFault::ChangedETag, 0, 2},
        {"a 416 with the file incomplete", HttpFault::RangeRefused, 0, 2},
        {"a 200 with the whole file", HttpFault::RangeIgnored, 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cutOff();
        ASSERT_GT(keptBytes(), 0u);
        const std::size_t before = setupRequests().size();
        server->setFault(SetupPath, c.fault, c.param);
        const std::string marker = dir + "/ran-" + std::to_string(++n);
        resumedAt.clear();
        const UpdateResult result = run(marker);
        server->clearFaults();
        EXPECT_EQ(result.Outcome, UpdateOutcome::Update) << result.Error;
        const auto requests = setupRequests();
        // Qt's network layer may send a GET again on a fresh connection once the
        // server closed the one it meant to reuse: one more request is transport.
        ASSERT_GE(requests.size() - before, c.requests);
        ASSERT_LE(requests.size() - before, c.requests + 1);
        EXPECT_EQ(rangedSince(before).size(), 1u) << "the rest was asked for once";
        if (c.requests == 2) {
            EXPECT_TRUE(requests.back().header("Range").isEmpty()) << "then the whole file";
        }
        EXPECT_TRUE(resumedAt.empty());
        EXPECT_EQ(testsupport::readFile(result.DownloadTarget), setup);
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 20000));
        EXPECT_FALSE(ReadKeptPartial(Product));
    }
}

TEST_F(ResumeDownload, OnlyCheckableEntriesAreKeptAndOnlyWhileOffered) {
    // Without a digest the cut-off download goes as before.
    publish(false);
    cutOff();
    EXPECT_FALSE(ReadKeptPartial(Product));
    EXPECT_EQ(OpenKeptPartial(Product), -1);

    // Kept for the entry offered, and deleted once the index offers another.
    publish(true);
    cutOff();
    ASSERT_TRUE(ReadKeptPartial(Product));
    publish(true, "2.0.0.1");
    setup += "# and one line more\n";
    testsupport::writeFile(site + "/Tool-Setup.sh", setup);
    publish(true, "2.0.0.1");
    request.CheckMode = cmCheckOnly;
    EXPECT_EQ(run(dir + "/never").Outcome, UpdateOutcome::Update);
    EXPECT_FALSE(ReadKeptPartial(Product));
    EXPECT_EQ(OpenKeptPartial(Product), -1);
}

} // namespace
