// Signed indexes and verified downloads, end to end: the real test server, the
// engine, and a real setup that leaves a marker when it runs.

#include "SimpleWebUpdate.h"

#include "EngineTestHost.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "IndexTrust.h"
#include "InstallWebUpdate.h"
#include "Sound.h"
#include "TestClock.h"
#include "TestHttpServer.h"
#include "TestDigest.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace orveld;
using testsupport::sha256Hex;
using enginetest::TestHost;
using testsupport::TestHttpServer;

namespace {

// Creates the file its first argument names.
const char* const SetupScript = "#!/bin/sh\n: > \"$1\"\n";
// The engine's message constants are copied into std::string so that the chain of conditionals in
// the expected-error check can mix them with strings built at run time.
const std::string NotSignedText(IndexNotSignedText);
const std::string NoDigestText(IndexNoDigestText);
const std::string MismatchText(DownloadMismatchText);

// Each value is one way the test builds or damages the index's signature. Only Valid should pass
// against the host's key. Expired is signed properly, but its expiry lies before the fixture's
// clock.
enum class Signature {
    Unsigned,
    Malformed,
    OtherKey,
    ChangedAfterSigning,
    OtherName,
    OtherProduct,
    OldForm,
    SecondForm,
    Expired,
    Valid
};
// Selects whether the index gives the SHA-256 of the served setup, the SHA-256 of other bytes, or
// an empty string.
enum class Digest { Right, Wrong, Absent };

// Feeds SCOPED_TRACE, so a failing case reads as, for example, "key, expired, sha256 absent". The
// trailing return is reached only for a value outside the enum.
const char* nameOf(Signature s) {
    switch (s) {
    case Signature::Unsigned:
        return "unsigned";
    case Signature::Malformed:
        return "malformed signature";
    case Signature::OtherKey:
        return "signed by another key";
    case Signature::ChangedAfterSigning:
        return "changed after signing";
    case Signature::OtherName:
        return "signed for another name";
    case Signature::OtherProduct:
        return "signed for another product";
    case Signature::OldForm:
        return "signed in the first form";
    case Signature::SecondForm:
        return "signed in the second form";
    case Signature::Expired:
        return "expired";
    case Signature::Valid:
        return "valid signature";
    }
    return "";
}

const char* nameOf(Digest d) {
    switch (d) {
    case Digest::Right:
        return "sha256 right";
    case Digest::Wrong:
        return "sha256 wrong";
    case Digest::Absent:
        return "sha256 absent";
    }
    return "";
}

// The host's own product, and another of the same maker.
const std::string ThisProduct = "{1A000000-0000-4000-8000-000000000001}";
const std::string OtherProduct = "{2B000000-0000-4000-8000-000000000002}";

// Builds what the signer embeds: the given name, a one-entry product list defaulting to the host's
// own product, and an empty last member.
IndexSignedFor signedFor(const std::string& name, const std::string& product = ThisProduct) {
    return {name, {product}, {}};
}

using namespace std::chrono;

// The engine's "now" in these tests, a month after the real one: an index that
// expired on 2027-01-10 counts as expired only on the engine's own clock.
const sys_seconds Now = sys_days(2027y / January / 15) + 12h;
// Expired is five days before Now and Later is after it, so an index only looks expired when
// checked against the engine's clock set to Now.
const sys_seconds Expired = sys_days(2027y / January / 10);
const sys_seconds Later = sys_days(2027y / February / 1);

// Builds the unsigned index text. SetupSize is the script's exact length, so a size check agrees
// with the bytes actually served. The digest is passed through unchanged, so an empty string
// stands for Digest::Absent. The second note line is the text that ChangedAfterSigning edits.
std::string indexFor(const std::string& setupName, const std::string& digest,
                     std::optional<sys_seconds> expires = Later) {
    IndexFileRecord r;
    r.Created = 40348.5;
    r.Expires = expires;
    r.Version = "2.0.0.0";
    r.SetupName = setupName;
    r.SetupSize = static_cast<std::int64_t>(std::strlen(SetupScript));
    r.SetupSha256 = digest;
    r.NotesLines = {"<b>New:</b> faster.", "Fixed a crash."};
    return BuildIndexFile(r);
}

// Each test gets its own server, engine, host and two freshly generated keys. Members are
// initialised in declaration order before SetUp runs, so the manual clock is in place before the
// engine is built.
class TrustedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("My App"));
        site = testsupport::testDir() + "/site";
        std::filesystem::create_directories(site);
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());
        engine = std::make_unique<TSimpleWebUpdateForm>();
        host = std::make_unique<TestHost>(engine.get());
        host->updatesRoot = server->baseUrl().toStdString();
        // Very silent mode with a no-op error handler keeps errors out of dialogs. The test reads
        // them from host->errors instead.
        host->checkMode = cmVerySilent;
        host->onErrorOccured = [](const std::string&) {};
        // Made a no-op so that a run which would end the application leaves the test process
        // running.
        engine->TerminateApplication = [] {};
        engine->SetReadTimeout(std::chrono::milliseconds(20000));
    }

    // Counts the requests the server logged for "/name", which proves whether a setup was fetched
    // at all.
    int requestsFor(const std::string& name) const {
        return static_cast<int>(server->requestsFor(QString::fromStdString("/" + name)).size());
    }

    // Must stay declared above clockInPlace, which installs this clock as soon as it is
    // constructed.
    testsupport::ManualClock clock{system_clock::time_point(Now)};
    orveld::ScopedClock clockInPlace{clock};
    std::string site;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TSimpleWebUpdateForm> engine;
    std::unique_ptr<TestHost> host;
    // Only key's public key is ever given to the host. otherKey signs indexes that must be
    // refused.
    const IndexSigningKey key = IndexSigningKey::Generate();
    const IndexSigningKey otherKey = IndexSigningKey::Generate();
};

