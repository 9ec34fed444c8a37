#include "TestSupport.h"

#include <filesystem>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

const std::string IndexText =
    "<?xml version=\"1.0\"?>\r\n"
    "<Quorvanes>\r\n"
    "  <update version=\"1.0\" created=\"40348.6041666667\">\r\n"
    "    <setup file=\"MyApp-Setup.exe\" version=\"2.1.0.340\" size=\"1843200\" "
    "sha256=\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\" />\r\n"
    "    <notes format=\"html\">\r\n"
    "      <b>New</b> start-up.\r\n"
    "    </notes>\r\n"
    "  </update>\r\n"
    "</Quorvanes>\r\n";

const char* const SetupBytesSha256 = "f68c97664aaea0e16701ffa653c080f4018d533d9e99204affe9dbc0782d0d72";
const char* const AppBytesSha256 = "bcf23e595c273e3202d8fc0fb47b5d6107a14fbc2d0a08c97ae4dd0262907d81";

// A new key file; returns the public key quorvtool printed.
std::string keygen(const std::string& path) {
    const auto r = runProcess({QUORVTOOL_PATH, "keygen", "-o", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::MatchesRegex("[A-Za-z0-9+/]{43}=\n"));
    return r.out.substr(0, r.out.size() - 1);
}

testsupport::ProcessResult verify(const std::string& index, const std::string& publicKey) {
    return runProcess({QUORVTOOL_PATH, "index", "verify", index, "--public-key", publicKey});
}

std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(testDir() + "/site"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(QuorvtoolSign, KeygenMakesAPrivateFileOnce) {
    const std::string path = testDir() + "/maker.key";
    const std::string publicKey = keygen(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    const std::string before = readFile(path);
    const auto again = runProcess({QUORVTOOL_PATH, "keygen", "-o", path});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, testing::HasSubstr("already exists"));
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "keygen"}).exitCode, 2);

    // The printed key is the one that verifies what the file signs.
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    ASSERT_EQ(runProcess({QUORVTOOL_PATH, "index", "sign", index, "--key", path}).exitCode, 0);
    EXPECT_EQ(verify(index, publicKey).out, "valid\n");
}

TEST(QuorvtoolSign, SignsInPlaceAndVerifies) {
    const std::string key = testDir() + "/maker.key";
    const std::string otherKey = testDir() + "/other.key";
    const std::string publicKey = keygen(key);
    const std::string otherPublicKey = keygen(otherKey);
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    ::chmod(index.c_str(), 0640);

    const auto unsignedResult = verify(index, publicKey);
    EXPECT_EQ(unsignedResult.exitCode, 1);
    EXPECT_EQ(unsignedResult.out, "");
    EXPECT_EQ(unsignedResult.err, "The update index is not signed.\n");

    const auto sign = runProcess({QUORVTOOL_PATH, "index", "sign", index, "--key", key});
    EXPECT_EQ(sign.exitCode, 0) << sign.err;
    const std::string signedText = readFile(index);
    EXPECT_EQ(signedText.substr(0, IndexText.size()), IndexText);
    EXPECT_THAT(signedText.substr(IndexText.size()),
                testing::MatchesRegex("<!-- signature ed25519 [A-Za-z0-9+/]{86}== -->\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(index.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"MyApp.xml"}); // nothing left beside it

    const auto valid = verify(index, publicKey);
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.out, "valid\n");
    const auto wrongKey = verify(index, otherPublicKey);
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_THAT(wrongKey.err, testing::HasSubstr("does not match the expected key"));

    // The readers see the signed file as the plain one.
    writeFile(testDir() + "/plain.xml", IndexText);
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "index", "read", index}).out,
              runProcess({QUORVTOOL_PATH, "index", "read", testDir() + "/plain.xml"}).out);

    std::string changed = signedText;
    changed.replace(changed.find("1843200"), 7, "1843201");
    writeFile(index, changed);
    EXPECT_EQ(verify(index, publicKey).exitCode, 1);

    // Signing again with the other key replaces the line.
    ASSERT_EQ(runProcess({QUORVTOOL_PATH, "index", "sign", index, "--key", otherKey}).exitCode, 0);
    const std::string resigned = readFile(index);
    EXPECT_EQ(resigned.find("<!-- signature"), IndexText.size());
    EXPECT_EQ(resigned.rfind("<!-- signature"), IndexText.size());
    EXPECT_EQ(verify(index, otherPublicKey).exitCode, 0);
    EXPECT_EQ(verify(index, publicKey).exitCode, 1);

    writeFile(index, resigned + "<setup file=\"evil.exe\" version=\"9\" />\r\n");
    const auto appended = verify(index, otherPublicKey);
    EXPECT_EQ(appended.exitCode, 1);
    EXPECT_THAT(appended.err, testing::HasSubstr("follows the signature line"));
}

