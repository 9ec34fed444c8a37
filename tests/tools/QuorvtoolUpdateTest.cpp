// quorvtool check and upgrade against a real HTTP server (in this process,
// serving while quorvtool runs as a real process), a real store and real setup
// scripts that register the new version.

#include "QuorvtoolUpdateFixture.h"

#include "DeltaPatch.h"
#include "IndexFile.h"
#include "ProductCache.h"
#include "ProductUpdate.h"
#include "SafeDownload.h"
#include "Sha256.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orveld;
using testsupport::waitUntil;

namespace {

TEST_F(QuorvtoolUpdate, CheckReportsEveryProductAndMovesLastCheck) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(2), "Beta", "3.0.0.0");
    publish("Beta", "3.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(3), "Gamma", "1.0.0.0", "http://127.0.0.1:1/");

    const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 1) << "Gamma failed: " << r.err;
    EXPECT_EQ(
        r.out,
        "[{\"guid\":\"" + guidN(1) +
            "\",\"title\":\"Alpha\",\"version\":\"1.0.0.0\",\"status\":\"update\",\"newVersion\":\"2.0.0.0\","
            "\"setupSize\":10,\"error\":\"\",\"pinned\":false,\"autoUpdate\":false},"
            "{\"guid\":\"" +
            guidN(2) +
            "\",\"title\":\"Beta\",\"version\":\"3.0.0.0\",\"status\":\"none\",\"newVersion\":\"\","
            "\"setupSize\":10,\"error\":\"\",\"pinned\":false,\"autoUpdate\":false},"
            "{\"guid\":\"" +
            guidN(3) +
            "\",\"title\":\"Gamma\",\"version\":\"1.0.0.0\",\"status\":\"error\",\"newVersion\":\"\","
            "\"setupSize\":0,\"error\":\"Connection refused\",\"pinned\":false,\"autoUpdate\":false}]\n");
    UserRegistry reg;
    EXPECT_GT(reg.readDate(CatalogEntryKey(guidN(2)), "LastCheck"), 45000) << "checked now";
    EXPECT_FALSE(reg.valueExists(CatalogEntryKey(guidN(3)), "LastCheck")) << "a failed check is no check";

    // Named products only, as text.
    const auto one = quorvtool({QStringLiteral("check"), QString::fromStdString(guidN(2))});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, "Beta\t3.0.0.0\tNone\n");
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha.xml")).size(), 1u);

    const auto unknown =
        quorvtool({QStringLiteral("check"), QStringLiteral("{90000000-0000-4000-8000-000000000009}")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "\t\tError: not in the catalog\n");
    EXPECT_EQ(quorvtool({QStringLiteral("check"), QStringLiteral("nope")}).exitCode, 2);
}

// A check says when the update would travel as a patch of the installed setup,
// and how large that patch is beside the whole setup.
TEST_F(QuorvtoolUpdate, CheckShowsThePatchAnUpdateWouldDownload) {
    std::string previous(3 * 1024 * 1024, '\0');
    unsigned x = 5;
    for (char& c : previous)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    std::string next = previous;
    for (std::size_t at = 1000; at < next.size(); at += 500000)
        for (std::size_t i = at; i < at + 2000; ++i) // a few kilobytes of news
            next[i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    const std::string dir = www + "/Alpha";
    QDir().mkpath(QString::fromStdString(dir));
    testsupport::writeFile(testsupport::testDir() + "/previous", previous);
    testsupport::writeFile(dir + "/Alpha-setup.sh", next);
    const std::uint64_t patchSize =
        MakePatch(testsupport::testDir() + "/previous", dir + "/Alpha-setup.sh", dir + "/Alpha.zst", {3, {}});
    const auto hex = [](const std::string& path) { return Sha256Hex(Sha256OfFile(path)); };
    IndexFileRecord r;
    r.Version = "2.0.0.0";
    r.SetupName = "Alpha-setup.sh";
    r.SetupSize = static_cast<std::int64_t>(next.size());
    r.SetupSha256 = hex(dir + "/Alpha-setup.sh");
    r.SetupPatches = {{"1.0.0.0", hex(testsupport::testDir() + "/previous"), "Alpha.zst",
                       static_cast<std::int64_t>(patchSize), hex(dir + "/Alpha.zst")}};
    testsupport::writeFile(dir + "/Alpha.xml", BuildIndexFile(r));
    addProduct(guidN(1), "Alpha", "1.0.0.0");

    struct Case {
        const char* what;
        bool baseKept;
        std::string line;
        std::string json;
    };
    const Case cases[] = {
        {"no kept setup", false, "Alpha\t1\\.0\\.0\\.0\t2\\.0\\.0\\.0\n", "\"autoUpdate\":false}]\n"},
        {"the setup of 1.0.0.0 kept", true, "Alpha\t1\\.0\\.0\\.0\t2\\.0\\.0\\.0 \\(patch [1-9][0-9]* kB of 3\\.0 MB\\)\n",
         "\"autoUpdate\":false,\"patchSize\":" + std::to_string(patchSize) + "}]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.baseKept) {
            const int fd = ::open((testsupport::testDir() + "/previous").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_TRUE(KeepSetupBase(guidN(1), fd, "1.0.0.0"));
            ::close(fd);
        }
        const auto text = quorvtool({QStringLiteral("check")});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_THAT(text.out, testing::MatchesRegex(c.line));
        const auto json = quorvtool({QStringLiteral("check"), QStringLiteral("--json")});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        EXPECT_THAT(json.out, testing::EndsWith(c.json));
    }
}

// Each product is checked with its own key: an unsigned index fails only the
// product that carries a key.
TEST_F(QuorvtoolUpdate, CheckUsesEachProductsOwnPublicKey) {
    const std::string keyFile = testsupport::testDir() + "/maker.key";
    const auto keygen =
        quorvtool({QStringLiteral("keygen"), QStringLiteral("-o"), QString::fromStdString(keyFile)});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    const std::string publicKey = keygen.out.substr(0, keygen.out.find('\n'));
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "2.0.0.0", "#!/bin/sh\n");
    UserRegistry().writeString(CatalogEntryKey(guidN(2)), "PublicKey", publicKey);

    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n"
                     "Beta\t1.0.0.0\tError: The update index is not signed with the expected key\n");
}

