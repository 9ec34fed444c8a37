// quorvtool check and upgrade with release channels and staged rollouts, as
// real processes against a real server and store.

#include "QuorvtoolUpdateFixture.h"

#include "Channel.h"
#include "Rollout.h"

using namespace orveld;

namespace {

class ReleaseCheck : public QuorvtoolUpdate {
protected:
    // Gives the user's store a machine key whose number for the product's
    // `version` lies in [low, high), found among keys made from a counter.
    void useKeyInBuckets(const std::string& guid, const std::string& version, std::uint32_t low,
                         std::uint32_t high) {
        // Only the first two bytes vary, taken from the low and high bytes of the counter; the
        // rest of the key stays zero.
        for (unsigned n = 0; n < 100000; ++n) {
            RolloutKey key{};
            key[0] = static_cast<std::uint8_t>(n);
            key[1] = static_cast<std::uint8_t>(n >> 8);
            // Each candidate is scored with the library's formula for this product and version.
            const std::uint32_t b = RolloutBucket(key, guid, version);
            // The range is half-open: low is included and high is not.
            if (b >= low && b < high) {
                // The key is stored as raw bytes at the path and value name where the machine's
                // key is kept, so the tool works out the same number for this product and version.
                UserRegistry().writeBinary(RolloutKeyPath, RolloutKeyValue,
                                           std::string(reinterpret_cast<const char*>(key.data()), key.size()));
                return;
            }
        }
        // If no candidate falls in the range, the test fails rather than running with some other
        // key.
        FAIL() << "no key";
    }

    // Builds one setup element. The rollout attribute is left out when rollout is empty, which
    // these tests use for a release offered to everyone.
    static std::string entry(const std::string& file, const std::string& version, const std::string& rollout) {
        return "<setup file=\"" + file + "\" version=\"" + version + "\" size=\"10\"" +
               (rollout.empty() ? "" : " rollout=\"" + rollout + "\"") + " />";
    }
};

TEST_F(ReleaseCheck, AStagedReleaseIsHeldBackFromAutomaticChecksAndShownToAUserAskingAboutOneProduct) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    addProduct(guidN(2), "Gamma", "1.0.0.0");
    publishEntry("Alpha", entry("Alpha-setup.sh", "2.0.0.0", "10"), "Alpha-setup.sh", "#!/bin/sh\n");
    publishEntry("Gamma", entry("Gamma-setup.sh", "1.0.0.0", ""));
    // A number from 10 upward lies outside a 10 % rollout, so this machine is held back from Alpha
    // 2.0.0.0.
    useKeyInBuckets(guidN(1), "2.0.0.0", 10, 100);
    const QString alpha = QString::fromStdString(guidN(1));

    // Checking every product counts as automatic and holds the staged release back. Naming one
    // product shows the release with a note. Adding --notify makes even that check automatic
    // again.
    const struct {
        QStringList args;
        const char* out;
    } cases[] = {
        {{QStringLiteral("check")},
         "Alpha\t1.0.0.0\tNone: 2.0.0.0 held back by a staged rollout (10 %)\nGamma\t1.0.0.0\tNone\n"},
        {{QStringLiteral("check"), alpha}, "Alpha\t1.0.0.0\t2.0.0.0 (staged: not yet offered to everyone)\n"},
        {{QStringLiteral("check"), QStringLiteral("--notify"), alpha},
         "Alpha\t1.0.0.0\tNone: 2.0.0.0 held back by a staged rollout (10 %)\n"},
    };
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no desktop to tell
    for (const auto& c : cases) {
        const auto r = quorvtool(c.args, env);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(u' ').toStdString() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.join(u' ').toStdString();
    }
    // For the named product the JSON reports the update together with the rollout's percent and
    // staged flag.
    const auto json = quorvtool({QStringLiteral("check"), QStringLiteral("--json"), alpha});
    EXPECT_THAT(json.out, testing::HasSubstr("\"status\":\"update\",\"newVersion\":\"2.0.0.0\""));
    EXPECT_THAT(json.out, testing::HasSubstr("\"rollout\":{\"percent\":10,\"staged\":true,\"heldBack\":false,"
                                             "\"halted\":false,\"version\":\"\"}"));

    // Installing everything is automatic: the staged release stays where it is.
    const auto all = quorvtool({QStringLiteral("upgrade"), QStringLiteral("--all")});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // The server got no request for Alpha's setup, so upgrade --all did not install the held-back
    // release.
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Alpha/Alpha-setup.sh")).empty());
}

TEST_F(ReleaseCheck, AHaltedReleaseIsOfferedToNobody) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    // A rollout of 0 halts the release.
    publishEntry("Alpha", entry("Alpha-setup.sh", "2.0.0.0", "0"));
    for (const QStringList& args : {QStringList{QStringLiteral("check")},
                                    QStringList{QStringLiteral("check"), QString::fromStdString(guidN(1))}}) {
        // Whether the product is named or not, the halted release is offered to nobody.
        const auto r = quorvtool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Alpha\t1.0.0.0\tNone: 2.0.0.0 halted by its maker\n");
    }
}

TEST_F(ReleaseCheck, AProductOnTheBetaChannelIsOfferedTheBetaWhenItIsNewer) {
    addProduct(guidN(1), "Alpha", "1.0.0.0");
    addProduct(guidN(2), "Gamma", "1.0.0.0");
    for (const char* title : {"Alpha", "Gamma"}) {
        const std::string t = title;
        publishEntry(t, entry(t + "-setup.sh", "2.0.0.0", ""));
        testsupport::writeFile(www + "/" + t + "/" + t + "-beta.xml",
                               "<Quorvanes><update version=\"1.0\">" + entry(t + "-beta.sh", "2.1.0.0", "") +
                                   "</update></Quorvanes>");
    }
    // Only Alpha is moved to the beta channel.
    const auto set = quorvtool({QStringLiteral("channel"), QString::fromStdString(guidN(1)), QStringLiteral("beta")});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Alpha gets the beta because it is newer, and Gamma stays on stable.
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.1.0.0\nGamma\t1.0.0.0\t2.0.0.0\n");
    // A product on stable never fetches its beta index.
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Gamma/Gamma-beta.xml")).empty());
}

} // namespace
