/*
 * Exercises quorvtool's key and index commands end to end by running the built binary as a child
 * process and checking its exit code, standard output and standard error. Each test makes a fresh
 * key with keygen, writes an index or setup files into the test directory, then calls index write,
 * sign, verify or read and compares the bytes on disk and the printed summaries. The sign and
 * verify helpers always pass the same product GUID, so a test changes only the trailing arguments
 * it cares about. Exit code 2 marks a wrong command line and 1 marks a file, key or signature that
 * is refused, as the table of wrong arguments shows.
 */
#include "TestSupport.h"

#include "IndexFile.h"
#include "IndexSignature.h"
#include "Sha256.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// Uses CRLF line endings throughout, and tests compare exact prefixes and offsets of this text, so
// signing must append to these bytes without touching them.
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

// The product the indexes here are signed for, as the summaries show it.
const std::string Guid = "{1A000000-0000-4000-8000-000000000001}";
// Braces are escaped because the GUID is spliced into regular expressions, where a bare brace
// would start a repetition count.
const std::string GuidRegex = "\\{1A000000-0000-4000-8000-000000000001\\}";

// Expected SHA-256 hex digests of the two small files the index write test creates, compared
// against the sha256 attributes the tool writes.
const char* const SetupBytesSha256 = "f68c97664aaea0e16701ffa653c080f4018d533d9e99204affe9dbc0782d0d72";
const char* const AppBytesSha256 = "bcf23e595c273e3202d8fc0fb47b5d6107a14fbc2d0a08c97ae4dd0262907d81";

// A new key file; returns the public key quorvtool printed.
std::string keygen(const std::string& path) {
    // The 43 base64 characters plus one "=" encode 32 bytes; the trailing newline is checked here
    // and cut off on return so the key can be passed straight to --public-key.
    const auto r = runProcess({QUORVTOOL_PATH, "keygen", "-o", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::MatchesRegex("[A-Za-z0-9+/]{43}=\n"));
    return r.out.substr(0, r.out.size() - 1);
}

testsupport::ProcessResult verify(const std::string& index, const std::string& publicKey,
                                  std::vector<std::string> more = {}) {
    // The product GUID is always given, so every verify call checks the product as well as the
    // key; extra options such as --name are appended after it.
    std::vector<std::string> argv{QUORVTOOL_PATH, "index",   "verify",    index,
                                  "--public-key", publicKey, "--product", Guid};
    argv.insert(argv.end(), more.begin(), more.end());
    return runProcess(argv);
}

testsupport::ProcessResult sign(const std::string& index, const std::string& key,
                                std::vector<std::string> more = {}) {
    // Same shape as verify: the key file and product are fixed, and callers add --expires-in or
    // --name through the extra arguments.
    std::vector<std::string> argv{QUORVTOOL_PATH, "index", "sign", index, "--key", key, "--product", Guid};
    argv.insert(argv.end(), more.begin(), more.end());
    return runProcess(argv);
}

// What index verify and index sign print about a signed index.
std::string summaryRegex(const std::string& name, const std::string& expires) {
    // Verify prints "product:" in the singular, while the sign output below lists "products:"; the
    // key line is a SHA256 fingerprint of 43 unpadded base64 characters.
    return "name: " + name + "\nproduct: " + GuidRegex + "\nexpires: " + expires +
           "\nkey: SHA256:[A-Za-z0-9+/]{43}\n";
}
std::string signedRegex(const std::string& index, const std::string& name, const std::string& expires) {
    // The first line names the index path as given, so a test must pass the same path it signed.
    return "signed " + index + "\nname: " + name + "\nproducts: " + GuidRegex + "\nexpires: " + expires +
           "\nkey: SHA256:[A-Za-z0-9+/]{43}\n";
}

// The expiry an index gives, as text.
std::string expiresOf(const std::string& text) {
    // Skips the 9 characters of expires=" and takes 20, the length of a timestamp such as
    // 2020-02-01T00:00:00Z; an index without an expiry yields an empty string.
    const auto at = text.find("expires=\"");
    return at == std::string::npos ? "" : text.substr(at + 9, 20);
}

std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    // Lists only the site folder, where indexes and setups are written, to show that no temporary
    // or partial file was left beside them.
    for (const auto& e : std::filesystem::directory_iterator(testDir() + "/site"))
        names.push_back(e.path().filename().string());
    // Sorted so the result can be compared with a literal vector whatever order the directory
    // iteration returns.
    std::sort(names.begin(), names.end());
    return names;
}