// A maker's products share its keys. Products holding the old and the new key
// accept indexes signed with either; a product whose new version holds only
// the new key refuses the old key's signatures; and no product takes another
// product's index, whatever file name it is served under.
TEST_F(QuorvtoolUpdate, CheckFollowsAKeyMoveAndRefusesAnotherProductsIndex) {
    std::string keys[2];
    for (int k = 0; k < 2; ++k) {
        const std::string file = testsupport::testDir() + (k == 0 ? "/old.key" : "/new.key");
        const auto keygen =
            quorvtool({QStringLiteral("keygen"), QStringLiteral("-o"), QString::fromStdString(file)});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        keys[k] = keygen.out.substr(0, keygen.out.find('\n'));
    }
    const auto publishSigned = [&](const std::string& title, const char* keyFile, const std::string& guid) {
        publish(title, "2.0.0.0", "#!/bin/sh\n");
        const std::string dir = www + "/" + title;
        const auto written =
            quorvtool({QStringLiteral("index"), QStringLiteral("write"), QStringLiteral("--setup"),
                       QString::fromStdString(dir + "/" + title + "-setup.sh"), QStringLiteral("--version"),
                       QStringLiteral("2.0.0.0"), QStringLiteral("-o"),
                       QString::fromStdString(dir + "/" + title + ".xml"), QStringLiteral("--sign-key"),
                       QString::fromStdString(testsupport::testDir() + keyFile), QStringLiteral("--product"),
                       QString::fromStdString(guid)});
        ASSERT_EQ(written.exitCode, 0) << written.err;
    };
    const struct {
        const char* title;
        std::string keys;
        const char* signedWith;
    } products[] = {
        {"Alpha", keys[0] + "," + keys[1], "/new.key"},
        {"Beta", keys[0] + " " + keys[1], "/old.key"},
        {"Gamma", keys[1], "/old.key"},
        {"Delta", keys[1], "/new.key"},
    };
    for (int n = 0; n < 4; ++n) {
        addProduct(guidN(n + 1), products[n].title, "1.0.0.0");
        UserRegistry().writeString(CatalogEntryKey(guidN(n + 1)), "PublicKey", products[n].keys);
        publishSigned(products[n].title, products[n].signedWith, guidN(n + 1));
    }
    // Alpha's index, validly signed, served as Delta's.
    testsupport::writeFile(www + "/Delta/Delta.xml", testsupport::readFile(www + "/Alpha/Alpha.xml"));

    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n"
                     "Beta\t1.0.0.0\t2.0.0.0\n"
                     "Gamma\t1.0.0.0\tError: The update index is not signed with the expected key\n"
                     "Delta\t1.0.0.0\tError: The update index is signed for another product\n");
}

TEST_F(QuorvtoolUpdate, UpgradeInstallsEveryProductThenTheConsole) {
    const std::string ownMark = testsupport::testDir() + "/console-setup-ran";
    const std::string own(QuorvmanGUID);
    // The console's entry sorts first: it must still come last.
    addProduct(own, "Quorvanes", "1.0.0.0");
    publish("Quorvanes", "1.1.0.0", marker(ownMark));
    addProduct(guidN(7), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0",
            testsupport::versionWriterScript(QUORVTOOL_PATH, CatalogEntryKey(guidN(7)), "2.0.0.0"));
    addProduct(guidN(8), "Beta", "1.0.0.0");
    publish("Beta", "1.5.0.0", "#!/bin/sh\n"); // registers nothing
    addProduct(guidN(9), "Gamma", "1.0.0.0");
    publish("Gamma", "1.0.0.0", "#!/bin/sh\n"); // up to date

    const auto r = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("3")});
    EXPECT_EQ(r.exitCode, 1) << "Beta's setup registered nothing: " << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\tfailed\nQuorvanes\t1.0.0.0\tsetup started\n");
    EXPECT_THAT(r.err, testing::HasSubstr("Installing Alpha 2.0.0.0..."));
    EXPECT_THAT(r.err, testing::HasSubstr("downloading: 100%"));
    EXPECT_EQ(catalogVersion(guidN(7)), "2.0.0.0");
    EXPECT_EQ(catalogVersion(guidN(8)), "1.0.0.0");
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Gamma/Gamma-setup.sh")).empty());
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(QString::fromStdString(ownMark)) && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(ownMark)));

    // Nothing left: exit 0; arguments are checked.
    EXPECT_EQ(quorvtool({QStringLiteral("upgrade"), QString::fromStdString(guidN(7))}).exitCode, 0);
    EXPECT_EQ(quorvtool({QStringLiteral("upgrade")}).exitCode, 2);
    EXPECT_EQ(quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"),
                         QStringLiteral("soon")})
                  .exitCode,
              2);
}

