// Signed indexes as products check them: quorvtool check against a real HTTP
// server, real catalog entries and indexes written and signed by quorvtool.

#include "QuorvtoolUpdateFixture.h"

#include <cstdlib>

using namespace orveld;

namespace {

class SignedProduct : public QuorvtoolUpdate {
protected:
    void SetUp() override {
        QuorvtoolUpdate::SetUp();
        keyFile = testsupport::testDir() + "/maker.key";
        const auto keygen = quorvtool({QStringLiteral("keygen"), QStringLiteral("-o"), qs(keyFile)});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        publicKey = keygen.out.substr(0, keygen.out.find('\n'));
    }

    static QString qs(const std::string& s) { return QString::fromStdString(s); }

    // A catalog entry without the fixture's WebIndex default: `webIndex` empty
    // leaves the value out, so the title names the index.
    static void addEntry(const std::string& guid, const std::string& title, const std::string& url,
                         const std::string& webIndex, const std::string& publicKey) {
        UserRegistry reg;
        const std::string key = CatalogEntryKey(guid);
        reg.writeString(key, "Title", title);
        reg.writeString(key, "Version", "1.0.0.0");
        reg.writeString(key, "UpdateURL", url);
        if (!webIndex.empty())
            reg.writeString(key, "WebIndex", webIndex);
        if (!publicKey.empty())
            reg.writeString(key, "PublicKey", publicKey);
    }

    // Writes folder/setup.sh and, signed for `products`, the index a product
    // with IndexName `name` fetches; returns the index's path.
    std::string publishSigned(const std::string& folder, const std::string& name,
                              const std::vector<std::string>& products) {
        const std::string dir = www + "/" + folder;
        QDir().mkpath(qs(dir));
        testsupport::writeFile(dir + "/setup.sh", "#!/bin/sh\n");
        QStringList args{QStringLiteral("index"),      QStringLiteral("write"),
                         QStringLiteral("--setup"),    qs(dir + "/setup.sh"),
                         QStringLiteral("--version"),  QStringLiteral("2.0.0.0"),
                         QStringLiteral("--name"),     qs(name),
                         QStringLiteral("--sign-key"), qs(keyFile)};
        for (const std::string& product : products)
            args << QStringLiteral("--product") << qs(product);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        const auto written = quorvtool(args, env);
        EXPECT_EQ(written.exitCode, 0) << written.err;
        return written.out.substr(0, written.out.find('\n'));
    }

    std::string keyFile, publicKey;
};

// One maker key, two products whose indexes have the same name in their own
// folders: the first product's signed index and setup copied into the
// second's folder are refused there, and so by a third product that has no
// index name and is titled as that index.
TEST_F(SignedProduct, AnIndexSignedForOneProductIsRefusedByAnother) {
    addEntry(guidN(1), "Alpha", base + "a/", "update", publicKey);
    addEntry(guidN(2), "Beta", base + "b/", "update", publicKey);
    addEntry(guidN(3), "update", base + "c/", "", publicKey);
    EXPECT_EQ(publishSigned("a", "update", {guidN(1)}), www + "/a/update.xml");
    publishSigned("b", "update", {guidN(2)});
    publishSigned("c", "update", {guidN(3)});
    auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\t2.0.0.0\nupdate\t1.0.0.0\t2.0.0.0\n");

    for (const char* folder : {"b", "c"}) {
        testsupport::writeFile(www + "/" + folder + "/update.xml",
                               testsupport::readFile(www + "/a/update.xml"));
        testsupport::writeFile(www + "/" + folder + "/setup.sh", testsupport::readFile(www + "/a/setup.sh"));
    }
    r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\n"
                     "Beta\t1.0.0.0\tError: The update index is signed for another product\n"
                     "update\t1.0.0.0\tError: The update index is signed for another product\n");

    // A maker who serves one index to several products names each.
    publishSigned("b", "update", {guidN(1), guidN(2)});
    testsupport::writeFile(www + "/a/update.xml", testsupport::readFile(www + "/b/update.xml"));
    r = quorvtool({QStringLiteral("check"), qs(guidN(1)), qs(guidN(2)), qs(guidN(3))});
    EXPECT_EQ(r.out, "Alpha\t1.0.0.0\t2.0.0.0\nBeta\t1.0.0.0\t2.0.0.0\n"
                     "update\t1.0.0.0\tError: The update index is signed for another product\n");

