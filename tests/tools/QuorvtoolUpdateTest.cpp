// quorvtool check and upgrade against a real HTTP server (in this process,
// serving while quorvtool runs as a real process), a real store and real setup
// scripts that register the new version.

#include "QuorvtoolUpdateFixture.h"

#include "ProductUpdate.h"

#include <QFileInfo>

using namespace orveld;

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
            "\"setupSize\":10,\"error\":\"\",\"pinned\":false},"
            "{\"guid\":\"" +
            guidN(2) +
            "\",\"title\":\"Beta\",\"version\":\"3.0.0.0\",\"status\":\"none\",\"newVersion\":\"\","
            "\"setupSize\":10,\"error\":\"\",\"pinned\":false},"
            "{\"guid\":\"" +
            guidN(3) +
            "\",\"title\":\"Gamma\",\"version\":\"1.0.0.0\",\"status\":\"error\",\"newVersion\":\"\","
            "\"setupSize\":0,\"error\":\"Connection refused\",\"pinned\":false}]\n");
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
    const auto publishSigned = [&](const std::string& title, const char* keyFile) {
        publish(title, "2.0.0.0", "#!/bin/sh\n");
        const std::string dir = www + "/" + title;
        const auto written =
            quorvtool({QStringLiteral("index"), QStringLiteral("write"), QStringLiteral("--setup"),
                       QString::fromStdString(dir + "/" + title + "-setup.sh"), QStringLiteral("--version"),
                       QStringLiteral("2.0.0.0"), QStringLiteral("-o"),
                       QString::fromStdString(dir + "/" + title + ".xml"), QStringLiteral("--sign-key"),
                       QString::fromStdString(testsupport::testDir() + keyFile)});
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
        publishSigned(products[n].title, products[n].signedWith);
    }
    // Alpha's index, validly signed, served as Delta's.
    testsupport::writeFile(www + "/Delta/Delta.xml", testsupport::readFile(www + "/Alpha/Alpha.xml"));

    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n"
                     "Beta\t1.0.0.0\t2.0.0.0\n"
                     "Gamma\t1.0.0.0\tError: The update index is not signed with the expected key\n"
                     "Delta\t1.0.0.0\tError: The update index is signed for \"Alpha\", not for \"Delta\"\n");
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

} // namespace
