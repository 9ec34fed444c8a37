/*
 * Tests the update-index signature: signing appends one comment line to the plain index text, and
 * readers still parse the signed file as the plain one. Verification checks that line against a
 * list of public keys and an expected name, product and channel, and reports a verdict with a
 * reason. The verdicts cover changed bytes, another key, an older line form, a malformed line and
 * a file over the size bound. Key handling is tested too: public keys are parsed from base64 text,
 * and secret key files are saved only as new, owner-only files. Loading refuses links, non-regular
 * files and files others could read.
 */
#include "IndexSignature.h"

#include "AsciiText.h"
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

// The sample index uses CR LF line ends and ends with one, so a signature appended after it starts
// its own line. The tests rely on Plain.size() being the offset at which the signature line
// begins.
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

// Name and Guid are the defaults that signedFor and verify use; Guid is already in upper case, so
// it appears in the signature line unchanged.
constexpr std::string_view Name = "MyApp";
constexpr std::string_view Guid = "{1A000000-0000-4000-8000-000000000001}";

// Signs for one product, Guid, with an empty channel, which the tests treat as the stable
// releases.
orveld::IndexSignedFor signedFor(std::string_view name) {
    return {std::string(name), {std::string(Guid)}, {}};
}

// Cuts the file from the start of the found signature line to its end, so the result includes the
// line's closing CR LF.
std::string signatureLineOf(const std::string& signedFile) {
    return signedFile.substr(FindIndexSignature(signedFile).start);
}

// Wraps the single public key in an array, because VerifyIndexSignature takes a list of keys, and
// expects the given name, Guid and the stable channel.
IndexVerification verify(const std::string& file, const IndexSigningKey& key, std::string_view name = Name) {
    const orveld::Ed25519PublicKey keys[] = {key.PublicKey()};
    return VerifyIndexSignature(file, keys, {name, Guid, {}});
}

TEST(IndexSignature, SignedFileIsThePlainOneAndOneLine) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string signedFile = key.SignIndex(Plain, signedFor(Name));
    ASSERT_TRUE(signedFile.starts_with(Plain));
    const std::string line = signedFile.substr(Plain.size());
    // 86 base64 characters plus "==" make 88 characters, the encoding of a 64-byte signature: 64
    // bytes fill 21 full 3-byte groups plus one byte, which needs a final group with two padding
    // characters.
    EXPECT_THAT(line, testing::MatchesRegex("<!-- signature 3 ed25519 name=MyApp "
                                            "products=\\{1A000000-0000-4000-8000-000000000001\\} channel= "
                                            "[A-Za-z0-9+/]{86}== -->\r\n"));

    // The parsed fields echo what SignIndex wrote, and start equals Plain.size(), so the signed
    // bytes are exactly the plain text.
    const IndexSignatureLine sig = FindIndexSignature(signedFile);
    EXPECT_EQ(sig.state, IndexSignatureLine::Present);
    EXPECT_EQ(sig.start, Plain.size());
    EXPECT_EQ(sig.name, "MyApp");
    EXPECT_EQ(sig.products, std::vector<std::string>{std::string(Guid)});
    EXPECT_EQ(sig.channel, "");
    EXPECT_TRUE(verify(signedFile, key).valid());

    // An unsigned file reports start at its end, so the substr in signatureLineOf yields an empty
    // line rather than throwing.
    EXPECT_EQ(FindIndexSignature(Plain).state, IndexSignatureLine::Unsigned);
    EXPECT_EQ(FindIndexSignature(Plain).start, Plain.size());
}