// Checks that keygen writes an owner-only key file, refuses to overwrite it, and prints the public
// key that verifies indexes signed with that file.
TEST(QuorvtoolSign, KeygenMakesAPrivateFileOnce) {
    const std::string path = testDir() + "/maker.key";
    const std::string publicKey = keygen(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared; the key must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    const std::string before = readFile(path);
    const auto again = runProcess({QUORVTOOL_PATH, "keygen", "-o", path});
    // Exit code 1 and the unchanged bytes show a second keygen neither overwrites nor truncates an
    // existing key.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, testing::HasSubstr("already exists"));
    EXPECT_EQ(readFile(path), before);
    // Without -o there is no output path, which is a usage error and so exit code 2.
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "keygen"}).exitCode, 2);

    // The printed key is the one that verifies what the file signs.
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    ASSERT_EQ(sign(index, path).exitCode, 0);
    EXPECT_THAT(verify(index, publicKey).out,
                testing::MatchesRegex("valid\n" + summaryRegex("MyApp", "never")));

    // And it can be printed again from the file.
    const auto again2 = runProcess({QUORVTOOL_PATH, "key", "public", path});
    EXPECT_EQ(again2.exitCode, 0) << again2.err;
    EXPECT_EQ(again2.out, publicKey + "\n");
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "key", "public"}).exitCode, 2);
    // Only "public" is accepted after key here; any other word is treated as a wrong command line.
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "key", "private", path}).exitCode, 2);
    // An index is not a key file, so printing its public key fails with exit code 1 rather than 2.
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "key", "public", index}).exitCode, 1);
}

// Covers signing an index in place, the summaries printed, and each way verification refuses: no
// signature, wrong key, wrong name, edited content and appended entries.
TEST(QuorvtoolSign, SignsInPlaceAndVerifies) {
    const std::string key = testDir() + "/maker.key";
    const std::string otherKey = testDir() + "/other.key";
    const std::string publicKey = keygen(key);
    const std::string otherPublicKey = keygen(otherKey);
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    ::chmod(index.c_str(), 0640);

    // Before signing, verify prints nothing on standard output and gives two sentences on standard
    // error.
    const auto unsignedResult = verify(index, publicKey);
    EXPECT_EQ(unsignedResult.exitCode, 1);
    EXPECT_EQ(unsignedResult.out, "");
    // The product's words, then the maker's.
    EXPECT_EQ(unsignedResult.err,
              "The update index is not signed with the expected key.\nThe update index is not signed.\n");

    const auto signing = sign(index, key);
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    EXPECT_THAT(signing.out, testing::MatchesRegex(signedRegex(index, "MyApp", "never")));
    EXPECT_EQ(signing.err, "");
    const std::string signedText = readFile(index);
    // The original text must come back byte for byte as a prefix, so a signature only ever adds a
    // line after it.
    EXPECT_EQ(signedText.substr(0, IndexText.size()), IndexText);
    EXPECT_THAT(signedText.substr(IndexText.size()),
                testing::MatchesRegex("<!-- signature 3 ed25519 name=MyApp products=" + GuidRegex +
                                      " channel= [A-Za-z0-9+/]{86}== -->\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(index.c_str(), &st), 0);
    // The 0640 mode set before signing must survive, so the in-place rewrite keeps the file's
    // permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640U);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"MyApp.xml"}); // nothing left beside it

    const auto valid = verify(index, publicKey);
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.err, "");
    // The fingerprint is the signing key's, also when it is the second of two.
    const std::string fingerprint = signing.out.substr(signing.out.find("key: "));
    EXPECT_EQ(valid.out, "valid\nname: MyApp\nproduct: " + Guid + "\nexpires: never\n" + fingerprint);
    // The public key option takes a comma-separated list; the signature matches the second item,
    // and the output must be the same as with that key alone.
    EXPECT_EQ(verify(index, otherPublicKey + "," + publicKey).out, valid.out);
    const auto wrongKey = verify(index, otherPublicKey);
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_THAT(wrongKey.err, testing::HasSubstr("does not match the expected key"));

    // Signed for its file's name: under another name it is refused, unless told.
    const std::string copy = testDir() + "/Other.xml";
    writeFile(copy, signedText);
    const auto elsewhere = verify(copy, publicKey);
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_EQ(elsewhere.err, "The update index is signed for \"MyApp\", not for \"Other\".\n");
    EXPECT_EQ(verify(copy, publicKey, {"--name", "MyApp"}).exitCode, 0);
    // --name overrides the file's name in both directions: it rescues the copy and makes the
    // correctly named index fail.
    EXPECT_EQ(verify(index, publicKey, {"--name", "Other"}).exitCode, 1);

    // The readers see the signed file as the plain one.
    writeFile(testDir() + "/plain.xml", IndexText);
    // The signature line is a comment after the root element, so reading the signed and unsigned
    // files gives the same output.
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "index", "read", index}).out,
              runProcess({QUORVTOOL_PATH, "index", "read", testDir() + "/plain.xml"}).out);

    std::string changed = signedText;
    // Changes one digit of the setup size, 1843200 to 1843201, leaving the length the same, so
    // only the signature check can catch it.
    changed.replace(changed.find("1843200"), 7, "1843201");
    writeFile(index, changed);
    EXPECT_EQ(verify(index, publicKey).exitCode, 1);

    // Signing again with the other key replaces the line.
    ASSERT_EQ(sign(index, otherKey).exitCode, 0);
    const std::string resigned = readFile(index);
    // find and rfind landing on the same offset, the end of the original text, proves exactly one
    // signature line remains after re-signing.
    EXPECT_EQ(resigned.find("<!-- signature"), IndexText.size());
    EXPECT_EQ(resigned.rfind("<!-- signature"), IndexText.size());
    EXPECT_EQ(verify(index, otherPublicKey).exitCode, 0);
    EXPECT_EQ(verify(index, publicKey).exitCode, 1);

    // Content added after the signature line is refused even though the signed part above it is
    // still intact.
    writeFile(index, resigned + "<setup file=\"evil.exe\" version=\"9\" />\r\n");
    const auto appended = verify(index, otherPublicKey);
    EXPECT_EQ(appended.exitCode, 1);
    EXPECT_THAT(appended.err, testing::HasSubstr("follows the signature line"));
}