// Crosses key or no key, ten signatures and three digests: 60 runs against one engine and host.
TEST_F(TrustedUpdate, OnlyTrustedDownloadsRun) {
    struct Case {
        bool keyed;
        Signature signature;
        Digest digest;
        std::string marker;
        bool installs;
    };
    std::vector<Case> cases;
    int installCount = 0;
    for (const bool keyed : {false, true}) {
        for (const Signature signature :
             {Signature::Unsigned, Signature::Malformed, Signature::OtherKey, Signature::ChangedAfterSigning,
              Signature::OtherName, Signature::OtherProduct, Signature::OldForm, Signature::SecondForm,
              Signature::Expired, Signature::Valid}) {
            for (const Digest digest : {Digest::Right, Digest::Wrong, Digest::Absent}) {
                const int n = static_cast<int>(cases.size());
                // Each case gets its own product name, setup file, index and marker file, so no
                // case can reuse another's files on the server or in the download cache.
                const std::string product = "Product" + std::to_string(n);
                const std::string setupName = product + "-Setup.exe";
                const std::string marker = testsupport::testDir() + "/ran-" + std::to_string(n);
                // A wrong digest is always refused. Without a key, a right or absent digest
                // installs whatever the signature. With a key, only Valid with Right installs.
                // That gives 10×2 + 1 = 21, the count checked at the end.
                const bool installs = digest != Digest::Wrong &&
                                      (!keyed || (signature == Signature::Valid && digest == Digest::Right));
                cases.push_back({keyed, signature, digest, marker, installs});
                SCOPED_TRACE(std::string(keyed ? "key, " : "no key, ") + nameOf(signature) + ", " +
                             nameOf(digest));

                testsupport::writeFile(site + "/" + setupName, SetupScript);
                const std::string digestText = digest == Digest::Right   ? sha256Hex(SetupScript)
                                               : digest == Digest::Wrong ? sha256Hex("another setup")
                                                                         : "";
                const std::string plain =
                    indexFor(setupName, digestText, signature == Signature::Expired ? Expired : Later);
                std::string index;
                switch (signature) {
                case Signature::Unsigned:
                    index = plain;
                    break;
                case Signature::Malformed:
                    // Appends a signature line whose payload is far too short to be a real
                    // signature.
                    index = plain + "<!-- signature ed25519 AAAA -->\r\n";
                    break;
                case Signature::OtherKey:
                    index = otherKey.SignIndex(plain, signedFor(product));
                    break;
                case Signature::ChangedAfterSigning:
                    index = key.SignIndex(plain, signedFor(product));
                    // Changes one letter of the 14-character note "Fixed a crash." after signing,
                    // so the signature no longer covers the text that is served.
                    index.replace(index.find("Fixed a crash."), 14, "Fixed a crush.");
                    break;
                case Signature::OtherName:
                    // Another product of the same maker, served at this product's address.
                    index = key.SignIndex(plain, signedFor("OtherProduct"));
                    break;
                case Signature::OtherProduct:
                    // Another product's index under the same name, copied into this folder.
                    index = key.SignIndex(plain, signedFor(product, OtherProduct));
                    break;
                case Signature::OldForm:
                case Signature::SecondForm: {
                    // Signs normally and keeps only the appended signature line. It then rebuilds
                    // the line with an older header and whatever followed "channel= " (9
                    // characters). The signature bytes come from the real key, but the header
                    // lacks the fields of the current form. Both forms expect IndexOldFormText.
                    const std::string line = key.SignIndex(plain, signedFor(product)).substr(plain.size());
                    index =
                        plain +
                        (signature == Signature::OldForm ? "<!-- signature ed25519 "
                                                         : "<!-- signature 2 ed25519 name=" + product + ' ') +
                        line.substr(line.find("channel= ") + 9);
                    break;
                }
                case Signature::Expired:
                case Signature::Valid:
                    index = key.SignIndex(plain, signedFor(product));
                    break;
                }
                testsupport::writeFile(site + "/" + product + ".xml", index);

                host->indexName = product;
                host->setupParams = marker;
                // An empty string means no key is configured, which is the unkeyed half of the
                // cases.
                host->publicKey = keyed ? PublicKeyText(key.PublicKey()) : "";
                // The host is reused across cases, so events and errors from the previous run are
                // cleared.
                host->events.clear();
                host->errors.clear();
                const bool result = engine->Run(true);

                const bool restartAsked = std::find(host->events.begin(), host->events.end(),
                                                    "restart-needed") != host->events.end();
                if (installs) {
                    ++installCount;
                    EXPECT_TRUE(result);
                    EXPECT_TRUE(host->errors.empty()) << host->errors.front();
                    EXPECT_TRUE(restartAsked);
                    // The verified download stays on disk with exactly the served bytes.
                    EXPECT_EQ(testsupport::readFile(engine->Result().DownloadTarget), SetupScript);
                    continue;
                }
                EXPECT_FALSE(result);
                // A refusal must not be reported as a cancellation.
                EXPECT_FALSE(engine->Result().Cancelled());
                EXPECT_FALSE(restartAsked); // nothing was started
                // Every refused run reports exactly one error.
                ASSERT_EQ(host->errors.size(), 1u);
                // With a key, the signature is judged before the digest. For example, keyed +
                // Expired + Wrong yields the expiry message, not a mismatch, and the setup is
                // never requested. Unsigned, Malformed, OtherKey and ChangedAfterSigning all share
                // the not-signed text.
                if (keyed && signature != Signature::Valid) {
                    EXPECT_EQ(host->errors[0],
                              signature == Signature::OtherName
                                  ? "The update index is signed for \"OtherProduct\", not for \"" + product +
                                        "\""
                              : signature == Signature::OtherProduct ? std::string(IndexOtherProductText)
                              : signature == Signature::OldForm || signature == Signature::SecondForm
                                  ? std::string(IndexOldFormText)
                              : signature == Signature::Expired
                                  ? "The update index expired on 2027-01-10; its publisher must "
                                    "sign it again"
                                  : NotSignedText);
                    EXPECT_EQ(requestsFor(setupName), 0);
                } else if (keyed && digest == Digest::Absent) {
                    EXPECT_EQ(host->errors[0], NoDigestText);
                    EXPECT_EQ(requestsFor(setupName), 0);
                } else {
                    EXPECT_EQ(host->errors[0], MismatchText);
                    EXPECT_EQ(requestsFor(setupName), 1);
                    // Gone at once: nothing that failed its check stays to be started.
                    EXPECT_FALSE(engine->Result().DownloadTarget.empty());
                    EXPECT_FALSE(std::filesystem::exists(engine->Result().DownloadTarget))
                        << engine->Result().DownloadTarget;
                }
            }
        }
    }
    // Matches the count derived from the installs rule: 20 unkeyed runs and 1 keyed run.
    EXPECT_EQ(installCount, 21);
    // Every setup that was started leaves its marker; none other does.
    for (const Case& c : cases) {
        if (c.installs) {
            // Started setups may finish after Run returns, so each marker is awaited for up to 20
            // s. This happens after all 60 runs rather than inside the loop.
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(c.marker); }, 20000))
                << c.marker;
        }
    }
    for (const Case& c : cases) {
        if (!c.installs) {
            // Checked after the waits above, so a refused setup has had the same time to appear
            // and still must not.
            EXPECT_FALSE(std::filesystem::exists(c.marker)) << c.marker;
        }
    }
    // The product's own folder keeps the last verified setup that started, as a patch's base.
    int left = 0, kept = 0;
    // Entries not named "product-…" are downloads left behind. Entries of the "product-" folders
    // are the kept setups.
    for (const auto& e : std::filesystem::directory_iterator(testsupport::testDir() + "/cache/orveld/downloads")) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("product-"))
            kept += static_cast<int>(std::distance(std::filesystem::directory_iterator(e.path()), {}));
        else
            ++left;
    }
    // Refused downloads are deleted and keyed refusals never download, so only the 21 that ran
    // remain.
    EXPECT_EQ(left, installCount) << "only the downloads that ran are left";
    EXPECT_EQ(kept, 1) << "one kept setup for the product";
}

