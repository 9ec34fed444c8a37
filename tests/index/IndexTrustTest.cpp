#include "IndexTrust.h"

#include "IndexSignature.h"
#include "TestSupport.h"

using namespace orveld;

namespace {

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
        return "";
    } catch (const IndexError& e) {
        return e.what();
    }
}

TEST(IndexTrust, AKeyAcceptsOnlyIndexesItSigned) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string publicKey = PublicKeyText(key.PublicKey());
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    const std::string notSigned(IndexNotSignedText);
    const struct {
        const char* what;
        std::string body;
        std::string key;
        std::string error;
    } cases[] = {
        {"no key, unsigned", plain, "", ""},
        {"no key, garbage signature", plain + "<!-- signature ed25519 x -->", "", ""},
        {"signed", key.SignIndex(plain), publicKey, ""},
        {"unsigned", plain, publicKey, notSigned},
        {"malformed", plain + "<!-- signature ed25519 x -->", publicKey, notSigned},
        {"another key", IndexSigningKey::Generate().SignIndex(plain), publicKey, notSigned},
        {"key with blanks", key.SignIndex(plain), " " + publicKey + "\n", ""},
        {"no key text", key.SignIndex(plain), "secret", "The public key \"secret\" is not the base64 text"},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf([&] { CheckIndexSignature(c.body, c.key); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, testing::StartsWith(c.error)) << c.what;
        }
    }
}

TEST(IndexTrust, TheDigestToCheck) {
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const struct {
        std::string sha256;
        bool keyed;
        bool checked;
        std::string_view error;
    } cases[] = {
        {"", false, false, ""},
        {"", true, false, IndexNoDigestText},
        {digest, false, true, ""},
        {digest, true, true, ""},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true, true, ""},
        {digest.substr(1), false, false, IndexBadDigestText},
        {digest + " ", true, false, IndexBadDigestText},
    };
    for (const auto& c : cases) {
        IndexEntry entry{"a.exe", "2", 1, c.sha256};
        std::optional<Sha256Digest> got;
        EXPECT_EQ(errorOf([&] { got = DigestToCheck(entry, c.keyed); }), c.error) << c.sha256 << c.keyed;
        EXPECT_EQ(got.has_value(), c.checked) << c.sha256;
        if (got) {
            EXPECT_EQ(Sha256Hex(*got), digest);
        }
    }
}

} // namespace