// An index entry without a file offers nothing to install: the check fails
// rather than announcing an update that the install would then wait for. A
// missing index is named as such.
TEST_F(QuorvtoolUpdate, CheckFailsForAnEntryWithoutFileAndNamesAMissingIndex) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publishEntry("Alpha", "<setup file=\"\" version=\"2.0.0.0\" size=\"10\" />");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publishEntry("Beta", "<setup version=\"2.0.0.0\" size=\"10\" />");
    addProduct(guidN(3), "Gamma", "1.0.0.0"); // no index at all

    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tError: the index offers version 2.0.0.0 without a file name\n"
                     "Beta\t1.0.0.0\tError: the index offers version 2.0.0.0 without a file name\n"
                     "Gamma\t1.0.0.0\tError: no index at " +
                         base + "Gamma/Gamma.xml (HTTP 404)\n");
    const auto up = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("30")});
    EXPECT_EQ(up.exitCode, 1);
    EXPECT_EQ(up.out, "");
    EXPECT_THAT(up.err, testing::HasSubstr("No updates to install."));
}

TEST_F(QuorvtoolUpdate, TheLibrariesOwnLogLinesOnlyWithVerbose) {
    addProduct(guidN(1), "Alpha", "1.0.0.0"); // no index: the check reports the 404 itself
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "2.0.0.0", marker(testsupport::testDir() + "/ran"));

    const auto quiet = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_THAT(quiet.out, testing::HasSubstr("Error: no index at"));
    EXPECT_THAT(quiet.err, testing::Not(testing::HasSubstr("orveld."))) << quiet.err;

    const auto verbose = quorvtool({QStringLiteral("--verbose"), QStringLiteral("check")});
    EXPECT_EQ(verbose.out, quiet.out) << "--verbose is no argument of the command";
    EXPECT_THAT(verbose.err, testing::HasSubstr("orveld.")) << verbose.err;
    const auto late = quorvtool({QStringLiteral("check"), QStringLiteral("--verbose")});
    EXPECT_EQ(late.out, quiet.out);
    EXPECT_THAT(late.err, testing::HasSubstr("orveld.")) << late.err;
}

// An index must arrive whole within the time-out, also when the check pass
// fetches it ahead: a server that drips cannot hold a check.
TEST_F(QuorvtoolUpdate, ACheckOfAnIndexThatDripsEnds) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    server->setFault(QStringLiteral("/Alpha/Alpha.xml"), testsupport::HttpFault::Drip, 100);
    QElapsedTimer t;
    t.start();
    const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--timeout"), QStringLiteral("1")});
    EXPECT_LT(t.elapsed(), 8000) << "the whole index takes more than 10 s to drip in";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tError: The answer did not arrive within 1 second\n");
}

// The time-out of the index fetched ahead is the check's own: a silent server
// costs one time-out, not two, and nothing warns about reading a failed reply.
TEST_F(QuorvtoolUpdate, ASilentIndexServerCostsOneTimeOut) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    server->setFault(QStringLiteral("/Alpha/Alpha.xml"), testsupport::HttpFault::Silent);
    QElapsedTimer t;
    t.start();
    const auto r = quorvtool({QStringLiteral("check"), QStringLiteral("--timeout"), QStringLiteral("2")});
    EXPECT_LT(t.elapsed(), 3500) << "two time-outs";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tError: The server did not answer for 2 seconds\n");
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha.xml")).size(), 1u);
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("device not open")));
}

// An index cut off where its answer gave no length reads like a smaller whole one
// (here: an update without its notes); neither the check nor its fetch ahead takes it.
TEST_F(QuorvtoolUpdate, ACutOffIndexIsRefused) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    const std::string index = www + "/Alpha/Alpha.xml";
    const std::string whole = testsupport::readFile(index);
    testsupport::writeFile(index, whole.substr(0, whole.find("<notes>") + 9));
    server->setFault(QStringLiteral("/Alpha/Alpha.xml"), testsupport::HttpFault::NoContentLength);
    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tError: The answer from " + base +
                         "Alpha/Alpha.xml was cut off: it gave no length and it ends before its last tag\n");

    testsupport::writeFile(index, whole);
    const auto ok = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
}

