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

using namespace std::chrono;

// A fixed "now", 2027-01-15 12:00 UTC, for every expiry below.
const sys_seconds Now = sys_days(2027y / January / 15) + 12h;

std::string withExpiry(std::string body, std::string_view expires) {
    body.replace(body.find("\">"), 2, "\" expires=\"" + std::string(expires) + "\">");
    return body;
}

TEST(IndexTrust, AKeyAcceptsOnlyIndexesItSignedForThisProductAndNotExpired) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string publicKey = PublicKeyText(key.PublicKey());
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    const std::string notSigned(IndexNotSignedText);
    const std::string expired = "The update index expired on 2027-01-15; its publisher must sign it again";
    const struct {
        const char* what;
        std::string body;
        std::string key;
        std::string error;
    } cases[] = {
        {"no key, unsigned", plain, "", ""},
        {"no key, garbage signature", plain + "<!-- signature ed25519 x -->", "", ""},
        {"no key, another product's", key.SignIndex(plain, "AppA"), "", ""},
        {"no key, expired", withExpiry(plain, "2020-01-01T00:00:00Z"), "", ""},
        {"no key, expiry no date", withExpiry(plain, "soon"), "", ""},
        {"signed", key.SignIndex(plain, "MyApp"), publicKey, ""},
        {"unsigned", plain, publicKey, notSigned},
        {"malformed", plain + "<!-- signature ed25519 x -->", publicKey, notSigned},
        {"another key", IndexSigningKey::Generate().SignIndex(plain, "MyApp"), publicKey, notSigned},
        {"key with blanks", key.SignIndex(plain, "MyApp"), " " + publicKey + "\n", ""},
        {"no key text", key.SignIndex(plain, "MyApp"), "secret",
         "The public key \"secret\" is not the base64 text"},
        {"another product's", key.SignIndex(plain, "AppA"), publicKey,
         "The update index is signed for \"AppA\", not for \"MyApp\""},
        {"older form", plain + "<!-- signature ed25519 " + std::string(86, 'A') + "== -->\r\n", publicKey,
         "The update index is signed in an older form; sign it again"},
        {"expires later", key.SignIndex(withExpiry(plain, "2027-01-15T12:00:01Z"), "MyApp"), publicKey, ""},
        {"expires now", key.SignIndex(withExpiry(plain, "2027-01-15T12:00:00Z"), "MyApp"), publicKey,
         expired},
        {"expired long ago", key.SignIndex(withExpiry(plain, "2020-03-01T00:00:00Z"), "MyApp"), publicKey,
         "The update index expired on 2020-03-01; its publisher must sign it again"},
        {"the earliest of two counts",
         key.SignIndex(withExpiry(plain, "2030-01-01T00:00:00Z") +
                           "<update version=1.0 expires=2027-01-15T00:00:00Z>",
                       "MyApp"),
         publicKey, expired},
        {"expiry no date", key.SignIndex(withExpiry(plain, "2027-02-30T00:00:00Z"), "MyApp"), publicKey,
         "The update index gives the expiry \"2027-02-30T00:00:00Z\", which is not a UTC date-time"},
        // An expiry is believed only once the signature is: a forged one changes nothing.
        {"expired, unsigned", withExpiry(plain, "2020-01-01T00:00:00Z"), publicKey, notSigned},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf([&] { CheckIndexSignature(c.body, c.key, "MyApp", Now); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, testing::StartsWith(c.error)) << c.what;
        }
    }
}

// A maker moves to a new key: versions that hold both keys accept indexes
// signed with either; once the version holding only the new key is out, the
// old key's signatures are refused.
TEST(IndexTrust, KeyRotation) {
    const IndexSigningKey oldKey = IndexSigningKey::Generate();
    const IndexSigningKey newKey = IndexSigningKey::Generate();
    const std::string oldText = PublicKeyText(oldKey.PublicKey());
    const std::string newText = PublicKeyText(newKey.PublicKey());
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    const std::string byOld = oldKey.SignIndex(plain, "MyApp");
    const std::string byNew = newKey.SignIndex(plain, "MyApp");
    const std::string notSigned(IndexNotSignedText);
    const struct {
        std::string keys;
        std::string body;
        std::string error;
    } cases[] = {
        {oldText, byOld, ""},
        {oldText, byNew, notSigned},
        {oldText + "," + newText, byOld, ""},
        {oldText + "," + newText, byNew, ""},
        {newText + " " + oldText, byOld, ""},
        {newText, byNew, ""},
        {newText, byOld, notSigned},
        {newText + ",not-a-key", byNew,
         "The public key \"not-a-key\" is not the base64 text of an Ed25519 public key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { CheckIndexSignature(c.body, c.keys, "MyApp", Now); }), c.error)
            << c.keys << (c.body == byOld ? " old" : " new");
    }
}

TEST(IndexTrust, AnExpiryIsReadAndCheckedAtNow) {
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    EXPECT_EQ(CheckIndexExpiry(plain, Now), std::nullopt);
    const std::string body = withExpiry(plain, "2027-01-31T08:30:00Z");
    EXPECT_EQ(CheckIndexExpiry(body, Now), sys_days(2027y / January / 31) + 8h + 30min);
    EXPECT_EQ(errorOf([&] { CheckIndexExpiry(body, sys_days(2027y / January / 31) + 8h + 30min); }),
              "The update index expired on 2027-01-31; its publisher must sign it again");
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
