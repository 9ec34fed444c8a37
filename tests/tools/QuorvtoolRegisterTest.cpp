// quorvtool register: a product's setup writes its catalog entry, and a maker's key
// move works for users who update through the console, quorvtool or the daily
// check, before the application itself ever ran.

#include "QuorvtoolUpdateFixture.h"

#include "UserRegistry.h"

using orveld::CatalogEntryKey;
using orveld::UserRegistry;

namespace {

// Converts std::string arguments into the QStringList that the fixture's quorvtool helper takes.
QStringList qs(const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    return list;
}

class QuorvtoolRegister : public QuorvtoolUpdate {
protected:
    // keygen writes the private key under the test directory and prints the public key on the
    // first line of its output; that line is returned.
    std::string keygen(const std::string& name) {
        const auto r = quorvtool(qs({"keygen", "-o", testsupport::testDir() + "/" + name}));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }

    // Reads a string value from the product's entry in the user's catalog.
    std::string value(const std::string& guid, const std::string& name) {
        return UserRegistry().readString(CatalogEntryKey(guid), name);
    }
};

TEST_F(QuorvtoolRegister, WritesOnlyWhatIsGivenAndKeepsTheUsersChoices) {
    // The checks read the entry under guidN(1), so the literal GUID passed to register below has
    // to be that same GUID.
    const std::string guid = guidN(1), key = CatalogEntryKey(guid);
    {
        // These preset values stand in for earlier choices, which register must leave alone unless
        // it is given a replacement.
        UserRegistry reg;
        reg.writeString(key, "Title", "Old title");
        reg.writeString(key, "Mutex", "myapp-running");
        reg.writeString(key, "SkipVersion", "1.3.0.0");
        reg.writeDword(key, "Pinned", 1);
        reg.writeDword(key, "AutoUpdate", 1);
    }
    const std::string publicKey = keygen("maker.key");
    // Each option sets one value. The program path goes into the default value, --index is stored
    // without its .xml extension as WebIndex, and --setup-params is stored as RunParams.
    const auto r = quorvtool(
        qs({"register", "{10000000-0000-4000-8000-000000000001}", "--program", "/opt/myapp/myapp", "--title",
            "My App", "--version", "1.2.0.0", "--update-url", "https://example.test/myapp/", "--index",
            "MyApp.xml", "--public-key", publicKey, "--setup-params", "--silent"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Title was replaced by the given one, while Mutex and SkipVersion, which were not given, keep
    // their old text.
    const std::pair<const char*, std::string> expected[] = {
        {"", "/opt/myapp/myapp"},   {"Title", "My App"},
        {"Version", "1.2.0.0"},     {"UpdateURL", "https://example.test/myapp/"},
        {"WebIndex", "MyApp"},      {"PublicKey", publicKey},
        {"RunParams", "--silent"},  {"Mutex", "myapp-running"}, // not given: kept
        {"SkipVersion", "1.3.0.0"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ(value(guid, name), text) << name;
    UserRegistry reg;
    EXPECT_EQ(reg.readDword(key, "Pinned"), 1u);
    EXPECT_EQ(reg.readDword(key, "AutoUpdate"), 1u);
    // register creates none of the values that record a running process, a past check or a
    // download.
    for (const char* absent : {"PID", "LastCheck", "TempFile"})
        EXPECT_FALSE(reg.valueExists(key, absent)) << absent;

    // The listing shows the product as the application would have registered it.
    const auto list = quorvtool({QStringLiteral("list")});
    // list prints the GUID, title, version, update URL and index name, separated by tabs; the
    // fields after these are not checked.
    EXPECT_THAT(list.out,
                testing::StartsWith(guid + "\tMy App\t1.2.0.0\thttps://example.test/myapp/\tMyApp\t"));
}

TEST_F(QuorvtoolRegister, WrongArgumentsWriteNothing) {
    const std::string guid = "{10000000-0000-4000-8000-000000000001}";
    // Every line is refused: a missing or unaccepted GUID, an option without its value, a version
    // that is not four numbers, a public key that does not parse, an option register does not
    // take, a repeated option, and a version given both directly and through --version-from.
    const std::vector<std::string> cases[] = {
        {"register"},
        {"register", "not-a-guid", "--version", "1.0.0.0"},
        {"register", "{00000000-0000-0000-0000-000000000000}", "--version", "1.0.0.0"},
        {"register", guid, "--version"},
        {"register", guid, "--version", "1.2 beta"},
        {"register", guid, "--public-key", "not a key"},
        {"register", guid, "--skip-version", "1.0.0.0"},
        {"register", guid, "--title", "A", "--title", "B"},
        {"register", guid, "--version", "1.0.0.0", "--version-from", "/bin/sh"},
    };
    for (const auto& args : cases) {
        const auto r = quorvtool(qs(args));
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.err;
        // A refusal exits 2 and prints the usage text.
        EXPECT_THAT(r.err, testing::HasSubstr("  quorvtool register GUID")) << args.back();
    }
    // Since no case got through, the GUID has no catalog entry.
    EXPECT_FALSE(UserRegistry().keyExists(CatalogEntryKey(guid)));
}

// The key move as the README tells it, through quorvtool upgrade only: 1.2 holds
// the old and the new key, 1.3 is signed with the new key and holds only it. The
// application never runs; the setups register what they bring.
TEST_F(QuorvtoolRegister, AKeyMoveWorksThroughUpgradeWithoutTheApplicationRunning) {
    // Two key pairs. Only the public keys are kept as strings; the private keys stay in the named
    // files used for signing.
    const std::string oldKey = keygen("old.key"), newKey = keygen("new.key");
    const std::string guid = guidN(1), dir = www + "/App";
    QDir().mkpath(QString::fromStdString(dir));
    // Builds the shell command a setup runs to register its own version. The tool path, GUID, URL
    // and key list are single-quoted for the shell.
    const auto registerCall = [&](const std::string& version, const std::string& keys) {
        return "'" + std::string(QUORVTOOL_PATH) + "' register '" + guid + "' --title App --version " +
               version + " --update-url '" + base + "App/' --index App --public-key '" + keys + "'";
    };
    // Publishes a release: a setup script that waits a second and then replaces itself with the
    // register call, and an App.xml index for this product, signed with the given key.
    const auto release = [&](const std::string& version, const std::string& keys, const char* signingKey) {
        const std::string setup = dir + "/app-" + version + "-setup.sh";
        testsupport::writeFile(setup, "#!/bin/sh\nsleep 1\nexec " + registerCall(version, keys) + "\n");
        const auto written =
            quorvtool(qs({"index", "write", "--setup", setup, "--version", version, "-o", dir + "/App.xml",
                          "--sign-key", testsupport::testDir() + "/" + signingKey, "--product", guid}));
        ASSERT_EQ(written.exitCode, 0) << written.err;
    };
    // upgrade installs the one product and is given a wait limit of 30.
    const auto upgrade = [&] { return quorvtool(qs({"upgrade", guid, "--wait", "30"})); };

    // Installed by its first setup: 1.1 with the old key.
    ASSERT_EQ(testsupport::runProcess({"/bin/sh", "-c", registerCall("1.1.0.0", oldKey)}).exitCode, 0);

    // 1.2 is signed with the old key, which the registered 1.1 trusts, and its setup registers
    // both keys.
    release("1.2.0.0", oldKey + "," + newKey, "old.key");
    auto r = upgrade();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // upgrade prints the title, the old version and the new version, separated by tabs.
    EXPECT_EQ(r.out, "App\t1.1.0.0\t1.2.0.0\n");
    // The setup's register call replaced the key list, so the store now trusts both keys.
    EXPECT_EQ(value(guid, "PublicKey"), oldKey + "," + newKey);

    // 1.3 is accepted only because the store now lists the new key, and its setup drops the old
    // key.
    release("1.3.0.0", newKey, "new.key");
    r = upgrade();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "App\t1.2.0.0\t1.3.0.0\n");
    EXPECT_EQ(value(guid, "PublicKey"), newKey);

    // From now on the old key's signature is refused.
    release("1.4.0.0", newKey, "old.key");
    const auto check = quorvtool(qs({"check", guid}));
    EXPECT_EQ(check.exitCode, 1);
    // check reports the refused signature on the product's line and exits 1.
    EXPECT_EQ(check.out, "App\t1.3.0.0\tError: The update index is not signed with the expected key\n");
}

} // namespace