// Whatever goes wrong with a download, nothing is started and nothing is left
// behind, in the downloads folder or beside a portable program.
TEST_F(QuorvtoolUpdate, AFailedDownloadIsDeletedAndNothingStarts) {
    const std::string ran = testsupport::testDir() + "/setup-ran";
    std::string setup = marker(ran) + "# " + std::string(280, 'x') + "\n";
    const std::string wrongDigest(64, '0');
    struct Case {
        const char* name;
        testsupport::HttpFault fault;
        int param;
        std::string sizeAttribute; // of the index entry
        std::string extra;         // more attributes
        std::string error;
    };
    const std::string size = " size=\"" + std::to_string(setup.size()) + "\"";
    const Case cases[] = {
        {"cut off", testsupport::HttpFault::ShortBody, 0, size, "", "Connection closed"},
        {"404", testsupport::HttpFault::NotFound, 0, size, "", "HTTP/1.1 404 Not Found"},
        {"longer than its index says", testsupport::HttpFault::None, 0, " size=\"200\"", "",
         "The download is " + std::to_string(setup.size()) + " bytes, its index says 200."},
        {"endless", testsupport::HttpFault::EndlessBody, 0, size, "",
         "its index says " + std::to_string(setup.size()) + "."},
        {"shorter than its index says", testsupport::HttpFault::None, 0, " size=\"400\"", "",
         "The download is " + std::to_string(setup.size()) + " bytes, its index says 400."},
        {"wrong digest", testsupport::HttpFault::None, 0, size, " sha256=\"" + wrongDigest + "\"",
         "does not match its index"},
        {"bad chunk size", testsupport::HttpFault::BadChunkSize, 0, size, "", "its index says"},
        {"reset without length", testsupport::HttpFault::ResetNoLength, 0, size, "", "its index says"},
        {"bad chunk size, no size in the index", testsupport::HttpFault::BadChunkSize, 0, "", "",
         "did not say how long the download is"},
        {"reset, no size in the index", testsupport::HttpFault::ResetNoLength, 0, "", "",
         "did not say how long the download is"},
        {"two lengths", testsupport::HttpFault::DoubleLength, 0, size, "", "two different lengths"},
        {"time-out", testsupport::HttpFault::Silent, 0, size, "", "did not answer for 1 second"},
        {"drip", testsupport::HttpFault::Drip, 300, size, "", "less than 1 KiB arrived in 1 second"},
        {"negative length, no size in the index", testsupport::HttpFault::NegativeLength, 0, "", "",
         "The server sent an invalid length (Content-Length -1)"},
        {"length that is no number", testsupport::HttpFault::JunkLength, 0, size, "",
         "The server sent an invalid length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string guid = guidN(5);
        addProduct(guid, "Alpha", "1.0.0.0");
        publishEntry("Alpha",
                     "<setup file=\"Alpha-setup.sh\" version=\"2.0.0.0\"" + c.sizeAttribute + c.extra + " />",
                     "Alpha-setup.sh", setup);
        server->clearFaults();
        server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), c.fault, c.param);
        const auto r =
            quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"),
                       QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("1")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\n");
        EXPECT_THAT(r.err, testing::HasSubstr(c.error));
        EXPECT_EQ(filesBelow(testsupport::testDir() + "/cache"), std::vector<std::string>{});
        EXPECT_EQ(filesBelow(testsupport::testDir() + "/tmp"), std::vector<std::string>{});
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ran)));
    }

    // Beside a portable program neither.
    const std::string app = testsupport::testDir() + "/apps/beta/beta";
    testsupport::writeFile(app, "#!/bin/sh\n");
    chmod(app.c_str(), 0755);
    addProduct(guidN(6), "Beta", "1.0.0.0");
    UserRegistry().writeString(CatalogEntryKey(guidN(6)), "", app);
    publishEntry("Beta", "<portable file=\"beta-2\" version=\"2.0.0.0\" size=\"50\" />", "beta-2",
                 "#!/bin/sh\n" + std::string(60, '#'));
    const auto r = quorvtool({QStringLiteral("upgrade"), QString::fromStdString(guidN(6))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::HasSubstr("The download is 70 bytes, its index says 50."));
    EXPECT_EQ(filesBelow(testsupport::testDir() + "/apps"), std::vector<std::string>{app});
    EXPECT_EQ(testsupport::readFile(app), "#!/bin/sh\n");
}

// A portable product's program is replaced in place; that is its install, so the
// new version is recorded at once and not offered again.
TEST_F(QuorvtoolUpdate, APortableUpdateRecordsItsVersion) {
    const std::string app = testsupport::testDir() + "/apps/alpha/alpha";
    testsupport::writeFile(app, "#!/bin/sh\necho 1\n");
    chmod(app.c_str(), 0750);
    const std::string next = "#!/bin/sh\necho 2\n";
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    UserRegistry().writeString(CatalogEntryKey(guidN(1)), "", app);
    publishEntry("Alpha",
                 "<portable file=\"alpha-2\" version=\"2.0.0.0\" size=\"" + std::to_string(next.size()) +
                     "\" />",
                 "alpha-2", next);
    QElapsedTimer t;
    t.start();
    const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(t.elapsed(), 60000) << "no wait for a setup that does not exist";
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_EQ(testsupport::readFile(app), next);
    struct stat st {};
    ASSERT_EQ(stat(app.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
    EXPECT_EQ(quorvtool({QStringLiteral("check")}).out, "Alpha\t2.0.0.0\tNone\n");
}

// A downloaded document (an archive) is no program: it goes to the desktop's
// opener, which quorvtool starts itself since it has no desktop of its own.
TEST_F(QuorvtoolUpdate, ADocumentGoesToTheDesktopsOpener) {
    const std::string document = "an archive, not a program";
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publishEntry("Alpha",
                 "<setup file=\"alpha-2.tar.gz\" version=\"2.0.0.0\" size=\"" +
                     std::to_string(document.size()) + "\" />",
                 "alpha-2.tar.gz", document);
    const std::string bin = testsupport::testDir() + "/bin";
    const std::string opened = testsupport::testDir() + "/opened";
    testsupport::writeFile(bin + "/xdg-open", "#!/bin/sh\ncat \"$1\" > '" + opened + ".tmp' && mv '" +
                                                  opened + ".tmp' '" + opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QString::fromStdString(bin) + QStringLiteral(":/usr/bin:/bin"));

    const auto r = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("0")},
        env);
    EXPECT_THAT(r.err, testing::HasSubstr("Installing Alpha 2.0.0.0..."));
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("install failed")));
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(QString::fromStdString(opened)) && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(testsupport::readFile(opened), document) << r.err;
}