// Index readers must ignore the trailing signature comment: setup, portable and notes entries read
// from the signed file match those read from the plain one.
TEST(IndexSignature, ReadersSeeTheSignedFileAsThePlainOne) {
    const std::string signedFile = IndexSigningKey::Generate().SignIndex(Plain, signedFor(Name));
    const orveld::UpdateIndex plain = orveld::ReadUpdateIndex(Plain);
    const orveld::UpdateIndex read = orveld::ReadUpdateIndex(signedFile);
    EXPECT_EQ(read.Setup, plain.Setup);
    EXPECT_EQ(read.Portable, plain.Portable);
    EXPECT_EQ(read.Notes, plain.Notes);
    EXPECT_EQ(read.Notes, "<b>New:</b> faster start-up.");
    EXPECT_EQ(orveld::ImportIndexNotes(signedFile), orveld::ImportIndexNotes(Plain));
    EXPECT_EQ(read.Setup->Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(IndexSignature, VerifiesOnlyAnUnchangedFileUnderItsKeyForItsName) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const IndexSigningKey other = IndexSigningKey::Generate();
    const std::string good = key.SignIndex(Plain, signedFor(Name));
    const std::string line = signatureLineOf(good);
    // Offset 9 is the length of "channel= ", and 88 characters are the whole padded signature,
    // which later cases reuse to build hand-written lines.
    const std::string b64 = line.substr(line.find("channel= ") + 9, 88);
    const std::string fields = "name=MyApp products=" + std::string(Guid) + " channel= ";

    std::string changedByte = good;
    // Changes one digit of the setup version after signing, so the signature no longer covers the
    // bytes.
    changedByte[Plain.find("2.1.0.340")] = '3';
    // Fills the file with spaces and puts Plain over its start, sized so that appending the
    // signature line gives MaxIndexSize + 1 bytes. The expected message names 1048577 bytes, so
    // the bound is 1048576.
    std::string longer(orveld::MaxIndexSize - line.size() + 1, ' ');
    longer.replace(0, Plain.size(), Plain);
    const std::string forAppA = key.SignIndex(Plain, signedFor("AppA"));
    std::string renamedLine = forAppA;
    // Replaces "name=AppA" (9 characters) with "name=MyApp" while keeping the signature. This must
    // fail as WrongSignature, not pass as MyApp, because the name fields are inside the signed
    // bytes.
    renamedLine.replace(renamedLine.find("name=AppA"), 9, "name=MyApp");
    std::string expiring = Plain;
    // The first `">` in Plain closes the update element, so the expires attribute lands there
    // before signing.
    expiring.replace(expiring.find("\">"), 2, "\" expires=\"2027-01-31T00:00:00Z\">");
    const std::string signedExpiring = key.SignIndex(expiring, signedFor(Name));
    std::string expiryMoved = signedExpiring;
    // Moving the expiry after signing must break the signature, which shows that the expiry lies
    // within the signed text.
    expiryMoved.replace(expiryMoved.find("2027-01-31"), 10, "2099-01-31");

    // Each case gives a file, the verdict expected under key with the name MyApp, and a substring
    // of the reason. Trailing blanks after the line and a missing final line end still verify,
    // while any tag after the line is Malformed.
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
        {"signed by another key", other.SignIndex(Plain, signedFor(Name)), IndexVerification::WrongSignature,
         "another key"},
        {"a byte changed", changedByte, IndexVerification::WrongSignature, "changed after signing"},
        {"a line added before the signature", Plain + "<setup file=evil.exe version=9 />\r\n" + line,
         IndexVerification::WrongSignature, "another key"},
        {"CR LF turned into LF", good.substr(0, Plain.size() - 2) + "\n" + line,
         IndexVerification::WrongSignature, "changed"},
        {"a tag after the signature", good + "<setup file=evil.exe version=9 />\r\n",
         IndexVerification::Malformed, "follows the signature line"},
        // The last line counts; the first is then part of what it signs.
        {"two signature lines", good + line, IndexVerification::WrongSignature, "changed after signing"},
        // Another product's index, whatever file name it is served under.
        {"signed for another name", forAppA, IndexVerification::WrongName,
         "The update index is signed for \"AppA\", not for \"MyApp\""},
        {"the line's name changed", renamedLine, IndexVerification::WrongSignature, "changed after signing"},
        {"signed with its expiry", signedExpiring, IndexVerification::Valid, ""},
        {"expiry moved after signing", expiryMoved, IndexVerification::WrongSignature,
         "changed after signing"},
        {"older form", Plain + "<!-- signature ed25519 " + b64 + " -->\r\n", IndexVerification::OldForm,
         "The update index is signed in an older form; sign it again"},
        {"older form cut short", Plain + "<!-- signature ed25519 " + b64.substr(4) + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        // The second form bound the name only: refused as older, whatever it verifies for.
        {"second form", Plain + "<!-- signature 2 ed25519 name=MyApp " + b64 + " -->\r\n",
         IndexVerification::OldForm, "The update index is signed in an older form; sign it again"},
        {"second form without name", Plain + "<!-- signature 2 ed25519 name= " + b64 + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"no name",
         Plain + "<!-- signature 3 ed25519 name= products=" + std::string(Guid) + " channel= " + b64 +
             " -->\r\n",
         IndexVerification::Malformed, "name=NAME products=GUID channel=CHANNEL BASE64"},
        {"no product", Plain + "<!-- signature 3 ed25519 name=MyApp products= channel= " + b64 + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"an empty product",
         Plain + "<!-- signature 3 ed25519 name=MyApp products=" + std::string(Guid) + ", channel= " + b64 +
             " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"channel missing",
         Plain + "<!-- signature 3 ed25519 name=MyApp products=" + std::string(Guid) + " " + b64 + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"fields reordered",
         Plain + "<!-- signature 3 ed25519 products=" + std::string(Guid) + " name=MyApp channel= " + b64 +
             " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"signature cut short", Plain + "<!-- signature 3 ed25519 " + fields + b64.substr(4) + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"not base64", Plain + "<!-- signature 3 ed25519 " + fields + std::string(86, '*') + "== -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"padding missing", Plain + "<!-- signature 3 ed25519 " + fields + b64.substr(0, 86) + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"another algorithm", Plain + "<!-- signature 3 rsa " + fields + b64 + " -->\r\n",
         IndexVerification::Malformed, "not \"<!-- signature 3 ed25519 name=NAME products=GUID"},
        {"unclosed comment", Plain + "<!-- signature 3 ed25519 " + fields + b64 + "\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"two spaces", Plain + "<!-- signature 3 ed25519 " + fields + " " + b64 + " -->\r\n",
         IndexVerification::Malformed, "64-byte signature"},
        {"over the bound", longer + line, IndexVerification::TooLarge, "too large: 1048577 bytes"},
    };
    // Valid verdicts must come with an empty reason; every other verdict must explain itself with
    // text containing the expected fragment.
    for (const auto& c : cases) {
        const IndexVerification v = verify(c.file, key);
        EXPECT_EQ(v.verdict, c.verdict) << c.what;
        if (c.verdict == IndexVerification::Valid)
            EXPECT_EQ(v.reason, "") << c.what;
        else
            EXPECT_THAT(v.reason, testing::HasSubstr(c.reason)) << c.what;
    }
}

// Several trusted keys are tried in order, and key reports the index of the one that matched: 0
// for the old key, 1 for the new key.
TEST(IndexSignature, AnyOfSeveralKeysVerifies) {
    const IndexSigningKey oldKey = IndexSigningKey::Generate();
    const IndexSigningKey newKey = IndexSigningKey::Generate();
    const IndexSigningKey stranger = IndexSigningKey::Generate();
    const orveld::Ed25519PublicKey both[] = {oldKey.PublicKey(), newKey.PublicKey()};
    const IndexVerification byOld =
        VerifyIndexSignature(oldKey.SignIndex(Plain, signedFor(Name)), both, {Name, Guid, {}});
    const IndexVerification byNew =
        VerifyIndexSignature(newKey.SignIndex(Plain, signedFor(Name)), both, {Name, Guid, {}});
    EXPECT_TRUE(byOld.valid());
    EXPECT_EQ(byOld.key, 0U);
    EXPECT_TRUE(byNew.valid());
    EXPECT_EQ(byNew.key, 1U);
    EXPECT_EQ(
        VerifyIndexSignature(stranger.SignIndex(Plain, signedFor(Name)), both, {Name, Guid, {}}).verdict,
        IndexVerification::WrongSignature);
    // WrongName still reports key 1, so the signature is checked before the name, and a wrong-name
    // verdict only comes from a signature made by a trusted key.
    const IndexVerification forOther =
        VerifyIndexSignature(newKey.SignIndex(Plain, signedFor("AppA")), both, {Name, Guid, {}});
    EXPECT_EQ(forOther.verdict, IndexVerification::WrongName);
    EXPECT_EQ(forOther.key, 1U);
    // With an empty key list no signature can match, so the verdict is WrongSignature rather than
    // Unsigned.
    EXPECT_EQ(VerifyIndexSignature(oldKey.SignIndex(Plain, signedFor(Name)), {}, {Name, Guid, {}}).verdict,
              IndexVerification::WrongSignature);
}

// One key signs for several products of a maker: the signature names the
// products it is for, and every other product refuses the index whatever
// name and folder it is served under.
TEST(IndexSignature, BindsTheProductsAndTheChannel) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    const orveld::Ed25519PublicKey keys[] = {key.PublicKey()};
    const std::string a = "{1A000000-0000-4000-8000-000000000001}";
    const std::string b = "{2b000000-0000-4000-8000-00000000000b}";
    const std::string c = "{3C000000-0000-4000-8000-000000000003}";
    // Signs for a, b and a again, with b in lower case, to show that the line normalises products.
    const std::string forBoth = key.SignIndex(Plain, {"update", {a, b, a}, {}});
    const IndexSignatureLine line = FindIndexSignature(forBoth);
    // Upper case and each once: the line reads as the catalog keys do.
    EXPECT_EQ(line.products, (std::vector<std::string>{a, "{2B000000-0000-4000-8000-00000000000B}"}));
    const std::string forBeta = key.SignIndex(Plain, {"update", {a}, "beta"});
    std::string otherProduct = forBoth;
    // Plain holds no "{", so the first "{1A" is in the signature line. Turning it into "{3C" and
    // verifying for c gives WrongSignature, which shows that the product list is signed too.
    otherProduct.replace(otherProduct.find("{1A"), 3, "{3C");

    const struct {
        const char* what;
        std::string file;
        std::string product;
        std::string channel;
        IndexVerification::Verdict verdict;
    } cases[] = {
        {"first product", forBoth, a, "", IndexVerification::Valid},
        {"second product, any case", forBoth, b, "", IndexVerification::Valid},
        {"first product in lower case", forBoth, orveld::lowerAscii(a), "", IndexVerification::Valid},
        {"a third product", forBoth, c, "", IndexVerification::WrongProduct},
        {"no product", forBoth, "", "", IndexVerification::WrongProduct},
        {"the line's product changed", otherProduct, c, "", IndexVerification::WrongSignature},
        {"stable index on the beta channel", forBoth, a, "beta", IndexVerification::WrongChannel},
        {"beta index on the stable channel", forBeta, a, "", IndexVerification::WrongChannel},
        {"beta index on the beta channel", forBeta, a, "beta", IndexVerification::Valid},
    };
    // All cases use the name "update". An empty channel means the stable releases, and a beta
    // index is refused there just as a stable index is refused on beta.
    for (const auto& t : cases) {
        const IndexVerification v = VerifyIndexSignature(t.file, keys, {"update", t.product, t.channel});
        EXPECT_EQ(v.verdict, t.verdict) << t.what << ": " << v.reason;
    }
    // The exact reasons are pinned for the wrong-product and wrong-channel verdicts, since the
    // user sees them.
    EXPECT_EQ(VerifyIndexSignature(forBoth, keys, {"update", c, {}}).reason,
              "The update index is signed for another product");
    EXPECT_EQ(VerifyIndexSignature(forBeta, keys, {"update", a, {}}).reason,
              "The update index is signed for the channel \"beta\", not for the stable releases");

    // No product, or one the line cannot hold, is never signed.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{}, {""}, {"{1A,2B}"}, {"a b"}, {"a>b"}})
        EXPECT_THROW(key.SignIndex(Plain, {"update", bad, {}}), IndexError) << bad.size();
    // A channel must also fit the line: a blank inside it would split the space-separated fields,
    // so signing throws.
    EXPECT_THROW(key.SignIndex(Plain, {"update", {a}, "be ta"}), IndexError);
}

