// quorvtool index write, run as a real process over the Windows programs the
// version tests build.

#include "IndexFile.h"
#include "Sha256.h"
#include "TestSupport.h"

#include <filesystem>

using orveld::IndexEntry;
using orveld::ReadUpdateIndex;
using orveld::UpdateIndex;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// A copy of a fixture program under the name a maker would give it.
std::string placeFile(const char* fixture, const std::string& relative) {
    // relative may include a folder, such as "Rel/", and the tool picks its output place from
    // where the copy lies.
    const std::string path = testDir() + "/" + relative;
    writeFile(path, readFile(std::string(PE_DIR) + "/" + fixture));
    return path;
}

// Narrowed to the 32-bit size IndexEntry holds, so it can be compared directly with what
// ReadUpdateIndex returns.
std::int32_t sizeOf(const std::string& path) {
    return static_cast<std::int32_t>(std::filesystem::file_size(path));
}

// The digest the index publishes for the file.
std::string sha256Of(const std::string& path) {
    return orveld::Sha256Hex(orveld::Sha256OfFile(path));
}

testsupport::ProcessResult write(std::vector<std::string> args) {
    args.insert(args.begin(), {QUORVTOOL_PATH, "index", "write"});
    return runProcess(args);
}

// Sorted so comparisons do not depend on the order the directory iterator yields.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(QuorvtoolIndexWrite, WritesBesideTheSetupOrIntoItsOutputFolder) {
    const std::string setup = placeFile("OneLanguage-x86_64.exe", "Rel/MyApp-Setup-2.1.0.exe");
    auto r = write({"--setup", setup, "--notes", "<b>New</b> start.\nSecond line."});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, testDir() + "/Rel/MyApp-Setup.xml\n");
    const std::string text = readFile(testDir() + "/Rel/MyApp-Setup.xml");
    // Each line of --notes is written with a CRLF ending and a 6-blank indent, followed by the
    // closing tag at 4 blanks.
    EXPECT_NE(text.find("      <b>New</b> start.\r\n      Second line.\r\n    </notes>\r\n"),
              std::string::npos)
        << text;
    const UpdateIndex index = ReadUpdateIndex(text);
    ASSERT_TRUE(index.Setup);
    EXPECT_EQ(*index.Setup,
              (IndexEntry{"MyApp-Setup-2.1.0.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}));
    EXPECT_FALSE(index.Portable);

    // Once an Output folder exists beside the setup, the index goes there instead. Only the index
    // is found there afterwards, with no temporary file left.
    std::filesystem::create_directories(testDir() + "/Rel/Output");
    r = write({"--setup", setup});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, testDir() + "/Rel/Output/MyApp-Setup.xml\n");
    EXPECT_EQ(filesIn(testDir() + "/Rel/Output"), std::vector<std::string>{"MyApp-Setup.xml"})
        << "no temporary file is left";
}

TEST(QuorvtoolIndexWrite, EntriesAsTheDialogChoosesThem) {
    const std::string setup = placeFile("OneLanguage-x86_64.exe", "P/Tool-Setup.exe");
    const std::string app = placeFile("OneLanguage-x86_64.dll", "P/Tool.exe");
    const std::string bare = placeFile("NoResource-x86_64.exe", "P/Plain.exe");
    // The two files' sizes must differ, or a portable entry built from the wrong file would pass
    // unnoticed.
    ASSERT_NE(sizeOf(setup), sizeOf(app));
    const std::string out = testDir() + "/P/out.xml";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::optional<IndexEntry> setup;
        std::optional<IndexEntry> portable;
    } cases[] = {
        {"portable is the setup",
         {"--setup", setup, "--portable"},
         IndexEntry{"Tool-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)},
         IndexEntry{"latest-Tool-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)}},
        {"portable is the application file",
         {"--setup", setup, "--portable", app},
         IndexEntry{"Tool-Setup.exe", "3.1.4.15", sizeOf(setup), sha256Of(setup)},
         IndexEntry{"latest-Tool.exe", "3.1.4.15", sizeOf(app), sha256Of(app)}},
        {"the version's file is the application file",
         {"--setup", bare, "--version-from", app, "--portable"},
         IndexEntry{"Plain.exe", "3.1.4.15", sizeOf(bare), sha256Of(bare)},
         IndexEntry{"latest-Tool.exe", "3.1.4.15", sizeOf(app), sha256Of(app)}},
        {"only portable, own name",
         {"--setup", app, "--only-portable", "--portable-name", "tool-x64.exe"},
         std::nullopt,
         IndexEntry{"tool-x64.exe", "3.1.4.15", sizeOf(app), sha256Of(app)}},
        {"typed version, untrimmed",
         {"--setup", bare, "--version", "2.0.0.1 "},
         IndexEntry{"Plain.exe", "2.0.0.1 ", sizeOf(bare), sha256Of(bare)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        // Every case writes the same out.xml, each replacing the previous one.
        args.insert(args.end(), {"-o", out});
        const auto r = write(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, out + "\n");
        const std::string text = readFile(out);
        const UpdateIndex index = ReadUpdateIndex(text);
        EXPECT_EQ(index.Setup, c.setup);
        EXPECT_EQ(index.Portable, c.portable);
        // When no setup entry is expected, the file has no <setup element at all, not an empty
        // one.
        EXPECT_EQ(text.find("<setup") == std::string::npos, !c.setup);
    }
}

TEST(QuorvtoolIndexWrite, NotesFromAFileOrAnEarlierIndex) {
    const std::string setup = placeFile("OneLanguage-x86_64.exe", "N/App-Setup.exe");
    // UTF-8 text with mixed CRLF and LF endings.
    writeFile(testDir() + "/N/notes.txt", "<b>Caf\xc3\xa9</b> opens.\r\nSecond.\n");
    auto r =
        write({"--setup", setup, "--notes-file", testDir() + "/N/notes.txt", "-o", testDir() + "/N/a.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        readFile(testDir() + "/N/a.xml").find("      <b>Caf\xe9</b> opens.\r\n      Second.\r\n    </notes>"),
        std::string::npos)
        << "UTF-8 text is written as the index's 8-bit text";

    // Notes taken from an earlier index are joined into one line, separated by a blank, and kept
    // as the index's 8-bit text.
    r = write({"--setup", setup, "--notes-from", testDir() + "/N/a.xml", "-o", testDir() + "/N/b.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(testDir() + "/N/b.xml").find("      <b>Caf\xe9</b> opens. Second.\r\n    </notes>"),
              std::string::npos)
        << "imported as one line";
}

// --name sets the index's own name, adding ".xml" when missing but not doubling it. It uses the
// same folder rules as the default name, with nothing on stderr.
TEST(QuorvtoolIndexWrite, NameGivesTheIndexTheComponentsIndexName) {
    const std::string setup = placeFile("OneLanguage-x86_64.exe", "N/myapp-1.2-setup.sh");
    auto r = write({"--setup", setup, "--name", "MyApp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, testDir() + "/N/MyApp.xml\n");
    EXPECT_EQ(r.err, "") << "a fixed name is what the component asks for";
    ASSERT_TRUE(ReadUpdateIndex(readFile(testDir() + "/N/MyApp.xml")).Setup);

    std::filesystem::create_directories(testDir() + "/N/Output");
    r = write({"--setup", setup, "--name", "MyApp.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, testDir() + "/N/Output/MyApp.xml\n") << "into the Output folder as without --name";

    // With -o the file goes where it says; the name is still the index's (what a
    // signature covers).
    r = write({"--setup", setup, "--name", "MyApp", "-o", testDir() + "/N/x.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, testDir() + "/N/x.xml\n");

    // A name containing a folder, or --name with no value, is a usage error with exit 2.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--setup", setup, "--name", "sub/MyApp"},
                                                                  {"--setup", setup, "--name"}}) {
        r = write(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
    }
}

// A warning is expected when the name, whether default, from --name or from -o, holds a dotted
// version such as "1.2" or "2.0.1". A lone number such as "2" counts as part of the name. The
// warning starts with a fixed prefix and points to --name.
TEST(QuorvtoolIndexWrite, WarnsWhenTheIndexIsNamedAfterOneRelease) {
    const std::string setup = placeFile("OneLanguage-x86_64.exe", "W/myapp-1.2-setup.sh");
    const struct {
        std::vector<std::string> naming;
        bool warns;
    } cases[] = {
        {{}, true}, // named after the setup, version and all
        {{"--name", "myapp-1.1-setup.xml"}, true},
        {{"-o", testDir() + "/W/myapp-2.0.1-setup.xml"}, true},
        {{"--name", "myapp-setup"}, false},
        {{"--name", "MyApp"}, false},
        {{"--name", "myapp-2-setup"}, false}, // a plain number is part of a name
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--setup", setup};
        args.insert(args.end(), c.naming.begin(), c.naming.end());
        const auto r = write(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string naming = c.naming.empty() ? "(default)" : c.naming.back();
        EXPECT_EQ(r.err.starts_with("quorvtool: warning: the index name"), c.warns)
            << naming << ": " << r.err;
        if (c.warns) {
            EXPECT_NE(r.err.find("--name"), std::string::npos) << r.err;
        }
    }
}

// Each failure must leave an existing index untouched. The first two runs have no -o, but their
// default target is the same F/Plain-Setup.xml.
TEST(QuorvtoolIndexWrite, FailuresLeaveTheTargetAlone) {
    const std::string bare = placeFile("NoResource-x86_64.exe", "F/Plain-Setup.exe");
    const std::string target = testDir() + "/F/Plain-Setup.xml";
    writeFile(target, "the published index");

    auto r = write({"--setup", bare});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("has no version information"), std::string::npos) << r.err;

    r = write({"--setup", bare, "--version-from", testDir() + "/F/missing.exe"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.exe' has no version information"), std::string::npos) << r.err;

    r = write({"--setup", testDir() + "/F/gone.exe", "--version", "1.0", "-o", target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Could not retrieve file size (file not found?)."), std::string::npos) << r.err;

    // A double quote inside the version is refused with exit 1, as it would change how the written
    // XML reads.
    r = write({"--setup", bare, "--version", "1\"0", "-o", target});
    EXPECT_EQ(r.exitCode, 1) << "a value that would change how the file reads";

    r = write({"--setup", bare, "--version", "1.0", "-o", testDir() + "/F/no/such/folder/x.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot write file"), std::string::npos) << r.err;

    EXPECT_EQ(readFile(target), "the published index");
    // Besides the untouched target, the folder holds only the setup and target, with no partial or
    // temporary file.
    EXPECT_EQ(filesIn(testDir() + "/F"), (std::vector<std::string>{"Plain-Setup.exe", "Plain-Setup.xml"}));

    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--version", "1.0"}, {"--setup", bare, "--notes", "a", "--notes-file", "b"}, {"--setup"}}) {
        r = write(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
    }
}

} // namespace