// A program path that is not absolute would put the new file wherever quorvtool
// happens to run: an error, nothing written.
TEST_F(QuorvtoolUpdate, APortableUpdateNeedsTheProgramsFullPath) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    UserRegistry().writeString(CatalogEntryKey(guidN(1)), "", "prog");
    publishEntry("Alpha", "<portable file=\"alpha-2\" version=\"2.0.0.0\" />", "alpha-2", "#!/bin/sh\n");
    const std::string cwd = testsupport::testDir() + "/cwd";
    QDir().mkpath(QString::fromStdString(cwd));
    testsupport::writeFile(cwd + "/prog", "old");
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(QStringLiteral(QUORVTOOL_PATH), {QStringLiteral("upgrade"), QStringLiteral("--all")});
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_THAT(p.readAllStandardError().toStdString(), testing::HasSubstr("\"prog\" is not absolute"));
    EXPECT_EQ(filesBelow(cwd), std::vector<std::string>{cwd + "/prog"});
    EXPECT_EQ(testsupport::readFile(cwd + "/prog"), "old");
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/alpha-2")).empty());
}

// One install of a product at a time: a second one starts nothing.
TEST_F(QuorvtoolUpdate, AProductBeingUpdatedIsLeftAlone) {
    addProduct(guidN(7), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", versionWriter(guidN(7), "2.0.0.0"));
    {
        const auto held = ProductLock::TryLock(guidN(7)); // as another run holds it
        ASSERT_TRUE(held);
        const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, testing::HasSubstr("Alpha is already being updated"));
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\n");
        EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
        // Checks are not held up.
        EXPECT_EQ(quorvtool({QStringLiteral("check")}).out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    }
    const auto r = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("30")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
}

// A setup that registers less than it was offered did not install the update.
TEST_F(QuorvtoolUpdate, ASetupThatRegistersALowerVersionFailed) {
    addProduct(guidN(7), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", versionWriter(guidN(7), "1.5.0.0"));
    const auto r = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("30")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\n");
    EXPECT_THAT(r.err, testing::HasSubstr("Alpha: the setup registered 1.5.0.0, not the offered 2.0.0.0"));
}

// A setup may write the store anew and move the new file into the old one's place.
TEST_F(QuorvtoolUpdate, ASetupThatReplacesTheStoreFileIsSeenToRegister) {
    addProduct(guidN(7), "Alpha", "1.0.0.0");
    const std::string store = testsupport::registryPath();
    const std::string setup = "#!/bin/sh\nset -e\nsleep 1\ncp '" + store + "' '" + store +
                              ".new'\nORVELD_REGISTRY='" + store + ".new' '" QUORVTOOL_PATH "' reg set '" +
                              CatalogEntryKey(guidN(7)) + "' Version REG_SZ 2.0.0.0\nmv -f '" + store +
                              ".new' '" + store + "'\n";
    publish("Alpha", "2.0.0.0", setup);
    const auto r = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("30")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n") << r.err;
    UserRegistry reg;
    EXPECT_EQ(reg.readString(CatalogEntryKey(guidN(7)), "Version"), "2.0.0.0");
    EXPECT_EQ(reg.readString(CatalogEntryKey(guidN(7)), "Title"), "Alpha") << "the rest of the entry kept";
}

// A wait of 0 still reads the catalog once.
TEST_F(QuorvtoolUpdate, AWaitOfZeroReadsTheCatalogOnce) {
    UserRegistry reg;
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    TAppData record;
    ReadCatalogEntry(reg, guidN(1), record);
    record.GUID = guidN(1);
    reg.writeString(CatalogEntryKey(guidN(1)), "Version", "2.0.0.0");
    EXPECT_TRUE(WaitForNewVersion(reg, record, nullptr, 0));
    EXPECT_EQ(record.Version, "2.0.0.0");
}

// An entry that cannot be read is named, and the run fails.
TEST_F(QuorvtoolUpdate, AnUnreadableEntryIsNamed) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "1.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    UserRegistry().writeBinary(CatalogEntryKey(guidN(2)), "PublicKey", std::string("\x01\x02", 2));
    for (const QStringList& command : {QStringList{QStringLiteral("upgrade"), QStringLiteral("--all")},
                                       QStringList{QStringLiteral("check")}}) {
        const auto r = quorvtool(command);
        EXPECT_EQ(r.exitCode, 1) << command.first().toStdString();
        EXPECT_THAT(r.err, testing::HasSubstr(guidN(2) + ": cannot be read:"))
            << command.first().toStdString();
    }
}

// The second user renames their own program over the download, in an open
// downloads folder and in one below an open folder: their program never runs.
TEST_F(QuorvtoolUpdate, AnotherUserCannotSwapTheSetup) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv for a second user";
    const std::string t = testsupport::testDir();
    chmod(t.c_str(), 0711); // the other user may pass through
    const std::string planted = t + "/planted-ran";
    const std::string plantedProgram = t + "/planted.sh";
    testsupport::writeFile(plantedProgram, "#!/bin/sh\necho planted > '" + planted + "'\n");
    chmod(plantedProgram.c_str(), 0755);
    chmod((t + "/tmp").c_str(), 0755);

    struct Case {
        const char* name;
        std::string cache;  // XDG_CACHE_HOME
        std::string open;   // the folder opened to everybody
        std::string attack; // the other user's shell loop
    };
    const std::string downloads = t + "/c1/orveld/downloads";
    const Case cases[] = {
        {"open downloads folder", t + "/c1", downloads,
         // Every download that shows up is replaced by the planted program.
         "while :; do for f in '" + downloads + "'/_quor*.sh '" + downloads +
             "'/*/_quor*.sh; do [ -f \"$f\" ] && cp '" + plantedProgram +
             "' \"$f.p\" 2>/dev/null && mv -f \"$f.p\" "
             "\"$f\"; done; sleep 0.01; done"},
        {"open folder above", t + "/shared/cache", t + "/shared",
         // The whole cache folder is swapped for one where every name holds the planted program.
         "mkdir -p '" + t + "/shared/fake/orveld/downloads' && for i in $(seq -w 1 999); do cp '" +
             plantedProgram + "' '" + t +
             "/shared/fake/orveld/downloads/_quor'$i.sh; done; "
             "while [ ! -d '" +
             t +
             "/shared/cache/orveld' ]; do sleep 0.01; done; sleep 0.2; "
             "mv '" +
             t + "/shared/cache' '" + t + "/shared/old' && mv '" + t + "/shared/fake' '" + t +
             "/shared/cache'; sleep 30"},
    };
    const std::string setup = versionWriter(guidN(7), "2.0.0.0") + "# " + std::string(16 * 1024, 'x') + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(QString::fromStdString(c.open));
        chmod(c.open.c_str(), 0777);
        for (std::string up = c.open; up != t; up = std::filesystem::path(up).parent_path().string())
            chmod(up.c_str(), 0777 & ~(up == c.open ? 0 : 022));
        setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
        addProduct(guidN(7), "Alpha", "1.0.0.0");
        publishEntry("Alpha",
                     "<setup file=\"Alpha-setup.sh\" version=\"2.0.0.0\" size=\"" +
                         std::to_string(setup.size()) + "\" />",
                     "Alpha-setup.sh", setup);
        // Slowly, so the other user has time.
        server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), testsupport::HttpFault::SlowBody, 300);
        QProcess attacker;
        attacker.start(QStringLiteral("/usr/bin/setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QString::fromStdString(c.attack)});
        ASSERT_TRUE(attacker.waitForStarted(5000));
        const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all"),
                                  QStringLiteral("--wait"), QStringLiteral("20")});
        QTest::qWait(1500);
        attacker.kill();
        attacker.waitForFinished(5000);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(planted))) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n") << r.err;
        std::filesystem::remove(planted);
    }
}

} // namespace

