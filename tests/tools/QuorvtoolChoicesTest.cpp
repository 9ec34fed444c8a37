// quorvtool skip, unskip, pin and unpin, and what check and upgrade make of them.

#include "QuorvtoolUpdateFixture.h"

#include "UserRegistry.h"

using namespace orveld;
using testing::HasSubstr;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

TEST_F(QuorvtoolUpdate, ASkippedVersionIsShownAsSuchUntilALaterOneComes) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "2.0.0.0", "#!/bin/sh\n");
    addProduct(guidN(2), "Beta", "1.0.0.0");
    publish("Beta", "2.0.0.0", "#!/bin/sh\n");

    // Without a version: the one the index offers now.
    const auto skipped = quorvtool({QStringLiteral("skip"), q(guidN(1))});
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_EQ(skipped.out, "2.0.0.0\n");
    EXPECT_EQ(UserRegistry().readString(CatalogEntryKey(guidN(1)), "SkipVersion"), "2.0.0.0");

    const auto text = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "Alpha\t1.0.0.0\tSkipped\nBeta\t1.0.0.0\t2.0.0.0\n");
    const auto json = quorvtool({QStringLiteral("check"), QStringLiteral("--json"), q(guidN(1))});
    EXPECT_EQ(json.out, "[{\"guid\":\"" + guidN(1) +
                            "\",\"title\":\"Alpha\",\"version\":\"1.0.0.0\",\"status\":\"skipped\","
                            "\"newVersion\":\"2.0.0.0\",\"setupSize\":10,\"error\":\"\",\"pinned\":false,"
                            "\"autoUpdate\":false}]\n");

    // A later version is offered as usual.
    publish("Alpha", "2.1.0.0", "#!/bin/sh\n");
    EXPECT_EQ(quorvtool({QStringLiteral("check"), q(guidN(1))}).out, "Alpha\t1.0.0.0\t2.1.0.0\n");

    // A version given by hand, then offered again.
    EXPECT_EQ(quorvtool({QStringLiteral("skip"), q(guidN(1)), QStringLiteral("2.1.0.0")}).out, "2.1.0.0\n");
    EXPECT_EQ(quorvtool({QStringLiteral("check"), q(guidN(1))}).out, "Alpha\t1.0.0.0\tSkipped\n");
    EXPECT_EQ(quorvtool({QStringLiteral("unskip"), q(guidN(1))}).exitCode, 0);
    EXPECT_FALSE(UserRegistry().valueExists(CatalogEntryKey(guidN(1)), "SkipVersion"));
    EXPECT_EQ(quorvtool({QStringLiteral("check"), q(guidN(1))}).out, "Alpha\t1.0.0.0\t2.1.0.0\n");
}

TEST_F(QuorvtoolUpdate, ChoicesNeedAProductOfTheCatalog) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    publish("Alpha", "1.0.0.0", "#!/bin/sh\n");
    const std::string absent = "{90000000-0000-4000-8000-000000000009}";
    const struct {
        QStringList args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{QStringLiteral("skip")}, 2, "needs"},
        {{QStringLiteral("skip"), QStringLiteral("nope")}, 2, "not a GUID"},
        {{QStringLiteral("skip"), q(guidN(1)), QStringLiteral("1.0"), QStringLiteral("2.0")}, 2, "needs"},
        {{QStringLiteral("skip"), q(absent), QStringLiteral("1.0.0.0")}, 1, "not in the catalog"},
        {{QStringLiteral("skip"), q(guidN(1))}, 1, "has no update to skip"},
        {{QStringLiteral("unskip"), q(absent)}, 1, "not in the catalog"},
        {{QStringLiteral("pin"), q(absent)}, 1, "not in the catalog"},
        {{QStringLiteral("pin"), q(guidN(1)), q(guidN(1))}, 2, "needs"},
        {{QStringLiteral("unpin")}, 2, "needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const auto r = quorvtool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    UserRegistry reg;
    EXPECT_FALSE(reg.keyExists(CatalogEntryKey(absent)));
    EXPECT_FALSE(reg.valueExists(CatalogEntryKey(guidN(1)), "SkipVersion"));
    EXPECT_FALSE(reg.valueExists(CatalogEntryKey(guidN(1)), "Pinned"));
}

TEST_F(QuorvtoolUpdate, UpgradeAllPassesPinnedAndSkippedByNamedTheyInstall) {
    for (int n : {1, 2, 3}) {
        const std::string title = n == 1 ? "Alpha" : n == 2 ? "Beta" : "Gamma";
        addProduct(guidN(n), title, "1.0.0.0");
        publish(title, "2.0.0.0",
                testsupport::versionWriterScript(QUORVTOOL_PATH, CatalogEntryKey(guidN(n)), "2.0.0.0"));
    }
    ASSERT_EQ(quorvtool({QStringLiteral("pin"), q(guidN(2))}).exitCode, 0);
    ASSERT_EQ(quorvtool({QStringLiteral("skip"), q(guidN(3)), QStringLiteral("2.0.0.0")}).exitCode, 0);
    EXPECT_EQ(UserRegistry().readDword(CatalogEntryKey(guidN(2)), "Pinned"), 1u);

    const auto listed = quorvtool({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_THAT(listed.out, HasSubstr("\"title\":\"Beta\",\"version\":\"1.0.0.0\""));
    EXPECT_THAT(listed.out, HasSubstr("\"skipVersion\":\"\",\"pinned\":true,"));
    EXPECT_THAT(listed.out, HasSubstr("\"skipVersion\":\"2.0.0.0\",\"pinned\":false,"));
    EXPECT_THAT(quorvtool({QStringLiteral("check"), QStringLiteral("--json"), q(guidN(2))}).out,
                HasSubstr("\"status\":\"update\",\"newVersion\":\"2.0.0.0\",\"setupSize\""));

    const auto all = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("10")});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, "Alpha\t1.0.0.0\t2.0.0.0\n");
    EXPECT_THAT(all.err, HasSubstr("Beta: 2.0.0.0 not installed: kept out of --all"));
    EXPECT_THAT(all.err, HasSubstr("Gamma: 2.0.0.0 is skipped"));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Beta/Beta-setup.sh")).empty());
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Gamma/Gamma-setup.sh")).empty());
    EXPECT_EQ(catalogVersion(guidN(2)), "1.0.0.0");

    // Named, both install.
    const auto named = quorvtool({QStringLiteral("upgrade"), q(guidN(2)), q(guidN(3)),
                                  QStringLiteral("--wait"), QStringLiteral("10")});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "Beta\t1.0.0.0\t2.0.0.0\nGamma\t1.0.0.0\t2.0.0.0\n");
    EXPECT_EQ(catalogVersion(guidN(3)), "2.0.0.0");

    // Unpinned: written as 0, and --all takes the product again.
    EXPECT_EQ(quorvtool({QStringLiteral("unpin"), q(guidN(2))}).exitCode, 0);
    EXPECT_EQ(UserRegistry().readDword(CatalogEntryKey(guidN(2)), "Pinned"), 0u);
    publish("Beta", "3.0.0.0",
            testsupport::versionWriterScript(QUORVTOOL_PATH, CatalogEntryKey(guidN(2)), "3.0.0.0"));
    const auto again = quorvtool(
        {QStringLiteral("upgrade"), QStringLiteral("--all"), QStringLiteral("--wait"), QStringLiteral("10")});
    EXPECT_EQ(again.out, "Beta\t2.0.0.0\t3.0.0.0\n") << again.err;
}

} // namespace