// index write builds the index from the files given, records size and SHA-256 of each, and signs
// it when a key is given.
TEST(QuorvtoolSign, IndexWriteHashesEveryFileAndSignsWithTheKey) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string setup = testDir() + "/site/Tool-Setup-1.0.exe";
    const std::string app = testDir() + "/site/Tool.exe";
    writeFile(setup, "setup bytes");
    writeFile(app, "application bytes");
    const std::string index = testDir() + "/site/Tool.xml";
    const auto r = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.1",
                               "--portable", app, "-o", index, "--sign-key", key, "--product", Guid});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(index);
    // printf 'setup bytes' | sha256sum, and the same for the application
    EXPECT_THAT(text, testing::HasSubstr("<setup file=\"Tool-Setup-1.0.exe\" version=\"1.0.0.1\" size=\"11\" "
                                         "sha256=\"" +
                                         std::string(SetupBytesSha256) + "\" />\r\n"));
    // The portable entry is listed as latest-Tool.exe, not under the file name Tool.exe that was
    // passed in; size 17 is the length of "application bytes", as 11 is of "setup bytes".
    EXPECT_THAT(text, testing::HasSubstr("<portable file=\"latest-Tool.exe\" version=\"1.0.0.1\" size=\"17\" "
                                         "sha256=\"" +
                                         std::string(AppBytesSha256) + "\" />\r\n"));
    // MatchesRegex must match the whole text, so this pins the signature as the very last line,
    // straight after the closing root tag.
    EXPECT_THAT(text, testing::MatchesRegex("(.|\r|\n)*</Quorvanes>\r\n<!-- signature 3 ed25519 name=Tool "
                                            "products=" +
                                            GuidRegex + " channel= [A-Za-z0-9+/]{86}== -->\r\n"));
    EXPECT_THAT(verify(index, publicKey).out,
                testing::MatchesRegex("valid\n" + summaryRegex("Tool", "never")));
    EXPECT_EQ(r.err, "");

    // Signed for another name when told, and with an expiry.
    const auto named =
        runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.1", "-o", index,
                    "--sign-key", key, "--product", Guid, "--name", "Tool Pro", "--expires-in", "7"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    // The index is still written to Tool.xml, so verify needs --name; "Tool Pro" is signed as
    // Tool-Pro, with the space turned into a hyphen.
    EXPECT_THAT(verify(index, publicKey, {"--name", "Tool-Pro"}).out,
                testing::MatchesRegex("valid\n" + summaryRegex("Tool-Pro", expiresOf(readFile(index)))));
    EXPECT_THAT(readFile(index), testing::HasSubstr("\" expires=\""));

    // Without a key the index is written unsigned; a bad key writes nothing.
    ASSERT_EQ(
        runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.1", "-o", index})
            .exitCode,
        0);
    // Without --sign-key the file is still written, but carries no signature line.
    EXPECT_EQ(readFile(index).find("<!-- signature"), std::string::npos);
    const std::string before = readFile(index);
    // The setup file serves as a key file that fails the permission check, and the check runs
    // before the output is replaced, so the previous index stays as it was.
    const auto bad = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0.0.2",
                                 "-o", index, "--sign-key", setup, "--product", Guid});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, testing::HasSubstr("are too open"));
    EXPECT_EQ(readFile(index), before);
}