TEST(QuorvtoolSign, IndexWriteHashesEveryFileAndSignsWithTheKey) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string setup = testDir() + "/site/Tool-Setup-1.0.exe";
    const std::string app = testDir() + "/site/Tool.exe";
    writeFile(setup, "setup bytes");
    writeFile(app, "application bytes");
    const std::string index = testDir() + "/site/Tool.xml";
    const auto r = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.1",
                               "--portable", app, "-o", index, "--sign-key", key});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(index);
    // printf 'setup bytes' | sha256sum, and the same for the application
    EXPECT_THAT(text, testing::HasSubstr("<setup file=\"Tool-Setup-1.0.exe\" version=\"1.0.0.1\" size=\"11\" "
                                         "sha256=\"" +
                                         std::string(SetupBytesSha256) + "\" />\r\n"));
    EXPECT_THAT(text, testing::HasSubstr("<portable file=\"latest-Tool.exe\" version=\"1.0.0.1\" size=\"17\" "
                                         "sha256=\"" +
                                         std::string(AppBytesSha256) + "\" />\r\n"));
    EXPECT_THAT(text, testing::MatchesRegex(
                          "(.|\r|\n)*</Quorvanes>\r\n<!-- signature ed25519 [A-Za-z0-9+/]{86}== -->\r\n"));
    EXPECT_EQ(verify(index, publicKey).out, "valid\n");

    // Without a key the index is written unsigned; a bad key writes nothing.
    ASSERT_EQ(
        runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.1", "-o", index})
            .exitCode,
        0);
    EXPECT_EQ(readFile(index).find("<!-- signature"), std::string::npos);
    const std::string before = readFile(index);
    const auto bad = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.2",
                                 "-o", index, "--sign-key", setup});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, testing::HasSubstr("is not an Ed25519 signing key"));
    EXPECT_EQ(readFile(index), before);
}

TEST(QuorvtoolSign, ReportsWrongArgumentsAndFiles) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    writeFile(testDir() + "/big.xml", std::string(1024 * 1024 + 1, ' '));
    const std::string fifo = testDir() + "/key.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"index", "sign", index}, 2, "index sign needs --key"},
        {{"index", "sign", "--key", key}, 2, "index sign needs INDEX"},
        {{"index", "sign", index, "--key"}, 2, "--key needs a value"},
        {{"index", "sign", index, "--key", key, "--key", key}, 2, "given twice"},
        {{"index", "sign", index, "--key", testDir() + "/absent.key"}, 1, "Cannot open the key file"},
        {{"index", "sign", index, "--key", index}, 1, "is not an Ed25519 signing key"},
        // A pipe would block the signing for as long as nobody writes into it.
        {{"index", "sign", index, "--key", fifo}, 1, "is not a regular file"},
        {{"index", "sign", index, "--key", testDir()}, 1, "is not a regular file"},
        {{"index", "sign", testDir() + "/absent.xml", "--key", key}, 1, "Cannot open file"},
        {{"index", "sign", testDir() + "/big.xml", "--key", key}, 1, "is larger than 1048576 bytes"},
        {{"index", "verify", index, "--public-key", "not-a-key"}, 2, "not the base64 text"},
        {{"index", "verify", index}, 2, "needs --public-key"},
        {{"index", "verify", testDir() + "/big.xml", "--public-key", publicKey}, 1, "is larger than"},
        {{"index", "frobnicate"}, 2, "read, write, sign or verify"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"/usr/bin/timeout", "20", QUORVTOOL_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << ' ' << r.err;
        EXPECT_THAT(r.err, testing::HasSubstr(c.err)) << c.args[1];
    }
    EXPECT_EQ(readFile(index), IndexText); // failed signings left it alone
    EXPECT_EQ(folderContents(), std::vector<std::string>{"MyApp.xml"});
}

} // namespace
