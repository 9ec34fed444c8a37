// quorvtool's release control without a server: the user's channel, this
// machine's rollout number, a channel's index written and signed, and a
// maker's rollout set on an index and signed again.

#include "QuorvtoolProcess.h"

#include "GlobalCatalog.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "Rollout.h"
#include "UserRegistry.h"

#include <filesystem>

using testsupport::readFile;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// The GUID is written in upper case, and the channel test passes it in lower case to show that
// matching ignores case.
const std::string Guid = "{1A000000-0000-4000-8000-000000000001}";

// Returns the text before the first newline, or all of it when there is no newline.
std::string firstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

TEST(QuorvtoolChannel, IsKeptInTheProductsEntryAndReadBack) {
    orveld::UserRegistry reg;
    const std::string key = orveld::CatalogEntryKey(Guid);
    // The entry has to exist first, since channel refuses products that are not in the catalog.
    reg.writeString(key, "Title", "App");
    // The steps run in order against one entry, and each step depends on what the one before left.
    const struct {
        const char* given; // nullptr: only read
        int exit;
        const char* printed;
        const char* stored; // nullptr: no value
    } steps[] = {
        {nullptr, 0, "stable\n", nullptr},
        {"beta", 0, "beta\n", "beta"},
        {nullptr, 0, "beta\n", "beta"},
        {"BETA", 0, "beta\n", "beta"},
        {"be ta", 2, "", "beta"},       // no channel: nothing changes
        {"nightly", 0, "nightly\n", "nightly"},
        {"stable", 0, "stable\n", nullptr},
    };
    for (const auto& s : steps) {
        // The lower-case GUID has to find the entry written under the upper-case Guid.
        std::vector<std::string> args{"channel", "{1a000000-0000-4000-8000-000000000001}"};
        if (s.given)
            args.push_back(s.given);
        const auto r = tool(args);
        const std::string label = s.given ? s.given : "(read)";
        EXPECT_EQ(r.exitCode, s.exit) << label << r.err;
        EXPECT_EQ(r.out, s.printed) << label;
        // readValue is empty when the value is absent. stable is the default and is stored as no
        // value at all, other names are stored in lower case, and a name with a space exits 2
        // without a change.
        const auto value = reg.readValue(key, "Channel");
        EXPECT_EQ(value.has_value(), s.stored != nullptr) << label;
        if (value && s.stored) {
            EXPECT_EQ(value->data, s.stored) << label;
        }
    }
    // A product not in the catalog gets no entry of a channel's.
    const std::string other = "{2B000000-0000-4000-8000-000000000002}";
    const auto r = tool({"channel", other, "beta"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::HasSubstr("not in the catalog"));
    // The refusal creates no entry for the other product.
    EXPECT_FALSE(reg.keyExists(orveld::CatalogEntryKey(other)));
}

TEST(QuorvtoolRolloutBucket, PrintsTheFormulasNumberForTheUsersKeyOrAGivenOne) {
    // Thirty-two hex digits, parsed two at a time into the sixteen bytes of a RolloutKey.
    const std::string hex = "8899aabbccddeeff0011223344556677";
    orveld::RolloutKey given{};
    for (std::size_t i = 0; i < given.size(); ++i)
        given[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    for (const char* version : {"2.0.0.0", "2.0.0.1", "17.3.0.9"}) {
        // Given --machine-key, the tool must print exactly the library's number for that key,
        // product and version.
        const auto r = tool({"rollout-bucket", Guid, version, "--machine-key", hex});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(orveld::RolloutBucket(given, Guid, version)) + "\n") << version;
    }
    // This machine's: the key made once in the user's store.
    const auto first = tool({"rollout-bucket", Guid, "2.0.0.0"});
    const auto second = tool({"rollout-bucket", Guid, "2.0.0.0"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    orveld::UserRegistry reg;
    EXPECT_EQ(first.out, std::to_string(orveld::RolloutBucket(orveld::LoadRolloutKey(reg), Guid, "2.0.0.0")) + "\n");

    // A missing version, a bad GUID, a key of two bytes instead of sixteen, and a key of the right
    // length with non-hex digits all exit 2.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"rollout-bucket", Guid}, {"rollout-bucket", "nope", "1.0.0.0"},
          {"rollout-bucket", Guid, "1.0.0.0", "--machine-key", "00ff"},
          {"rollout-bucket", Guid, "1.0.0.0", "--machine-key", std::string(32, 'g')}})
        EXPECT_EQ(tool(bad).exitCode, 2) << bad.back();
}

class QuorvtoolReleaseIndex : public ::testing::Test {
protected:
    // Each test gets an output directory with a placeholder setup and a fresh signing key. The
    // key's public half is kept for verify.
    void SetUp() override {
        dir = testDir() + "/out";
        std::filesystem::create_directories(dir);
        setup = dir + "/app-setup.sh";
        writeFile(setup, "#!/bin/sh\n");
        keyFile = testDir() + "/maker.key";
        const auto k = tool({"keygen", "-o", keyFile});
        ASSERT_EQ(k.exitCode, 0) << k.err;
        publicKey = firstLine(k.out);
    }

    // Verifies an index against the public key, the product and the name App. An empty channel
    // checks it as a stable index.
    testsupport::ProcessResult verify(const std::string& index, const std::string& channel) {
        std::vector<std::string> args{"index", "verify", index, "--public-key", publicKey, "--product", Guid,
                                      "--name", "App"};
        if (!channel.empty()) {
            args.push_back("--channel");
            args.push_back(channel);
        }
        return tool(args);
    }

    std::string dir, setup, keyFile, publicKey;
};

TEST_F(QuorvtoolReleaseIndex, WriteWithAChannelWritesTheChannelsIndexSignedForIt) {
    const auto w = tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "--name", "App",
                         "--channel", "beta", "--sign-key", keyFile, "--product", Guid});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    // The index is written next to the setup and named after --name with the channel as a suffix;
    // its path is the first line printed.
    EXPECT_EQ(firstLine(w.out), dir + "/App-beta.xml");
    const std::string body = readFile(dir + "/App-beta.xml");
    // The signature line records the name and the channel it was signed for.
    const orveld::IndexSignatureLine line = orveld::FindIndexSignature(body);
    EXPECT_EQ(line.state, orveld::IndexSignatureLine::Present);
    EXPECT_EQ(line.name, "App");
    EXPECT_EQ(line.channel, "beta");
    EXPECT_FALSE(std::filesystem::exists(dir + "/App.xml"));

    EXPECT_EQ(verify(dir + "/App-beta.xml", "beta").exitCode, 0);
    // A beta index must not pass as a stable one, so the channel is part of what verify checks.
    const auto asStable = verify(dir + "/App-beta.xml", "");
    EXPECT_EQ(asStable.exitCode, 1);
    EXPECT_THAT(asStable.err, testing::HasSubstr("signed for the channel \"beta\", not for the stable releases"));

    // Without --name the file is named after the setup, and signed without the channel's suffix.
    const auto unnamed = tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "--channel", "beta",
                               "--sign-key", keyFile, "--product", Guid});
    ASSERT_EQ(unnamed.exitCode, 0) << unnamed.err;
    const std::string path = firstLine(unnamed.out);
    EXPECT_TRUE(path.ends_with("-beta.xml")) << path;
    const auto unnamedLine = orveld::FindIndexSignature(readFile(path));
    EXPECT_EQ(unnamedLine.channel, "beta");
    // Without --name, the name comes from the setup file, and the signature's name is the file
    // name without the -beta.xml suffix.
    EXPECT_EQ(unnamedLine.name + "-beta.xml", std::filesystem::path(path).filename().string());

    // A channel name containing a space exits 2.
    EXPECT_EQ(tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "--channel", "b eta"}).exitCode,
              2);
}