TEST(QuorvtoolSign, ReportsWrongArgumentsAndFiles) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);
    // One byte over 1048576, the size limit both sign and verify report for an index.
    writeFile(testDir() + "/big.xml", std::string(1024 * 1024 + 1, ' '));
    ::chmod(index.c_str(), 0644);
    // Owner-only, so it passes the key file permission check and fails later because its content
    // is not a key.
    writeFile(testDir() + "/private.xml", IndexText);
    ::chmod((testDir() + "/private.xml").c_str(), 0600);
    const std::string fifo = testDir() + "/key.fifo";
    // A FIFO as key file: opening it for reading would wait for a writer, so the tool must reject
    // it before reading.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Each case gives the arguments after the program name, the expected exit code and a fragment
    // of standard error; exit 2 marks a wrong command line and exit 1 a file or key that was
    // refused.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"index", "sign", index}, 2, "index sign needs --key"},
        {{"index", "sign", "--key", key}, 2, "index sign needs INDEX"},
        {{"index", "sign", index, "--key", key}, 2, "index sign needs --product GUID"},
        {{"index", "sign", "--product", "{1A000000}", index, "--key", key},
         2,
         "--product takes the product's GUID"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--product", "x"}, 2, "not 'x'"},
        {{"index", "verify", index, "--public-key", publicKey}, 2, "index verify needs --product"},
        {{"index", "verify", index, "--public-key", publicKey, "--product", Guid, "--product", Guid},
         2,
         "given twice"},
        {{"index", "write", "--setup", index, "--version", "1", "--sign-key", key},
         2,
         "needs --product GUID"},
        {{"index", "sign", index, "--key"}, 2, "--key needs a value"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--key", key}, 2, "given twice"},
        {{"index", "sign", "--product", Guid, index, "--key", testDir() + "/absent.key"},
         1,
         "Cannot open the key file"},
        {{"index", "sign", "--product", Guid, index, "--key", index},
         1,
         "Permissions 0644 for '" + index + "' are too open."},
        {{"index", "sign", "--product", Guid, index, "--key", testDir() + "/private.xml"},
         1,
         "is not an Ed25519 signing key"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--expires-in", "0"},
         2,
         "--expires-in needs a whole number"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--expires-in", "36501"},
         2,
         "from 1 to 36500"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--expires-in", "-3"},
         2,
         "--expires-in needs a whole number"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--name", "a>b"}, 1, "cannot be signed"},
        {{"index", "sign", "--product", Guid, index, "--key", key, "--name"}, 2, "--name needs a value"},
        {{"index", "write", "--setup", index, "--version", "1", "--expires-in", "x"},
         2,
         "--expires-in needs"},
        // A pipe would block the signing for as long as nobody writes into it.
        {{"index", "sign", "--product", Guid, index, "--key", fifo}, 1, "is not a regular file"},
        {{"index", "sign", "--product", Guid, index, "--key", testDir()}, 1, "is not a regular file"},
        {{"index", "sign", "--product", Guid, testDir() + "/absent.xml", "--key", key},
         1,
         "Cannot open file"},
        {{"index", "sign", "--product", Guid, testDir() + "/big.xml", "--key", key},
         1,
         "is larger than 1048576 bytes"},
        {{"index", "verify", "--product", Guid, index, "--public-key", "not-a-key"},
         2,
         "not the base64 text"},
        {{"index", "verify", "--product", Guid, index, "--public-key", publicKey + ",not-a-key"},
         2,
         "\"not-a-key\" is not the base64"},
        {{"index", "verify", "--product", Guid, index}, 2, "needs --public-key"},
        {{"index", "verify", "--product", Guid, testDir() + "/big.xml", "--public-key", publicKey},
         1,
         "is larger than"},
        {{"index", "frobnicate"}, 2, "read, write, sign or verify"},
    };
    for (const auto& c : cases) {
        // Each run is wrapped in timeout so a case that blocks, such as the FIFO key, fails on its
        // exit code after 20 seconds instead of hanging the suite.
        std::vector<std::string> argv{"/usr/bin/timeout", "20", QUORVTOOL_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = runProcess(argv);
        // args[1] is the subcommand word, which every case has, and it identifies the failing case
        // in the message.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << ' ' << r.err;
        EXPECT_THAT(r.err, testing::HasSubstr(c.err)) << c.args[1];
    }
    // None of the cases may have changed the index or left a file beside it, including those that
    // failed only after opening the key.
    EXPECT_EQ(readFile(index), IndexText); // failed signings left it alone
    EXPECT_EQ(folderContents(), std::vector<std::string>{"MyApp.xml"});
}

// An expiry given in days from now, covered by the signature and shown; an
// expired index is refused as a product holding the key refuses it.
TEST(QuorvtoolSign, SignsWithAnExpiryAndRefusesAnExpiredIndex) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    writeFile(index, IndexText);

    // The two clock readings bracket the signing run, bounding the expiry it computes from now
    // plus 30 days.
    const auto before = std::chrono::system_clock::now();
    const auto signing = sign(index, key, {"--expires-in", "30"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    const std::string text = readFile(index);
    const std::string expires = expiresOf(text);
    const auto when = orveld::ParseIndexExpiry(expires);
    ASSERT_TRUE(when) << text;
    // The lower bound is floored to whole seconds because the written expiry has second precision
    // and may be rounded down below the exact start time.
    EXPECT_GE(*when, std::chrono::floor<std::chrono::seconds>(before) + std::chrono::days(30));
    EXPECT_LE(*when, after + std::chrono::days(30));
    // The expiry is written as an attribute of the update element, right after its existing
    // attributes, so it falls inside the signed text.
    EXPECT_THAT(text, testing::HasSubstr("<update version=\"1.0\" created=\"40348.6041666667\" expires=\"" +
                                         expires + "\">\r\n"));
    EXPECT_THAT(signing.out, testing::MatchesRegex(signedRegex(index, "MyApp", expires)));
    EXPECT_THAT(verify(index, publicKey).out,
                testing::MatchesRegex("valid\n" + summaryRegex("MyApp", expires)));
    // The readers see the expiring index as the plain one.
    writeFile(testDir() + "/plain.xml", IndexText);
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "index", "read", index}).out,
              runProcess({QUORVTOOL_PATH, "index", "read", testDir() + "/plain.xml"}).out);

    // Signing again keeps the expiry unless given a new one.
    ASSERT_EQ(sign(index, key).exitCode, 0);
    // Signing without --expires-in reads the existing attribute and keeps it.
    EXPECT_EQ(expiresOf(readFile(index)), expires);
    ASSERT_EQ(sign(index, key, {"--expires-in", "1"}).exitCode, 0);
    // The timestamps have a fixed width, so comparing them as strings orders them by time: 1 day
    // from now sorts before 30 days from now.
    EXPECT_LT(expiresOf(readFile(index)), expires);

    // Moving the expiry by hand breaks the signature.
    std::string moved = readFile(index);
    // Overwrites the four year digits after expires=" with 2099, keeping the length, so only the
    // signature reveals the change.
    moved.replace(moved.find("expires=\"") + 9, 4, "2099");
    writeFile(index, moved);
    EXPECT_THAT(verify(index, publicKey).err, testing::HasSubstr("changed after signing"));

    // Expired: signed all the same, with a warning; refused by verify.
    std::string old = IndexText;
    // The first "\">" in the text ends the update element, since the XML declaration ends with
    // "?>", so the old expiry lands on update.
    old.replace(old.find("\">"), 2, "\" expires=\"2020-02-01T00:00:00Z\">");
    writeFile(index, old);
    const auto late = sign(index, key);
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_THAT(late.err,
                testing::HasSubstr("expired on 2020-02-01T00:00:00Z; sign it with --expires-in DAYS"));
    const auto refused = verify(index, publicKey);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    // Verify names only the date part of the expiry and prints nothing on standard output.
    EXPECT_EQ(refused.err, "The update index expired on 2020-02-01; its publisher must sign it again.\n");
}