// IndexSignatureName derives the signed name from a given file or index name. A trailing ".xml" is
// dropped in any case, and blanks and underscores become hyphens. A name that ends up empty or
// holds a tab, quote or angle bracket throws IndexError.
TEST(IndexSignature, TheNameAnIndexIsSignedFor) {
    const struct {
        std::string given;
        std::string name; // empty: refused
    } cases[] = {
        {"MyApp.xml", "MyApp"},
        {"MyApp", "MyApp"},
        {"My App_2.XML", "My-App-2"}, // as the programs build the file name they fetch
        {"Tool-1.5", "Tool-1.5"},
        {"Caf\xe9", "Caf\xe9"},
        {"", ""},
        {".xml", ""},
        {"a\tb", ""},
        {"a\"b", ""},
        {"a<b", ""},
        {"a>b", ""},
    };
    for (const auto& c : cases) {
        if (c.name.empty()) {
            EXPECT_THROW(orveld::IndexSignatureName(c.given), IndexError) << c.given;
        } else {
            EXPECT_EQ(orveld::IndexSignatureName(c.given), c.name) << c.given;
        }
    }
    // The signer takes the name as it is, but only one that the line can hold.
    const IndexSigningKey key = IndexSigningKey::Generate();
    // SignIndex does not normalise the name, but it refuses any name that would break the
    // space-separated line or the comment.
    for (const char* bad : {"", "a b", "a\tb", "a\"b", "a<b", "a>b"})
        EXPECT_THROW(key.SignIndex(Plain, signedFor(bad)), IndexError) << bad;
}