// The faults of installing one product twice, or another version than the one
// checked, each with real quorvtool processes and real setup scripts.
class QuorvtoolInstallOnce : public QuorvtoolUpdate {
protected:
    QStringList upgrade(const QStringList& rest) {
        return QStringList{QStringLiteral("upgrade")} + rest +
               QStringList{QStringLiteral("--wait"), QStringLiteral("30")};
    }
    // A setup that runs `before` (shell lines) and then registers `version`.
    std::string setupThat(const std::string& before, const std::string& guid, const std::string& version) {
        return "#!/bin/sh\n" + before + "\n" +
               versionWriter(guid, version).substr(std::string("#!/bin/sh\n").size());
    }
    QString q(const std::string& s) { return QString::fromStdString(s); }
};

// Another run installs B while this one waits for A: this run then finds B's
// catalog entry moved on and checks B again instead of installing it again.
TEST_F(QuorvtoolInstallOnce, AProductInstalledMeanwhileIsCheckedAgainNotInstalledAgain) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "2.0.0.0", versionWriter(guidN(2), "2.0.0.0"));
    // Alpha's setup runs the second upgrade, of Beta alone, before it registers.
    publish("Alpha", "2.0.0.0",
            setupThat("'" + std::string(QUORVTOOL_PATH) + "' upgrade '" + guidN(2) +
                          "' --wait 30 >/dev/null 2>&1",
                      guidN(1), "2.0.0.0"));
    const auto r = quorvtool(upgrade({q(guidN(1)), q(guidN(2))}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\t2.0.0.0\n");
    EXPECT_THAT(r.err, testing::HasSubstr("Beta: up to date: 2.0.0.0 was installed meanwhile"));
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).size(), 1u) << "one setup of Beta";
}