TEST(QuorvtoolSign, RefusesTheOlderFormAndOpenKeyFiles) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    // A signature line without the format number and the name and product fields, standing for the
    // earlier form; verify asks for a new signature rather than reporting a bad one.
    writeFile(index, IndexText + "<!-- signature ed25519 " + std::string(86, 'A') + "== -->\r\n");
    const auto old = verify(index, publicKey);
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_EQ(old.err, "The update index is signed in an older form; sign it again.\n");
    ASSERT_EQ(sign(index, key).exitCode, 0);
    EXPECT_EQ(verify(index, publicKey).exitCode, 0);

    // As ssh does: a key file others may read is not used, nor a link to one.
    const std::string signedText = readFile(index);
    // A group-readable key is refused with the exact message, and key public refuses it too.
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    const auto open = sign(index, key);
    EXPECT_EQ(open.exitCode, 1);
    EXPECT_EQ(open.err, "quorvtool: Permissions 0640 for '" + key +
                            "' are too open. A signing key must be readable by its owner only: chmod 600 '" +
                            key + "'.\n");
    EXPECT_EQ(runProcess({QUORVTOOL_PATH, "key", "public", key}).exitCode, 1);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    const std::string link = testDir() + "/link.key";
    // The link's target has owner-only permissions again, yet the link itself is refused.
    ASSERT_EQ(::symlink(key.c_str(), link.c_str()), 0);
    EXPECT_THAT(sign(index, link).err, testing::HasSubstr("is a symbolic link"));
    // Neither refused signing touched the index signed above.
    EXPECT_EQ(readFile(index), signedText);
}

