/*
 * Tests CheckIndexSignature, which parses the public key text, verifies the index's signature for
 * a product and name, and then checks the signed expiry against a given time. When the key text is
 * empty, any body passes unchecked; otherwise every failure throws IndexError with a fixed
 * message. CheckIndexExpiry reads and checks the expiry on its own. DigestToCheck decides whether
 * an index entry's SHA-256 must be checked, and parses it when present.
 */
#include "IndexTrust.h"

#include "IndexSignature.h"
#include "TestSupport.h"

using namespace orveld;

namespace {

// Runs f and returns the IndexError message it throws, or an empty string when f returns normally.
// Other exceptions propagate.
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

constexpr std::string_view Guid = "{1A000000-0000-4000-8000-000000000001}";

// Signs for one product, Guid by default, with an empty channel.
IndexSignedFor signedFor(std::string_view name, std::string_view guid = Guid) {
    return {std::string(name), {std::string(guid)}, {}};
}

// Inserts an expires attribute at the first `">` of the body. In these sample bodies that closes
// the update element.
std::string withExpiry(std::string body, std::string_view expires) {
    body.replace(body.find("\">"), 2, "\" expires=\"" + std::string(expires) + "\">");
    return body;
}

// Cases with an empty key string pass whatever the body holds. With a key, a missing, malformed or
// foreign signature all give the same IndexNotSignedText message, while a wrong name, wrong
// product, older form, expiry or bad date each get their own message.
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
        {"no key, another product's", key.SignIndex(plain, signedFor("AppA")), "", ""},
        {"no key, expired", withExpiry(plain, "2020-01-01T00:00:00Z"), "", ""},
        {"no key, expiry no date", withExpiry(plain, "soon"), "", ""},
        {"signed", key.SignIndex(plain, signedFor("MyApp")), publicKey, ""},
        {"unsigned", plain, publicKey, notSigned},
        {"malformed", plain + "<!-- signature ed25519 x -->", publicKey, notSigned},
        {"another key", IndexSigningKey::Generate().SignIndex(plain, signedFor("MyApp")), publicKey,
         notSigned},
        {"key with blanks", key.SignIndex(plain, signedFor("MyApp")), " " + publicKey + "\n", ""},
        {"no key text", key.SignIndex(plain, signedFor("MyApp")), "secret",
         "The public key \"secret\" is not the base64 text"},
        {"another name", key.SignIndex(plain, signedFor("AppA")), publicKey,
         "The update index is signed for \"AppA\", not for \"MyApp\""},
        {"another product's",
         key.SignIndex(plain, signedFor("MyApp", "{2B000000-0000-4000-8000-000000000002}")), publicKey,
         "The update index is signed for another product"},
        {"second form", plain + "<!-- signature 2 ed25519 name=MyApp " + std::string(86, 'A') + "== -->\r\n",
         publicKey, "The update index is signed in an older form; sign it again"},
        {"expired in the year 0",
         key.SignIndex(withExpiry(plain, "0000-01-01T00:00:00Z"), signedFor("MyApp")), publicKey,
         "The update index expired on 0000-01-01; its publisher must sign it again"},
        {"older form", plain + "<!-- signature ed25519 " + std::string(86, 'A') + "== -->\r\n", publicKey,
         "The update index is signed in an older form; sign it again"},
        {"expires later", key.SignIndex(withExpiry(plain, "2027-01-15T12:00:01Z"), signedFor("MyApp")),
         publicKey, ""},
        {"expires now", key.SignIndex(withExpiry(plain, "2027-01-15T12:00:00Z"), signedFor("MyApp")),
         publicKey, expired},
        {"expired long ago", key.SignIndex(withExpiry(plain, "2020-03-01T00:00:00Z"), signedFor("MyApp")),
         publicKey, "The update index expired on 2020-03-01; its publisher must sign it again"},
        {"the earliest of two counts",
         key.SignIndex(withExpiry(plain, "2030-01-01T00:00:00Z") +
                           "<update version=1.0 expires=2027-01-15T00:00:00Z>",
                       signedFor("MyApp")),
         publicKey, expired},
        {"expiry no date", key.SignIndex(withExpiry(plain, "2027-02-30T00:00:00Z"), signedFor("MyApp")),
         publicKey,
         "The update index gives the expiry \"2027-02-30T00:00:00Z\", which is not a UTC date-time"},
        // An expiry is believed only once the signature is: a forged one changes nothing.
        {"expired, unsigned", withExpiry(plain, "2020-01-01T00:00:00Z"), publicKey, notSigned},
    };
    // Messages are compared with StartsWith, so each expected text only has to match the beginning
    // of the error.
    for (const auto& c : cases) {
        const std::string error = errorOf([&] {
            CheckIndexSignature(c.body, c.key, {Guid, "MyApp", {}}, Now);
        });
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
    const std::string byOld = oldKey.SignIndex(plain, signedFor("MyApp"));
    const std::string byNew = newKey.SignIndex(plain, signedFor("MyApp"));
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
        EXPECT_EQ(errorOf([&] {
                      CheckIndexSignature(c.body, c.keys, {Guid, "MyApp", {}}, Now);
                  }),
                  c.error)
            << c.keys << (c.body == byOld ? " old" : " new");
    }
}

