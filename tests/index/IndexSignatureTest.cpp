#include "IndexSignature.h"

#include "IndexFile.h"
#include "Sha256.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

using orveld::FindIndexSignature;
using orveld::IndexError;
using orveld::IndexSignatureLine;
using orveld::IndexSigningKey;
using orveld::IndexVerification;
using orveld::VerifyIndexSignature;

namespace {

const std::string Plain = "<?xml version=\"1.0\"?>\r\n"
                          "<Quorvanes>\r\n"
                          "  <update version=\"1.0\" created=\"40348.6041666667\">\r\n"
                          "    <setup file=\"MyApp-Setup.exe\" version=\"2.1.0.340\" size=\"1843200\" "
                          "sha256=\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\" />\r\n"
                          "    <notes format=\"html\">\r\n"
                          "      <b>New:</b> faster start-up.\r\n"
                          "    </notes>\r\n"
                          "  </update>\r\n"
                          "</Quorvanes>\r\n";

std::string signatureLineOf(const std::string& signedFile) {
    return signedFile.substr(FindIndexSignature(signedFile).start);
}

TEST(IndexSignature, SignedFileIsThePlainOneAndOneLine) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string signedFile = key.SignIndex(Plain);
    ASSERT_TRUE(signedFile.starts_with(Plain));
    const std::string line = signedFile.substr(Plain.size());
    EXPECT_THAT(line, testing::MatchesRegex("<!-- signature ed25519 [A-Za-z0-9+/]{86}== -->\r\n"));

    const IndexSignatureLine sig = FindIndexSignature(signedFile);
    EXPECT_EQ(sig.state, IndexSignatureLine::Present);
    EXPECT_EQ(sig.start, Plain.size());
    EXPECT_TRUE(VerifyIndexSignature(signedFile, key.PublicKey()).valid());

    EXPECT_EQ(FindIndexSignature(Plain).state, IndexSignatureLine::Unsigned);
    EXPECT_EQ(FindIndexSignature(Plain).start, Plain.size());
}

TEST(IndexSignature, ReadersSeeTheSignedFileAsThePlainOne) {
    const std::string signedFile = IndexSigningKey::Generate().SignIndex(Plain);
    const orveld::UpdateIndex plain = orveld::ReadUpdateIndex(Plain);
    const orveld::UpdateIndex read = orveld::ReadUpdateIndex(signedFile);
    EXPECT_EQ(read.Setup, plain.Setup);
    EXPECT_EQ(read.Portable, plain.Portable);
    EXPECT_EQ(read.Notes, plain.Notes);
    EXPECT_EQ(read.Notes, "<b>New:</b> faster start-up.");
    EXPECT_EQ(orveld::ImportIndexNotes(signedFile), orveld::ImportIndexNotes(Plain));
    EXPECT_EQ(read.Setup->Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(IndexSignature, VerifiesOnlyAnUnchangedFileUnderItsKey) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const IndexSigningKey other = IndexSigningKey::Generate();
    const std::string good = key.SignIndex(Plain);
    const std::string line = signatureLineOf(good);
    const std::string b64 = line.substr(23, 88);

    std::string changedByte = good;
    changedByte[Plain.find("2.1.0.340")] = '3';
    std::string longer(orveld::MaxIndexSize - line.size() + 1, ' ');
    longer.replace(0, Plain.size(), Plain);

    const struct {
        const char* what;
        std::string file;
        IndexVerification::Verdict verdict;
        const char* reason;
    } cases[] = {
        {"valid", good, IndexVerification::Valid, ""},
        {"blanks after", good + " \t\r\n\r\n", IndexVerification::Valid, ""},
        {"no line end at all", good.substr(0, good.size() - 2), IndexVerification::Valid, ""},
        {"unsigned", Plain, IndexVerification::Unsigned, "not signed"},
        {"empty", "", IndexVerification::Unsigned, "not signed"},
        {"signed by another key", other.SignIndex(Plain), IndexVerification::WrongSignature, "another key"},
        {"a byte changed", changedByte, IndexVerification::WrongSignature, "changed after signing"},
        {"a line added before the signature", Plain + "<setup file=evil.exe version=9 />\r\n" + line,
         IndexVerification::WrongSignature, "another key"},
        {"CR LF turned into LF", good.substr(0, Plain.size() - 2) + "\n" + line,
         IndexVerification::WrongSignature, "changed"},
        {"a tag after the signature", good + "<setup file=evil.exe version=9 />\r\n",
         IndexVerification::Malformed, "follows the signature line"},
        // The last line counts; the first is then part of what it signs.
        {"two signature lines", good + line, IndexVerification::WrongSignature, "changed after signing"},
        {"signature cut short", Plain + "<!-- signature ed25519 " + b64.substr(4) + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"not base64", Plain + "<!-- signature ed25519 " + std::string(86, '*') + "== -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"padding missing", Plain + "<!-- signature ed25519 " + b64.substr(0, 86) + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"another algorithm", Plain + "<!-- signature rsa " + b64 + " -->\r\n", IndexVerification::Malformed,
         "not \"<!-- signature ed25519 BASE64 -->\""},
        {"unclosed comment", Plain + "<!-- signature ed25519 " + b64 + "\r\n", IndexVerification::Malformed,
         "64-byte signature"},
        {"two spaces", Plain + "<!-- signature ed25519  " + b64 + " -->\r\n", IndexVerification::Malformed,
         "64-byte signature"},
        {"over the bound", longer + line, IndexVerification::TooLarge, "too large: 1048577 bytes"},
    };
    for (const auto& c : cases) {
        const IndexVerification v = VerifyIndexSignature(c.file, key.PublicKey());
        EXPECT_EQ(v.verdict, c.verdict) << c.what;
        if (c.verdict == IndexVerification::Valid)
            EXPECT_EQ(v.reason, "") << c.what;
        else
            EXPECT_THAT(v.reason, testing::HasSubstr(c.reason)) << c.what;
    }
}

TEST(IndexSignature, SigningReplacesTheLineAndEndsTheLastLine) {
    const IndexSigningKey first = IndexSigningKey::Generate();
    const IndexSigningKey second = IndexSigningKey::Generate();
    const std::string resigned = second.SignIndex(first.SignIndex(Plain) + "\r\n  ");
    EXPECT_EQ(resigned.substr(0, Plain.size()), Plain);
    EXPECT_EQ(resigned.find("<!-- signature"), Plain.size());
    EXPECT_EQ(resigned.find("<!-- signature", Plain.size() + 1), std::string::npos);
    EXPECT_TRUE(VerifyIndexSignature(resigned, second.PublicKey()).valid());
    EXPECT_FALSE(VerifyIndexSignature(resigned, first.PublicKey()).valid());

    // A malformed last line is replaced as well.
    const std::string mended = first.SignIndex(Plain + "<!-- signature ed25519 AAAA -->\r\n");
    EXPECT_EQ(mended.substr(0, Plain.size()), Plain);
    EXPECT_TRUE(VerifyIndexSignature(mended, first.PublicKey()).valid());

    // The signed bytes end in a line end so that the signature starts its own line.
    const std::string unended = Plain.substr(0, Plain.size() - 2);
    const std::string signedUnended = first.SignIndex(unended);
    EXPECT_EQ(signedUnended.substr(0, Plain.size()), Plain);
    EXPECT_TRUE(VerifyIndexSignature(signedUnended, first.PublicKey()).valid());

    EXPECT_THROW(first.SignIndex(first.SignIndex(Plain) + "<b>more</b>\r\n"), IndexError);
    std::string big(orveld::MaxIndexSize - 50, ' ');
    big += "\r\n";
    EXPECT_THROW(first.SignIndex(big), IndexError);
}

TEST(IndexSignature, ParsesPublicKeys) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string text = orveld::PublicKeyText(key.PublicKey());
    EXPECT_EQ(text.size(), 44U);
    EXPECT_EQ(orveld::ParsePublicKey(text), key.PublicKey());
    EXPECT_EQ(orveld::ParsePublicKey(" " + text + "\n"), key.PublicKey());
    for (const std::string& bad : {std::string(), text.substr(4), text + "AAAA", text.substr(0, 43) + "*",
                                   orveld::PublicKeyText({}) + "=", std::string("not a key")})
        EXPECT_FALSE(orveld::ParsePublicKey(bad)) << bad;
}