    // index verify runs the very check a product runs.
    const std::string index = www + "/c/update.xml";
    for (const auto& [guid, exitCode] : {std::pair{guidN(1), 0}, std::pair{guidN(3), 1}}) {
        const auto v =
            quorvtool({QStringLiteral("index"), QStringLiteral("verify"), qs(index),
                       QStringLiteral("--public-key"), qs(publicKey), QStringLiteral("--product"), qs(guid)});
        EXPECT_EQ(v.exitCode, exitCode) << guid << v.err;
        if (exitCode) {
            EXPECT_EQ(v.err, "The update index is signed for another product.\n");
        }
    }
}

// The component names a product's index after its title, dots and all; the
// console and check fetch that same index.
TEST_F(SignedProduct, ATitleWithADotNamesTheSameIndexEverywhere) {
    addEntry(guidN(1), "Foo 2.0", base + "foo/", "", publicKey);
    // A stored index name loses its extension, as the component's setter strips it.
    addEntry(guidN(2), "Bar", base + "bar/", "Bar Tool.xml", publicKey);
    EXPECT_EQ(publishSigned("foo", "Foo-2.0.xml", {guidN(1)}), www + "/foo/Foo-2.0.xml");
    EXPECT_EQ(publishSigned("bar", "Bar Tool.xml", {guidN(2)}), www + "/bar/Bar-Tool.xml");
    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Foo 2.0\t1.0.0.0\t2.0.0.0\nBar\t1.0.0.0\t2.0.0.0\n");
}

// The signed name is UTF-8 whatever the product holds it in (8-bit text).
TEST_F(SignedProduct, ANonAsciiIndexNameIsFetchedAndChecked) {
    addEntry(guidN(1), "Caf\xe9", base + "cafe/", "Caf\xe9", publicKey);
    EXPECT_EQ(publishSigned("cafe", "Caf\xc3\xa9", {guidN(1)}), www + "/cafe/Caf\xc3\xa9.xml");
    const auto r = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Caf\xc3\xa9\t1.0.0.0\t2.0.0.0\n");
}

// A typo in a key list during a key move refuses every index: check, list and
// key check name the item.
TEST_F(SignedProduct, AMalformedKeyItemIsNamed) {
    addEntry(guidN(1), "Alpha", base + "a/", "update", publicKey + ",Zm9v typo");
    addEntry(guidN(2), "Beta", base + "b/", "update", publicKey);
    publishSigned("a", "update", {guidN(1)});
    publishSigned("b", "update", {guidN(2)});

    const auto checked = quorvtool({QStringLiteral("check")});
    EXPECT_EQ(
        checked.out,
        "Alpha\t1.0.0.0\tError: The public key \"Zm9v\" is not the base64 text of an Ed25519 public key\n"
        "Beta\t1.0.0.0\t2.0.0.0\n");
    const auto listed = quorvtool({QStringLiteral("list")});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.err,
              "quorvtool: warning: " + guidN(1) +
                  " Alpha: The public key \"Zm9v\" is not the base64 text of an Ed25519 public key; "
                  "every index is refused\n"
                  "quorvtool: warning: " +
                  guidN(1) +
                  " Alpha: The public key \"typo\" is not the base64 text of an Ed25519 public key; "
                  "every index is refused\n");

    const auto bad = quorvtool({QStringLiteral("key"), QStringLiteral("check"), qs(guidN(1))});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.out,
                testing::MatchesRegex("key " + std::string("[A-Za-z0-9+/]{43}=") +
                                      " SHA256:[A-Za-z0-9+/]{43}\nmalformed \"Zm9v\"\nmalformed \"typo\"\n"));
    EXPECT_EQ(bad.err, guidN(1) + ": every index is refused until each item of PublicKey is a key\n");
    const auto good = quorvtool({QStringLiteral("key"), QStringLiteral("check"), qs(guidN(2))});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out.substr(0, 4 + publicKey.size()), "key " + publicKey);
    addEntry(guidN(3), "Gamma", base + "c/", "", "");
    EXPECT_EQ(quorvtool({QStringLiteral("key"), QStringLiteral("check"), qs(guidN(3))}).err,
              guidN(3) + ": no PublicKey; its indexes are not checked\n");
    EXPECT_EQ(quorvtool({QStringLiteral("key"), QStringLiteral("check"), qs(guidN(4))}).exitCode, 1);
    EXPECT_EQ(quorvtool({QStringLiteral("key"), QStringLiteral("check"), QStringLiteral("nope")}).exitCode,
              2);
}

} // namespace
