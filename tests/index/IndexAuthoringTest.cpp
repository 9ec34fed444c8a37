/*
 * Tests the helpers that propose an index's file name and folder and that collect a published
 * file's size and SHA-256 digest. Name rules are checked through tables of cases. The file helpers
 * get regular files, a folder, a FIFO, a missing path and an empty path. MakeIndexRecord must
 * throw FileSizeError when a file for an entry it writes can't be read, and needs no file for an
 * entry it leaves out.
 */
#include "IndexAuthoring.h"

#include "Sha256.h"
#include "TestSupport.h"

#include <filesystem>
#include <sys/stat.h>

using namespace orveld;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// The last extension is dropped, then a trailing version with the hyphen before it, or bare
// trailing digits. "MyApp-Setup-2.1.0.exe" gives "MyApp-Setup" and "App2.exe" gives "App", while
// an underscore stays, as in "Tool_".
TEST(IndexAuthoring, ProposedIndexName) {
    const struct {
        const char* file;
        const char* base;
    } cases[] = {
        {"MyApp-Setup-2.1.0.exe", "MyApp-Setup"},
        {"setup.exe", "setup"},
        {"/opt/rel/Tool_1.2.3-4.msi", "Tool_"},
        {"App2.exe", "App"},
        {"noext", "noext"},
        {"1.2.3.exe", ""},
        {"archive.tar.gz", "archive.tar"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexBaseName(c.file), c.base) << c.file;
}

// Only a last part spelled exactly "Output" is cut, along with its slash: "/Output" becomes empty,
// while a bare "Output" has no slash and stays.
TEST(IndexAuthoring, ApplicationFolderBesideOutput) {
    const struct {
        const char* folder;
        const char* result;
    } cases[] = {
        {"/home/me/MyApp/Output", "/home/me/MyApp"},
        {"/home/me/MyApp/output", "/home/me/MyApp/output"},   // case counts
        {"/home/me/MyApp/Output2", "/home/me/MyApp/Output2"}, // not the end
        {"/a/Output/b/Output", "/a/Output/b/Output"},         // the first one does not end it
        {"/Output", ""},
        {"Output", "Output"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderWithoutOutput(c.folder), c.result) << c.folder;
}

// The Output subfolder is chosen only once it exists as a directory. DefaultIndexPath adds
// IndexBaseName and ".xml", so "Setup-1.2.exe" gives "Output/Setup.xml".
TEST(IndexAuthoring, DefaultFolderPrefersOutput) {
    const std::string rel = testDir() + "/Rel";
    writeFile(rel + "/Setup.exe", "x");
    EXPECT_EQ(DefaultFolder(rel + "/Setup.exe"), rel);
    writeFile(rel + "/Output", "a file, not a folder");
    EXPECT_EQ(DefaultFolder(rel + "/Setup.exe"), rel);
    std::filesystem::remove(rel + "/Output");
    std::filesystem::create_directory(rel + "/Output");
    EXPECT_EQ(DefaultFolder(rel + "/Setup.exe"), rel + "/Output");
    EXPECT_EQ(DefaultIndexPath(rel + "/Setup-1.2.exe"), rel + "/Output/Setup.xml");
    EXPECT_EQ(DefaultFolder(""), "");
    EXPECT_EQ(DefaultIndexPath("App-Setup.exe"), "App-Setup.xml")
        << "a bare name stays in the current folder";
}

TEST(IndexAuthoring, FileSizeOfRegularFilesOnly) {
    writeFile(testDir() + "/f.bin", std::string(1234, 'x'));
    EXPECT_EQ(FileSizeOf(testDir() + "/f.bin"), 1234);
    EXPECT_EQ(FileSizeOf(testDir() + "/missing"), std::nullopt);
    // A directory gives no size, just as a missing file does.
    EXPECT_EQ(FileSizeOf(testDir()), std::nullopt);
    EXPECT_EQ(FileSizeOf(""), std::nullopt);
}

TEST(IndexAuthoring, FileFactsFromOneRead) {
    std::string bytes;
    // Fills the file with 200,000 bytes of a repeating pattern. FileFactsOf must agree with a
    // separate Sha256OfFile read, and a FIFO exists without being a regular file.
    for (int i = 0; i < 200'000; ++i)
        bytes += static_cast<char>(i % 253);
    writeFile(testDir() + "/big.bin", bytes);
    const auto facts = FileFactsOf(testDir() + "/big.bin");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->Size, 200'000);
    EXPECT_EQ(facts->Sha256, Sha256Hex(Sha256OfFile(testDir() + "/big.bin")));
    writeFile(testDir() + "/empty.bin", "");
    EXPECT_EQ(FileFactsOf(testDir() + "/empty.bin")->Sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_EQ(::mkfifo((testDir() + "/fifo").c_str(), 0600), 0);
    for (const std::string& path : {testDir() + "/missing", testDir(), testDir() + "/fifo", std::string()})
        EXPECT_FALSE(FileFactsOf(path)) << path;
}

TEST(IndexAuthoring, RecordNeedsEverySizeItPublishes) {
    writeFile(testDir() + "/s.exe", "12345");
    IndexSources sources;
    sources.Version = "1.0";
    sources.SetupName = "s.exe";
    sources.SetupPath = testDir() + "/s.exe";
    sources.WritePortable = true;
    sources.PortableName = "latest-p.exe";
    sources.PortablePath = testDir() + "/p.exe";
    // The setup file exists but the portable one doesn't yet, so FileSizeError is thrown; once
    // both exist, each entry gets its own size and digest.
    EXPECT_THROW(MakeIndexRecord(sources), FileSizeError);
    writeFile(testDir() + "/p.exe", "123");
    const IndexFileRecord record = MakeIndexRecord(sources);
    EXPECT_EQ(record.SetupSize, 5);
    EXPECT_EQ(record.PortableSize, 3);
    EXPECT_EQ(record.SetupSha256, "5994471abb01112afcc18159f6cc74b4f511b99806da59b3caf5a9c173cacfc5");
    EXPECT_EQ(record.PortableSha256, "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3");
    // With the setup entry switched off, an empty SetupPath no longer matters.
    sources.WriteSetup = false;
    sources.SetupPath.clear();
    EXPECT_EQ(MakeIndexRecord(sources).PortableSize, 3) << "no setup entry, no setup size needed";
}

} // namespace