// The setup outlives the wait: it keeps the product's lock, so a second run
// starts no second copy beside it.
TEST_F(QuorvtoolInstallOnce, TheLockLivesAsLongAsTheSetup) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", setupThat("sleep 3", guidN(1), "2.0.0.0"));
    const auto first =
        quorvtool({QStringLiteral("upgrade"), q(guidN(1)), QStringLiteral("--wait"), QStringLiteral("0")});
    EXPECT_EQ(first.exitCode, 1) << first.err;
    EXPECT_THAT(first.err, testing::HasSubstr("Alpha: the setup did not register a new version"));
    const auto second = quorvtool(upgrade({q(guidN(1))}));
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_THAT(second.err, testing::HasSubstr("Alpha is already being updated"));
    EXPECT_EQ(second.out, "Alpha\t1.0.0.0\tfailed\n");
    EXPECT_EQ(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size(), 1u);
    // Once the setup has ended, the product is free again (and up to date).
    QElapsedTimer t;
    t.start();
    std::unique_ptr<ProductLock> lock;
    while (!(lock = ProductLock::TryLock(guidN(1))) && t.elapsed() < 20000)
        QTest::qWait(50);
    EXPECT_TRUE(lock) << "the setup's end frees the lock";
    EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
}

// GUIDs name a product whatever the case of their letters; so does its lock.
TEST_F(QuorvtoolInstallOnce, TheLockIgnoresTheCaseOfTheGUID) {
    const std::string guid = "{ABCDEF00-0000-4000-8000-00000000000A}";
    std::string lower = guid;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    addProduct(guid, "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", versionWriter(guid, "2.0.0.0"));
    const auto held = ProductLock::TryLock(lower);
    ASSERT_TRUE(held);
    EXPECT_FALSE(ProductLock::TryLock(guid));
    const auto r = quorvtool(upgrade({q(guid)}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr("Alpha is already being updated"));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
}

// Between Beta's check and its install the site changes what it offers: the
// install installs nothing it did not check, and says so.
TEST_F(QuorvtoolInstallOnce, AnInstallInstallsOnlyTheEntryItsCheckFound) {
    const struct {
        const char* name;
        std::string newIndex;
        const char* said;
    } cases[] = {
        {"newer release", "<setup file=\"Beta-setup.sh\" version=\"3.0.0.0\" />",
         "Beta: the update site now offers 3.0.0.0; check again"},
        {"withdrawn", "", "Beta: the update site no longer offers 2.0.0.0; check again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserRegistry().deleteKey(CatalogEntryKey(guidN(1)));
        UserRegistry().deleteKey(CatalogEntryKey(guidN(2)));
        server->clearFaults();
        const auto before = server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).size();
        addProduct(guidN(1), "Alpha", "1.0.0.0");
        addProduct(guidN(2), "Beta", "1.0.0.0");
        publish("Beta", "2.0.0.0", versionWriter(guidN(2), "2.0.0.0"));
        // Alpha's setup publishes Beta's new index before it registers.
        const std::string betaIndex = www + "/Beta/Beta.xml";
        publish("Alpha", "2.0.0.0",
                setupThat("printf '%s' '<Quorvanes><update version=\"1.0\">" + c.newIndex +
                              "</update></Quorvanes>' > '" + betaIndex + "'",
                          guidN(1), "2.0.0.0"));
        const auto r = quorvtool(upgrade({QStringLiteral("--all")}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\tfailed\n");
        EXPECT_THAT(r.err, testing::HasSubstr(c.said));
        EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("did not register"))) << "no wait for nothing";
        EXPECT_EQ(server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).size(), before);
        EXPECT_EQ(catalogVersion(guidN(2)), "1.0.0.0");
    }
}