// --name is the product's IndexName as a maker types it: the file written is
// the one the product fetches, signed for the name the product checks (in
// UTF-8), and verify checks it as the product does.
TEST(QuorvtoolSign, IndexWriteNameIsTheFileTheProductFetches) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string setup = testDir() + "/site/Tool-Setup.exe";
    writeFile(setup, "setup bytes");
    // A space or underscore becomes a hyphen, and a .xml extension in either case is dropped; the
    // UTF-8 name keeps its bytes.
    const struct {
        std::string name;
        std::string file; // as the product fetches it, without ".xml"
    } cases[] = {
        {"My App", "My-App"}, {"My_App", "My-App"},           {"App.XML", "App"},
        {"App.xml", "App"},   {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    // A UTF-8 locale for the loop that writes the non-ASCII name; the loop uses only EXPECT, so
    // the unsetenv after it is always reached.
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const auto& c : cases) {
        const auto r = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0",
                                   "--name", c.name, "--sign-key", key, "--product", Guid});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
        const std::string index = testDir() + "/site/" + c.file + ".xml";
        // Without -o the tool prints the path it chose, in the folder of the setup file and named
        // after the mapped name.
        EXPECT_EQ(r.out, index + "\n") << c.name;
        // Verified by its file's name and by the name the maker typed.
        for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--name", c.name}}) {
            const auto v = verify(index, publicKey, more);
            EXPECT_EQ(v.exitCode, 0) << c.name << ' ' << v.err;
            EXPECT_THAT(v.out, testing::MatchesRegex("valid\n" + summaryRegex(c.file, "never"))) << c.name;
        }
        // Removed so each case starts without the index written by the one before.
        std::filesystem::remove(index);
    }
    unsetenv("LC_ALL");

    // The component drops any extension of its IndexName, "App 2.0" too; the
    // maker hears of it.
    const auto dotted = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0",
                                    "--name", "App 2.0", "--sign-key", key, "--product", Guid});
    EXPECT_EQ(dotted.exitCode, 0) << dotted.err;
    // "App 2.0" loses ".0" as an extension, leaving "App 2", and the space then becomes a hyphen:
    // App-2.xml.
    EXPECT_EQ(dotted.out, testDir() + "/site/App-2.xml\n");
    EXPECT_EQ(dotted.err,
              "quorvtool: warning: the component's IndexName drops \".0\" from \"App 2.0\", as it "
              "drops any extension; a product without IndexName uses its title whole: give the "
              "file's name with -o then\n");
}