// The signed text is UTF-8; a product holds its index name in 8-bit text.
TEST(IndexTrust, ANonAsciiNameIsCheckedAsUtf8) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string publicKey = PublicKeyText(key.PublicKey());
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    // The name is signed in its UTF-8 form and checked against the product's 8-bit form of the
    // same name. A different name gives WrongName, quoting the signed UTF-8 bytes.
    const std::string body = key.SignIndex(plain, signedFor("Caf\xc3\xa9"));
    EXPECT_EQ(errorOf([&] { CheckIndexSignature(body, publicKey, {Guid, "Caf\xe9", {}}, Now); }), "");
    EXPECT_EQ(errorOf([&] {
                  CheckIndexSignature(body, publicKey, {Guid, "Cafe", {}}, Now);
              }),
              "The update index is signed for \"Caf\xc3\xa9\", not for \"Cafe\"");
    // What verified, for the maker's tools.
    const IndexTrusted trusted =
        CheckIndexSignature(key.SignIndex(withExpiry(plain, "2027-02-01T00:00:00Z"), signedFor("MyApp")),
                            publicKey, {Guid, "MyApp", {}}, Now);
    // The returned IndexTrusted names the key that verified and the parsed expiry, as a time point
    // at midnight of the signed date.
    EXPECT_EQ(trusted.Key, key.PublicKey());
    EXPECT_EQ(trusted.Expires, sys_days(2027y / February / 1));
}

// With no expires attribute CheckIndexExpiry returns nullopt. Otherwise it returns the parsed time
// and throws once now reaches it, as the equal-time call shows.
TEST(IndexTrust, AnExpiryIsReadAndCheckedAtNow) {
    const std::string plain = "<update version=\"1.0\"><setup file=a.exe version=2></update>\r\n";
    EXPECT_EQ(CheckIndexExpiry(plain, Now), std::nullopt);
    const std::string body = withExpiry(plain, "2027-01-31T08:30:00Z");
    EXPECT_EQ(CheckIndexExpiry(body, Now), sys_days(2027y / January / 31) + 8h + 30min);
    EXPECT_EQ(errorOf([&] { CheckIndexExpiry(body, sys_days(2027y / January / 31) + 8h + 30min); }),
              "The update index expired on 2027-01-31; its publisher must sign it again");
}

// DigestToCheck returns the digest to compare after download, or nothing. An empty sha256 is
// allowed only when keyed is false, and then nothing is checked. A digest of the wrong length or
// with a trailing blank throws even without a key, and upper-case hex is accepted.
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
        // A fresh entry for each case, differing only in its sha256 text. got stays empty when the
        // call throws, so checked must be false for error cases.
        IndexEntry entry{"a.exe", "2", 1, c.sha256};
        std::optional<Sha256Digest> got;
        EXPECT_EQ(errorOf([&] { got = DigestToCheck(entry, c.keyed); }), c.error) << c.sha256 << c.keyed;
        EXPECT_EQ(got.has_value(), c.checked) << c.sha256;
        if (got) {
            // Whatever the input's case, the parsed digest renders back as the same lower-case hex
            // string.
            EXPECT_EQ(Sha256Hex(*got), digest);
        }
    }
}

} // namespace