TEST_F(TrustedUpdate, ARefusedDownloadReadsAsOneSentenceInTheErrorBox) {
    // Without an error handler a run in normal mode shows the box, which adds the full stop.
    host->checkMode = cmNormal;
    // With no handler in normal mode, errors go through ShowErrorBox, which the test captures
    // instead of showing.
    host->onErrorOccured = nullptr;
    std::vector<QString> boxes;
    engine->ShowErrorBox = [&](const QString&, const QString& text) { boxes.push_back(text); };
    QTimer confirm;
    // Every 10 ms, accepts any confirmation dialog that is modal, so the run proceeds without a
    // user.
    QObject::connect(&confirm, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<TAskConfirmationForm*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    confirm.start(10);
    SoundRecorder sounds;
    testsupport::writeFile(site + "/MyApp-Setup.exe", SetupScript);
    // Each expected box is "Downloading new version failed: " followed by the engine's message and
    // a full stop. The wrong-digest case uses no key, so the run gets past the signature and
    // digest checks and the comparison after download.
    const struct {
        const char* name;
        std::string index;
        bool keyed;
        const char* box;
    } cases[] = {
        {"unsigned", indexFor("MyApp-Setup.exe", sha256Hex(SetupScript)), true,
         "Downloading new version failed: The update index is not signed with the expected key."},
        {"another name",
         key.SignIndex(indexFor("MyApp-Setup.exe", sha256Hex(SetupScript)), signedFor("OtherApp")), true,
         "Downloading new version failed: The update index is signed for \"OtherApp\", not for \"MyApp\"."},
        {"another product's",
         key.SignIndex(indexFor("MyApp-Setup.exe", sha256Hex(SetupScript)), signedFor("MyApp", OtherProduct)),
         true, "Downloading new version failed: The update index is signed for another product."},
        {"expired",
         key.SignIndex(indexFor("MyApp-Setup.exe", sha256Hex(SetupScript), Expired), signedFor("MyApp")),
         true,
         "Downloading new version failed: The update index expired on 2027-01-10; its publisher must sign it "
         "again."},
        {"no digest", key.SignIndex(indexFor("MyApp-Setup.exe", ""), signedFor("MyApp")), true,
         "Downloading new version failed: The update index gives no SHA-256 digest of the file to download."},
        {"wrong digest", indexFor("MyApp-Setup.exe", sha256Hex("another setup")), false,
         "Downloading new version failed: The downloaded file does not match its index."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same MyApp.xml, so the run always reads the current case's
        // index.
        testsupport::writeFile(site + "/MyApp.xml", c.index);
        host->indexName = "MyApp";
        host->publicKey = c.keyed ? PublicKeyText(key.PublicKey()) : "";
        boxes.clear();
        EXPECT_FALSE(engine->Run(true));
        // One refusal must produce exactly one box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].toStdString(), c.box);
    }
}

TEST_F(TrustedUpdate, SignedAndHashedIndexReadsAsThePlainOne) {
    testsupport::writeFile(site + "/MyApp-Setup.exe", SetupScript);
    // The plain index has no digest and no signature. The signed one carries both, and check-only
    // mode stops before any download.
    const std::string plain = indexFor("MyApp-Setup.exe", "");
    const std::string hashed = indexFor("MyApp-Setup.exe", sha256Hex(SetupScript));
    testsupport::writeFile(site + "/Plain.xml", plain);
    testsupport::writeFile(site + "/Signed.xml", key.SignIndex(hashed, signedFor("Signed")));
    host->checkMode = cmCheckOnly;

    // The defaulted == compares all five fields, so any difference between the two readings fails
    // the test.
    struct Found {
        std::string version, file, notes;
        std::int32_t size;
        bool portable;
        bool operator==(const Found&) const = default;
    };
    std::vector<Found> found;
    for (const char* name : {"Plain", "Signed"}) {
        host->indexName = name;
        EXPECT_TRUE(engine->Run(true)) << name;
        found.push_back({engine->Result().NewVersion, engine->Result().SetupFile,
                         engine->Result().ReleaseNotes, engine->Result().SetupSize,
                         engine->Result().IsPortable});
    }
    EXPECT_EQ(found[0], found[1]);
    EXPECT_EQ(found[0].version, "2.0.0.0");
    // The two note lines come back joined by a run of spaces, with the markup kept.
    EXPECT_EQ(found[0].notes, "<b>New:</b> faster.      Fixed a crash.");
}

} // namespace