TEST(IndexSignature, SigningReplacesTheLineAndEndsTheLastLine) {
    const IndexSigningKey first = IndexSigningKey::Generate();
    const IndexSigningKey second = IndexSigningKey::Generate();
    // Signs a signed file again after adding a line end and two blanks. The second signing drops
    // the old line and those trailing blanks, so only Plain plus one new line remains.
    const std::string resigned =
        second.SignIndex(first.SignIndex(Plain, signedFor(Name)) + "\r\n  ", signedFor(Name));
    EXPECT_EQ(resigned.substr(0, Plain.size()), Plain);
    EXPECT_EQ(resigned.find("<!-- signature"), Plain.size());
    // Searching from one past Plain.size() finds no second signature line.
    EXPECT_EQ(resigned.find("<!-- signature", Plain.size() + 1), std::string::npos);
    EXPECT_TRUE(verify(resigned, second).valid());
    EXPECT_FALSE(verify(resigned, first).valid());

    // A malformed last line is replaced as well, and so is one of the older form.
    const std::string line = signatureLineOf(first.SignIndex(Plain, signedFor(Name)));
    const std::string b64 = line.substr(line.find("channel= ") + 9, 88);
    const std::string oldForm = "<!-- signature ed25519 " + b64 + " -->\r\n";
    const std::string secondForm = "<!-- signature 2 ed25519 name=MyApp " + b64 + " -->\r\n";
    // Both earlier line forms, with no version number and with version 2, parse as OldForm before
    // being replaced.
    ASSERT_EQ(FindIndexSignature(Plain + oldForm).state, IndexSignatureLine::OldForm);
    ASSERT_EQ(FindIndexSignature(Plain + secondForm).state, IndexSignatureLine::OldForm);
    // Each of these last lines, including a malformed one with a short signature, is replaced by
    // signing. The result still starts with Plain and verifies.
    for (const std::string& last :
         {std::string("<!-- signature ed25519 AAAA -->\r\n"), oldForm, secondForm}) {
        const std::string mended = first.SignIndex(Plain + last, signedFor(Name));
        EXPECT_EQ(mended.substr(0, Plain.size()), Plain) << last;
        EXPECT_TRUE(verify(mended, first).valid()) << last;
    }

    // Signing again for another name replaces the name too.
    const std::string renamed = first.SignIndex(first.SignIndex(Plain, signedFor(Name)), signedFor("AppB"));
    EXPECT_TRUE(verify(renamed, first, "AppB").valid());
    EXPECT_EQ(verify(renamed, first).verdict, IndexVerification::WrongName);

    // The signed bytes end in a line end so that the signature starts its own line.
    const std::string unended = Plain.substr(0, Plain.size() - 2);
    // Plain without its final CR LF is signed as Plain itself, so the signer adds the line end
    // before the signature line.
    const std::string signedUnended = first.SignIndex(unended, signedFor(Name));
    EXPECT_EQ(signedUnended.substr(0, Plain.size()), Plain);
    EXPECT_TRUE(verify(signedUnended, first).valid());

    // Content after an existing signature line is not treated as a replaceable last line, so
    // signing throws rather than dropping it.
    EXPECT_THROW(
        first.SignIndex(first.SignIndex(Plain, signedFor(Name)) + "<b>more</b>\r\n", signedFor(Name)),
        IndexError);
    // MaxIndexSize - 50 spaces plus CR LF is MaxIndexSize - 48 bytes. The signature line alone is
    // longer than 48 bytes, so the signed file would exceed the bound and signing throws.
    std::string big(orveld::MaxIndexSize - 50, ' ');
    big += "\r\n";
    EXPECT_THROW(first.SignIndex(big, signedFor(Name)), IndexError);
}