TEST(IndexSignature, KeyFilesArePrivateAndNeverReplaced) {
    const std::string path = testsupport::testDir() + "/maker.key";
    const IndexSigningKey key = IndexSigningKey::Generate();
    ::umask(0);
    key.Save(path);
    ::umask(022);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_THAT(testsupport::readFile(path),
                testing::MatchesRegex("ed25519-secret-key [A-Za-z0-9+/]{86}==\n"));

    const IndexSigningKey loaded = IndexSigningKey::Load(path);
    EXPECT_EQ(loaded.PublicKey(), key.PublicKey());
    EXPECT_TRUE(VerifyIndexSignature(loaded.SignIndex(Plain), key.PublicKey()).valid());

    // Never overwritten, also not through a link.
    const std::string before = testsupport::readFile(path);
    EXPECT_THROW(IndexSigningKey::Generate().Save(path), IndexError);
    EXPECT_EQ(testsupport::readFile(path), before);
    const std::string link = testsupport::testDir() + "/link.key";
    const std::string target = testsupport::testDir() + "/target.key";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_THROW(key.Save(link), IndexError);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST(IndexSignature, RefusesFilesThatAreNoKey) {
    const std::string dir = testsupport::testDir();
    const IndexSigningKey key = IndexSigningKey::Generate();
    key.Save(dir + "/good.key");
    std::string damaged = testsupport::readFile(dir + "/good.key");
    damaged[80] = damaged[80] == 'A' ? 'B' : 'A'; // in the public half
    testsupport::writeFile(dir + "/damaged.key", damaged);
    testsupport::writeFile(dir + "/public.key", orveld::PublicKeyText(key.PublicKey()) + "\n");
    testsupport::writeFile(dir + "/huge.key",
                           std::string(10000, ' ') + testsupport::readFile(dir + "/good.key"));

    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"absent.key", "Cannot open the key file"},
        {"damaged.key", "is not an Ed25519 signing key"},
        {"public.key", "is not an Ed25519 signing key"},
        {"huge.key", "is not an Ed25519 signing key"},
    };
    for (const auto& c : cases) {
        try {
            IndexSigningKey::Load(dir + "/" + c.name);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.name;
        }
    }
}

} // namespace