TEST_F(QuorvtoolReleaseIndex, RolloutIsSetAndTheIndexSignedAgainForWhatItWasSignedFor) {
    const auto w = tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "--name", "App",
                         "--channel", "beta", "--sign-key", keyFile, "--product", Guid});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    const std::string index = dir + "/App-beta.xml";
    // Each percent rewrites the rollout and signs the index again. 100 removes the attribute, so a
    // full rollout looks like an unstaged release.
    for (const int percent : {10, 0, 100}) {
        const auto r = tool({"index", "rollout", index, std::to_string(percent), "--sign-key", keyFile});
        ASSERT_EQ(r.exitCode, 0) << percent << r.err;
        const std::string body = readFile(index);
        const auto entry = orveld::ReadUpdateIndex(body).Setup;
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Rollout, percent == 100 ? "" : std::to_string(percent));
        EXPECT_EQ(verify(index, "beta").exitCode, 0) << percent << verify(index, "beta").err;
        // Signing again keeps the channel the index was first signed for.
        EXPECT_EQ(orveld::FindIndexSignature(body).channel, "beta");
    }
}

TEST_F(QuorvtoolReleaseIndex, RolloutLeavesTheFileAloneWhenItCannotSignOrTheValueIsWrong) {
    const auto w = tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "--name", "App",
                         "--sign-key", keyFile, "--product", Guid});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    const std::string index = dir + "/App.xml";
    // Each refused case must leave these bytes unchanged.
    const std::string before = readFile(index);
    // The refused cases are a signed index with no key given, a percent outside 0 to 100 or not a
    // number, and a missing percent.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"index", "rollout", index, "10"}, "signed, and a changed rollout must be signed again"},
        {{"index", "rollout", index, "101", "--sign-key", keyFile}, "from 0 to 100"},
        {{"index", "rollout", index, "ten", "--sign-key", keyFile}, "from 0 to 100"},
        {{"index", "rollout", index}, "needs INDEX and PERCENT"},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.why;
        EXPECT_THAT(r.err, testing::HasSubstr(c.why));
        EXPECT_EQ(readFile(index), before) << c.why;
    }
    // An unsigned index takes a rollout without a key.
    const std::string plain = dir + "/plain.xml";
    // Written with -o and no key, so this index is unsigned.
    ASSERT_EQ(tool({"index", "write", "--setup", setup, "--version", "2.1.0.0", "-o", plain}).exitCode, 0);
    EXPECT_EQ(tool({"index", "rollout", plain, "25"}).exitCode, 0);
    EXPECT_EQ(orveld::ReadUpdateIndex(readFile(plain)).Setup->Rollout, "25");
}

} // namespace