TEST(IndexSignature, ParsesPublicKeys) {
    const IndexSigningKey key = IndexSigningKey::Generate();
    // 44 characters encode the 32-byte Ed25519 public key: 10 full groups plus a final group
    // holding 2 bytes and one padding character.
    const std::string text = orveld::PublicKeyText(key.PublicKey());
    EXPECT_EQ(text.size(), 44U);
    EXPECT_EQ(orveld::ParsePublicKey(text), key.PublicKey());
    EXPECT_EQ(orveld::ParsePublicKey(" " + text + "\n"), key.PublicKey());
    // These are refused: empty text, text with 4 characters cut off or 4 added, a last character
    // outside base64, and an extra "=" after a valid-length key.
    for (const std::string& bad : {std::string(), text.substr(4), text + "AAAA", text.substr(0, 43) + "*",
                                   orveld::PublicKeyText({}) + "=", std::string("not a key")})
        EXPECT_FALSE(orveld::ParsePublicKey(bad)) << bad;

    // Several, while a maker moves to a new key: separated by commas or blanks.
    const IndexSigningKey second = IndexSigningKey::Generate();
    const std::string other = orveld::PublicKeyText(second.PublicKey());
    const std::vector<orveld::Ed25519PublicKey> both{key.PublicKey(), second.PublicKey()};
    // Keys may be separated by commas, blanks or both, with leading and trailing separators
    // ignored. Each list yields both keys in order.
    for (const std::string& list :
         {text + "," + other, text + " " + other, " " + text + ",\n\t" + other + ", "})
        EXPECT_EQ(orveld::ParsePublicKeys(list), both) << list;
    EXPECT_EQ(orveld::ParsePublicKeys(text), std::vector{key.PublicKey()});
    const struct {
        std::string list;
        std::string message;
    } bad[] = {
        {text + ",secret," + other, "The public key \"secret\" is not the base64 text"},
        {text + other, "is not the base64 text"},
        {" , ", "holds no key"},
        {"", "holds no key"},
    };
    // ParsePublicKeys throws on a bad entry, naming it, and on a list with no key. Two keys
    // written with nothing between them read as one bad entry.
    for (const auto& c : bad) {
        try {
            orveld::ParsePublicKeys(c.list);
            ADD_FAILURE() << c.list << " parsed";
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.list;
        }
    }

    // As ssh shows a key: the digest of its bytes, one per key.
    const std::string fingerprint = orveld::PublicKeyFingerprint(key.PublicKey());
    EXPECT_THAT(fingerprint, testing::MatchesRegex("SHA256:[A-Za-z0-9+/]{43}"));
    EXPECT_NE(fingerprint, orveld::PublicKeyFingerprint(second.PublicKey()));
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
    // The file holds a label and 88 base64 characters, a 64-byte secret key, on one line ending in
    // LF.
    EXPECT_THAT(testsupport::readFile(path),
                testing::MatchesRegex("ed25519-secret-key [A-Za-z0-9+/]{86}==\n"));

    const IndexSigningKey loaded = IndexSigningKey::Load(path);
    EXPECT_EQ(loaded.PublicKey(), key.PublicKey());
    // A loaded key signs indexes that verify under the original key's public half.
    EXPECT_TRUE(verify(loaded.SignIndex(Plain, signedFor(Name)), key).valid());

    // Never overwritten, also not through a link.
    const std::string before = testsupport::readFile(path);
    // Saving onto an existing path throws, and the earlier key file stays byte for byte unchanged.
    EXPECT_THROW(IndexSigningKey::Generate().Save(path), IndexError);
    EXPECT_EQ(testsupport::readFile(path), before);
    const std::string link = testsupport::testDir() + "/link.key";
    const std::string target = testsupport::testDir() + "/target.key";
    // The link points at a target that does not exist yet. Save must refuse the link and must not
    // create the target through it.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_THROW(key.Save(link), IndexError);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST(IndexSignature, RefusesFilesThatAreNoKey) {
    const std::string dir = testsupport::testDir();
    const IndexSigningKey key = IndexSigningKey::Generate();
    key.Save(dir + "/good.key");
    std::string damaged = testsupport::readFile(dir + "/good.key");
    // Flipping one character keeps the file valid base64, so Load can only refuse it by checking
    // the key's content.
    damaged[80] = damaged[80] == 'A' ? 'B' : 'A'; // in the public half
    testsupport::writeFile(dir + "/damaged.key", damaged);
    testsupport::writeFile(dir + "/public.key", orveld::PublicKeyText(key.PublicKey()) + "\n");
    testsupport::writeFile(dir + "/huge.key",
                           std::string(10000, ' ') + testsupport::readFile(dir + "/good.key"));
    // The files written here get mode 0600, so Load refuses them for their content and not for
    // their permissions.
    for (const char* name : {"damaged.key", "public.key", "huge.key"})
        ::chmod((dir + "/" + name).c_str(), 0600);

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

TEST(IndexSignature, RefusesKeyFilesOthersCouldReadOrThatAreNoPlainFile) {
    const std::string dir = testsupport::testDir();
    const IndexSigningKey key = IndexSigningKey::Generate();
    const std::string good = dir + "/maker.key";
    key.Save(good);
    const std::string content = testsupport::readFile(good);
    // Writes a copy of the good key file with the given mode and returns its path, which lets the
    // cases differ only in permissions.
    const auto keyFile = [&](const std::string& name, mode_t mode) {
        const std::string path = dir + "/" + name;
        testsupport::writeFile(path, content);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string link = dir + "/link.key";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const std::string fifo = dir + "/fifo.key";
    // A FIFO with owner-only mode, to show that Load checks the file type rather than opening and
    // blocking on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.key").c_str(), 0700), 0);

    const struct {
        std::string path;
        std::string message; // empty: loads
    } cases[] = {
        {good, ""},
        {keyFile("readonly.key", 0400), ""},
        {keyFile("world.key", 0644), "Permissions 0644 for '" + dir + "/world.key' are too open."},
        {keyFile("group.key", 0640), "Permissions 0640 for '" + dir + "/group.key' are too open."},
        {keyFile("others.key", 0602), "Permissions 0602 for '" + dir + "/others.key' are too open."},
        {link, "is a symbolic link"},
        {fifo, "is not a regular file"}, // and no wait for a writer
        {dir + "/folder.key", "is not a regular file"},
    };
    // A case passes only if it loads with an empty expected message and yields the saved public
    // key, or if it throws a message containing a non-empty expected fragment.
    for (const auto& c : cases) {
        try {
            const IndexSigningKey loaded = IndexSigningKey::Load(c.path);
            EXPECT_EQ(c.message, "") << c.path << " loaded";
            EXPECT_EQ(loaded.PublicKey(), key.PublicKey());
        } catch (const IndexError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.path;
            EXPECT_NE(c.message, "") << e.what();
        }
    }
}

} // namespace