// A registered version that cannot be compared with the offered one is no
// proof of the update.
TEST_F(QuorvtoolInstallOnce, ARegisteredVersionThatCannotBeComparedFailed) {
    for (const std::string registered : {"2.0.0", "banana"}) {
        SCOPED_TRACE(registered);
        UserRegistry().deleteKey(CatalogEntryKey(guidN(1)));
        addProduct(guidN(1), "Alpha", "1.0.0.0");
        publish("Alpha", "2.0.0.0", versionWriter(guidN(1), registered));
        const auto r = quorvtool(upgrade({QStringLiteral("--all")}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\n");
        EXPECT_THAT(r.err, testing::HasSubstr("Alpha: the setup registered " + registered +
                                              ", which cannot be compared with the offered 2.0.0.0"));
    }
}

// A lock that cannot be taken fails its product only; the others install.
TEST_F(QuorvtoolInstallOnce, ALockErrorFailsOnlyItsProduct) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", versionWriter(guidN(1), "2.0.0.0"));
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "2.0.0.0", versionWriter(guidN(2), "2.0.0.0"));
    // A folder where Alpha's lock file belongs.
    const std::string downloads = testsupport::testDir() + "/cache/orveld/downloads";
    ASSERT_TRUE(QDir().mkpath(q(downloads + "/" + guidN(1) + ".lock")));
    ::chmod((testsupport::testDir() + "/cache/orveld").c_str(), 0700);
    ::chmod(downloads.c_str(), 0700);
    const auto r = quorvtool(upgrade({QStringLiteral("--all")}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tfailed\nBeta\t1.0.0.0\t2.0.0.0\n");
    EXPECT_THAT(r.err, testing::HasSubstr("Alpha: install failed: Could not open the lock"));
    EXPECT_EQ(catalogVersion(guidN(2)), "2.0.0.0");
}

// A signal mid-download ends the run as a Cancel does: the partial download and
// its run folder are deleted, the lock is freed, and the exit code says which
// signal it was.
TEST_F(QuorvtoolUpdate, ASignalMidDownloadLeavesNothingBehind) {
    const std::string ran = testsupport::testDir() + "/ran";
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", marker(ran) + std::string(64 * 1024, '#') + "\n");
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), testsupport::HttpFault::SlowBody, 200);
    const std::string downloads = testsupport::testDir() + "/cache/orveld/downloads";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto asked = server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size();
        QProcess p;
        p.start(QStringLiteral(QUORVTOOL_PATH), {QStringLiteral("upgrade"), QStringLiteral("--all")});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(waitUntil(
            [&] { return server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size() > asked; },
            30000));
        ASSERT_TRUE(waitUntil([&] {
            const auto files = filesBelow(downloads);
            return !files.empty() && std::filesystem::file_size(files.front()) > 0;
        }, 30000)) << "some of it written";
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + signal);
        EXPECT_TRUE(filesBelow(downloads).empty());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(downloads, ec))
            EXPECT_NE(entry.path().filename().string().rfind("run-", 0), 0u) << entry.path();
        EXPECT_TRUE(ProductLock::TryLock(guidN(1))) << "the lock is free";
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ran)));
    }
}

// A killed upgrade has no chance to clean up: what it fetched of a checkable
// entry stays kept, and the next upgrade asks only for the rest and says so.
TEST_F(QuorvtoolUpdate, AKilledDownloadIsResumedByTheNextUpgrade) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    const std::string setup = versionWriter(guidN(1), "2.0.0.0") + "# " + std::string(300000, '#') + "\n";
    testsupport::writeFile(www + "/Alpha/Alpha-setup.sh", setup);
    publishEntry("Alpha", "<setup file=\"Alpha-setup.sh\" version=\"2.0.0.0\" size=\"" +
                              std::to_string(setup.size()) + "\" sha256=\"" +
                              Sha256Hex(Sha256OfFile(www + "/Alpha/Alpha-setup.sh")) + "\" />");
    server->setRate(100000);
    QProcess p;
    p.start(QStringLiteral(QUORVTOOL_PATH), {QStringLiteral("upgrade"), QString::fromStdString(guidN(1))});
    ASSERT_TRUE(p.waitForStarted(10000));
    const auto keptSize = [&]() -> std::uint64_t {
        std::error_code ec;
        const auto size = std::filesystem::file_size(ProductCacheFolder(guidN(1), false) + "partial", ec);
        return ec ? 0 : size;
    };
    ASSERT_TRUE(waitUntil([&] { return keptSize() > 50000; }, 30000));
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    const std::uint64_t kept = keptSize();
    ASSERT_GT(kept, 50000u);
    ASSERT_LT(kept, setup.size());

    server->setRate(0);
    const auto asked = server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).size();
    const auto r = quorvtool({QStringLiteral("upgrade"), QString::fromStdString(guidN(1))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr("resuming at " + std::to_string(kept * 100 / setup.size()) + " %"));
    const auto requests = server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh"));
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_EQ(requests.back().header("Range").toStdString(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(catalogVersion(guidN(1)), "2.0.0.0");
    EXPECT_EQ(OpenKeptPartial(guidN(1)), -1) << "nothing is kept of a download that completed";
}

// Text from outside never reaches the terminal with control characters in it:
// a title that would retitle the window or clear the screen is printed tamed,
// by check (stdout) and by upgrade (stderr) alike.
TEST_F(QuorvtoolUpdate, ControlCharactersFromOutsideAreNotPrinted) {
    addProduct(guidN(1), "Al\x1b]0;owned\x07pha\x1b[2J", "1.0.0.0", base + "Alpha/");
    UserRegistry().writeString(CatalogEntryKey(guidN(1)), "WebIndex", "Alpha");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    server->setFault(QStringLiteral("/Alpha/Alpha-setup.sh"), testsupport::HttpFault::ServerError);
    const auto check = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(check.out, "Al?]0;owned?pha?[2J\t1.0.0.0\t2.0.0.0\n");
    const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all")});
    EXPECT_EQ(r.exitCode, 1);
    for (const auto& text : {check.out, check.err, r.out, r.err})
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
}

// A usage error shows the usage of the command that was meant, not all of them.
TEST_F(QuorvtoolUpdate, AUsageErrorShowsThatCommandsUsage) {
    const auto r = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--bogus")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, testing::HasSubstr(
                           "quorvtool: upgrade: unknown option --bogus\nUsage:\n  quorvtool upgrade --all"));
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("quorvtool check")));
}