// Expiries written by hand: years past 2262 are no overflow, a year outside
// 1970 to 9999 refuses the signing before anything is written, and messages
// end in one full stop.
TEST(QuorvtoolSign, HandWrittenExpiriesAreSignedWholeOrNotAtAll) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    // Puts the expiry on the update element the same way as the expired test does, by replacing
    // the first "\">".
    const auto withExpiry = [](const std::string& expires) {
        std::string text = IndexText;
        text.replace(text.find("\">"), 2, "\" expires=\"" + expires + "\">");
        return text;
    };

    writeFile(index, withExpiry("2300-01-01T00:00:00Z"));
    const auto late = sign(index, key);
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(late.err, "");
    EXPECT_THAT(late.out, testing::MatchesRegex(signedRegex(index, "MyApp", "2300-01-01T00:00:00Z")));
    EXPECT_EQ(verify(index, publicKey).exitCode, 0);

    const std::string yearZero = withExpiry("0000-01-01T00:00:00Z");
    writeFile(index, yearZero);
    const auto refused = sign(index, key);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "quorvtool: The update index gives the expiry 0000-01-01T00:00:00Z, outside the "
                           "years 1970 to 9999; give one with --expires-in DAYS.\n");
    // The out-of-range year fails before anything is written, so the file keeps its exact bytes.
    EXPECT_EQ(readFile(index), yearZero);
    // A new expiry mends it.
    ASSERT_EQ(sign(index, key, {"--expires-in", "3"}).exitCode, 0);
    EXPECT_EQ(verify(index, publicKey).exitCode, 0);

    // Signed so by another tool, it is refused as expired, in one sentence.
    writeFile(index, orveld::IndexSigningKey::Load(key).SignIndex(yearZero, {"MyApp", {Guid}, {}}));
    const auto expired = verify(index, publicKey);
    EXPECT_EQ(expired.exitCode, 1);
    // The year-zero date is still reported as an ordinary expiry, with the single closing full
    // stop.
    EXPECT_EQ(expired.err, "The update index expired on 0000-01-01; its publisher must sign it again.\n");
}

// The readers' rules stand, but a maker hears of what it probably did not mean.
TEST(QuorvtoolSign, WarnsOfEntriesThatCountUnexpectedly) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    const std::string index = testDir() + "/site/MyApp.xml";
    std::string text = IndexText;
    text.insert(text.find("    <setup"),
                "    <!-- old -> <setup file=\"old.exe\" version=\"1.0\" /> -->\r\n");
    writeFile(index, text);
    ASSERT_EQ(sign(index, key).exitCode, 0);
    const auto r = verify(index, publicKey);
    // Warnings do not make the index invalid: exit code stays 0 and the summary starts as usual.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, testing::StartsWith("valid\n"));
    EXPECT_EQ(r.err,
              "warning: " + index +
                  ", line 4: a setup entry follows a comment that holds \">\"; the comment ends at that "
                  "\">\", so the entry counts.\n"
                  "warning: " +
                  index + ", line 5: another setup entry; only the last one in the file counts.\n");

    const std::string setup = testDir() + "/site/Tool-Setup.exe";
    writeFile(setup, "setup bytes");
    // The notes text contains a setup tag, and there is no -o, so the index is named after the
    // setup file without its extension.
    const auto written = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "1.0",
                                     "--notes", "New: <setup file=x.exe version=9>"});
    EXPECT_EQ(written.exitCode, 0);
    const std::string out = testDir() + "/site/Tool-Setup.xml";
    EXPECT_EQ(written.out, out + "\n");
    EXPECT_EQ(written.err,
              "warning: " + out + ", line 6: another setup entry; only the last one in the file counts.\n" +
                  "warning: " + out +
                  ", line 6: a setup entry stands inside the notes; it counts as an entry, not as "
                  "notes text.\n");
}

} // namespace

namespace {

// Deterministic bytes: each step updates a linear congruential state and keeps the byte at bits 16
// to 23, so the same seed always gives the same content and the patch sizes are reproducible.
std::string pseudoRandom(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

std::string sha256Hex(const std::string& bytes) {
    // Hex SHA-256 of a byte string, used to check the hashes the index lists for the patch and its
    // base.
    orveld::Sha256 h;
    h.Update(bytes);
    return orveld::Sha256Hex(h.Final());
}

} // namespace

TEST(QuorvtoolSign, IndexWriteListsTheSmallPatchesAndVerifyChecksThem) {
    const std::string key = testDir() + "/maker.key";
    const std::string publicKey = keygen(key);
    // The new setup file; the previous release below differs from it in only a few bytes, so a
    // patch between them is small.
    const std::string next = pseudoRandom(200000, 1);
    std::string close = next; // the previous release: a few bytes differ
    // Flips the low bit at offsets 1000, 41000, 81000, 121000 and 161000; the next step, 201000,
    // is past the 200000 bytes, so five bytes differ.
    for (std::size_t at = 1000; at < close.size(); at += 40000)
        close[at] = static_cast<char>(close[at] ^ 1);
    const std::string setup = testDir() + "/site/Tool-Setup-2.0.exe";
    writeFile(setup, next);
    writeFile(testDir() + "/old/close.exe", close);
    // A different seed gives unrelated content, whose patch the tool finds not worth listing and
    // leaves out with a warning.
    writeFile(testDir() + "/old/unrelated.exe", pseudoRandom(200000, 2));
    const std::string index = testDir() + "/site/Tool.xml";
    const auto r = runProcess({QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "2.0.0.0", "-o",
                               index, "--sign-key", key, "--product", Guid, "--patch-from",
                               testDir() + "/old/close.exe:1.0.0.0", "--patch-from",
                               testDir() + "/old/unrelated.exe:1.5.0.0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr("the patch from 1.5.0.0 is "));
    EXPECT_THAT(r.err, testing::HasSubstr("it is left out"));
    // The patch file name is the setup's name, ".from-", the old version and ".zst".
    const std::string patchName = "Tool-Setup-2.0.exe.from-1.0.0.0.zst";
    // Only the setup, the one kept patch and the index are in the site folder; the left-out patch
    // was not written there.
    EXPECT_EQ(folderContents(), (std::vector<std::string>{"Tool-Setup-2.0.exe", patchName, "Tool.xml"}));

    const std::string patch = readFile(testDir() + "/site/" + patchName);
    const orveld::UpdateIndex read = orveld::ReadUpdateIndex(readFile(index));
    ASSERT_TRUE(read.Setup);
    ASSERT_EQ(read.Setup->Patches.size(), 1u);
    const orveld::IndexPatch& listed = read.Setup->Patches[0];
    EXPECT_EQ(listed.From, "1.0.0.0");
    EXPECT_EQ(listed.File, patchName);
    // The listed size is a 32-bit signed field, so the file size is cast before comparing.
    EXPECT_EQ(listed.Size, static_cast<std::int32_t>(patch.size()));
    EXPECT_EQ(orveld::Sha256Hex(listed.Sha256), sha256Hex(patch));
    // The base hash identifies the old file the patch applies to, here the close previous release.
    EXPECT_EQ(orveld::Sha256Hex(listed.BaseSha256), sha256Hex(close));
    // The five flipped bytes leave the patch well under half the size of the new setup.
    EXPECT_LT(patch.size(), next.size() / 2);

    // Checked against what lies beside the index: matching, changed, missing.
    struct Case {
        const char* what;
        // An empty string is a marker for removing the patch file rather than writing empty
        // content.
        std::string bytes; // "" removes the file
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {"as listed", patch, 0, "patch " + patchName + ": matches\n"},
        {"a byte longer", patch + "x", 1, "patch " + patchName + ": does not match\n"},
        {"same size, other bytes", std::string(patch.size(), 'x'), 1, "patch " + patchName + ": does not match\n"},
        {"not there", "", 0, "patch " + patchName + ": not beside the index\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes.empty())
            std::filesystem::remove(testDir() + "/site/" + patchName);
        else
            writeFile(testDir() + "/site/" + patchName, c.bytes);
        const auto v = verify(index, publicKey);
        // A changed patch fails verification, while a missing one only gets reported and still
        // exits 0.
        EXPECT_EQ(v.exitCode, c.exitCode) << v.err;
        // The signature covers the index text only, so every case still reports valid and differs
        // only in the final patch line.
        EXPECT_THAT(v.out, testing::StartsWith("valid\n"));
        EXPECT_THAT(v.out, testing::EndsWith(c.line));
    }

    // Each wrong --patch-from use must exit 2 and write no index at other.xml.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } wrong[] = {
        {{"--patch-from", testDir() + "/old/close.exe"}, "--patch-from takes OLDFILE:VERSION"},
        {{"--patch-from", testDir() + "/old/close.exe:1.0"}, "is not a version such as"},
        {{"--portable-patch-from", testDir() + "/old/close.exe:1.0.0.0"}, "--portable-patch-from needs --portable"},
    };
    for (const auto& w : wrong) {
        std::vector<std::string> argv{QUORVTOOL_PATH, "index", "write", "--setup", setup, "--version", "2.0.0.0",
                                      "-o", testDir() + "/other.xml"};
        argv.insert(argv.end(), w.args.begin(), w.args.end());
        const auto bad = runProcess(argv);
        EXPECT_EQ(bad.exitCode, 2) << w.err;
        EXPECT_THAT(bad.err, testing::HasSubstr(w.err));
        EXPECT_FALSE(std::filesystem::exists(testDir() + "/other.xml"));
    }
}
