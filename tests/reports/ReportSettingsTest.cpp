/*
 * Checks where the report viewer keeps its history files and which report folder it opens. The
 * history file name comes from the computer name and a data folder, and the default folder is
 * created on demand. A shared history file is moved into the user's folder once. LoadSettings
 * chooses between a folder given on the command line, the stored folder and the default.
 * SaveSettings stores a folder unless it equals the command-line argument. The store keeps a
 * Windows-1252 value and a second value for paths that encoding cannot hold.
 */
#include "ReportSettings.h"

#include "FileSystem.h"
#include "UserRegistry.h"

#include "TestSupport.h"

#include <filesystem>

using namespace orveld::reports;
using testsupport::testDir;
using testsupport::writeFile;

namespace {

// A fixed program path and computer name make every expected path below predictable. The user and
// shared data folders lie under testDir, as the expectations show.
ReportEnvironment localEnv() {
    ReportEnvironment env;
    env.ProgramPath = testDir() + "/bin/qivlog";
    env.ComputerName = "OFFICE7";
    return env;
}

TEST(HistoryFolders, FileNames) {
    ReportEnvironment env = localEnv();
    const std::string user = testDir() + "/data/Qiv";
    // The history file is pc-<computer name>.qiv in the user data folder. Computing the name
    // creates no folder.
    EXPECT_EQ(HistoryFileName(env, CSIDL_APPDATA, false), user + "/pc-OFFICE7.qiv");
    EXPECT_FALSE(std::filesystem::exists(user));
    // GetDefaultReportFolder does create the folder it returns.
    EXPECT_EQ(GetDefaultReportFolder(env), user);
    EXPECT_TRUE(std::filesystem::is_directory(user));
    EXPECT_EQ(HistoryFileName(env, CSIDL_COMMON_APPDATA, false),
              testDir() + "/shared-data/Qiv/pc-OFFICE7.qiv");

    // Started from a network share: the LOG folder beside the program, never created.
    env.ProgramOnNetworkShare = true;
    EXPECT_EQ(GetDefaultReportFolder(env), testDir() + "/bin/LOG");
    EXPECT_FALSE(std::filesystem::exists(testDir() + "/bin/LOG"));
    // A program on a network share migrates nothing.
    EXPECT_FALSE(MigrateHistoryFile(env));

    // Without a computer name: the program path with ".ini".
    env.ComputerName.reset();
    // The last argument set to true and no computer name give the program path with ".ini"
    // appended.
    EXPECT_EQ(HistoryFileName(env, CSIDL_APPDATA, true), testDir() + "/bin/qivlog.ini");
    env.ProgramPath = testDir() + "/bin/qiv.log.exe";
    // With no computer name, the default folder is the program's folder, even when the program
    // name holds several dots.
    EXPECT_EQ(GetDefaultReportFolder(env), testDir() + "/bin");
}

TEST(HistoryFolders, ProgramFolderIsNotANetworkShareHere) {
    // The test folder is local, and current() always fills the program path.
    EXPECT_FALSE(orveld::isOnNetworkFileSystem(testDir()));
    EXPECT_FALSE(ReportEnvironment::current().ProgramPath.empty());
}

TEST(HistoryFolders, MigrationMovesTheAllUsersFileOnce) {
    const ReportEnvironment env = localEnv();
    const std::string oldFile = testDir() + "/shared-data/Qiv/pc-OFFICE7.qiv";
    const std::string newFile = testDir() + "/data/Qiv/pc-OFFICE7.qiv";
    // With no shared file there is nothing to move, so the result is false.
    EXPECT_FALSE(MigrateHistoryFile(env)); // nothing to move

    writeFile(oldFile, "[History]\nCount=0\n");
    // True after a move, and the content arrives unchanged.
    EXPECT_TRUE(MigrateHistoryFile(env));
    EXPECT_EQ(testsupport::readFile(newFile), "[History]\nCount=0\n");
    EXPECT_FALSE(std::filesystem::exists(testDir() + "/shared-data/Qiv")); // emptied folder removed
    // Once moved, a second call finds nothing and returns false.
    EXPECT_FALSE(MigrateHistoryFile(env));

    // A user file already there is never replaced; the old one stays.
    writeFile(oldFile, "old");
    writeFile(testDir() + "/shared-data/Qiv/other.txt", "keeps the folder");
    // False, because the user file exists. Neither file changes, and the extra file keeps the
    // shared folder in place.
    EXPECT_FALSE(MigrateHistoryFile(env));
    EXPECT_EQ(testsupport::readFile(oldFile), "old");
    EXPECT_EQ(testsupport::readFile(newFile), "[History]\nCount=0\n");
}

TEST(ReportSettings, ResolutionOrder) {
    // The registry object works on a store under the test folder.
    orveld::UserRegistry reg(testsupport::registryPath());
    const ReportEnvironment env = localEnv();
    const std::string stored = testDir() + "/stored";
    const std::string given = testDir() + "/given";
    std::filesystem::create_directories(given);

    EXPECT_EQ(LoadSettings(&reg, "", env), testDir() + "/data/Qiv"); // nothing stored
    EXPECT_FALSE(reg.keyExists(QivKey));                             // reading creates nothing

    reg.writeString(QivKey, ReportDirValue, stored);
    // The stored folder is returned without checking that it exists.
    EXPECT_EQ(LoadSettings(&reg, "", env), stored); // stored folder, even if missing
    // An existing folder given as the argument wins over the stored one.
    EXPECT_EQ(LoadSettings(&reg, given, env), given);
    // A given folder that does not exist falls back to the stored one, not to the default.
    EXPECT_EQ(LoadSettings(&reg, testDir() + "/not-there", env), stored);
    // Without a registry only the default remains.
    EXPECT_EQ(LoadSettings(nullptr, "", env), testDir() + "/data/Qiv");

    reg.writeDword(QivKey, ReportDirValue, 5); // a value of the wrong type counts as none
    EXPECT_EQ(LoadSettings(&reg, "", env), testDir() + "/data/Qiv");
}

TEST(ReportSettings, AHistoryFileGivenOpensItsFolderAsIfChosen) {
    orveld::UserRegistry reg(testsupport::registryPath());
    const ReportEnvironment env = localEnv();
    const std::string stored = testDir() + "/stored";
    reg.writeString(QivKey, ReportDirValue, stored);
    const std::string folder = testDir() + "/from-files";
    testsupport::writeFile(folder + "/pc-OFFICE7.qiv", "[History]\nCount=0\n");
    testsupport::writeFile(folder + "/PC-HALL.QIV", "[History]\nCount=0\n");
    testsupport::writeFile(folder + "/notes.txt", "not a history");

    // A path to a .qiv file opens the file's folder. The extension matches in any case, as
    // PC-HALL.QIV shows.
    EXPECT_EQ(LoadSettings(&reg, folder + "/pc-OFFICE7.qiv", env), folder);
    EXPECT_EQ(LoadSettings(&reg, folder + "/PC-HALL.QIV", env), folder);
    EXPECT_EQ(LoadSettings(&reg, folder + "/notes.txt", env), stored) << "any other file is ignored";
    // A .qiv file that does not exist is ignored like any other argument.
    EXPECT_EQ(LoadSettings(&reg, folder + "/gone.qiv", env), stored);
    const std::string here = std::filesystem::current_path().string();
    // A relative file name is resolved against the current directory. equivalent() compares the
    // folders regardless of spelling, and the old directory is restored right after.
    std::filesystem::current_path(folder);
    EXPECT_TRUE(std::filesystem::equivalent(LoadSettings(&reg, "pc-OFFICE7.qiv", env), folder));
    std::filesystem::current_path(here);

    // The folder is not the argument, so it is remembered, as a folder the user chose.
    SaveSettings(reg, folder, folder + "/pc-OFFICE7.qiv");
    // A later load without an argument returns the remembered folder.
    EXPECT_EQ(LoadSettings(&reg, "", env), folder);
}

TEST(ReportSettings, SaveKeepsACommandLineFolderOut) {
    orveld::UserRegistry reg(testsupport::registryPath());
    reg.writeString(QivKey, ReportDirValue, "/earlier");
    // A folder equal to the command-line argument is not written, so the earlier value stays.
    SaveSettings(reg, "/given", "/given");
    EXPECT_EQ(reg.readString(QivKey, ReportDirValue), "/earlier");
    SaveSettings(reg, "/chosen/caf\xC3\xA9", "/given");
    EXPECT_EQ(reg.readString(QivKey, ReportDirValue), "/chosen/caf\xE9"); // Windows-1252 in the store
    // LoadSettings gives the folder back in UTF-8.
    EXPECT_EQ(LoadSettings(&reg, "", localEnv()), "/chosen/caf\xC3\xA9");
    SaveSettings(reg, "/given", "/GIVEN"); // compared exactly
    // "/GIVEN" differs from "/given", so the folder is stored.
    EXPECT_EQ(reg.readString(QivKey, ReportDirValue), "/given");
}

TEST(ReportSettings, RemembersFoldersWindows1252CannotHold) {
    orveld::UserRegistry reg(testsupport::registryPath());
    const ReportEnvironment env = localEnv();
    struct Case {
        const char* name;
        std::string folder;
        std::string reportDir; // what programs that read only ReportDir see afterwards
    };
    const std::string chosen = testDir() + "/chosen/caf\xC3\xA9";
    // ReportDir keeps the last folder Windows-1252 can hold. Folders it cannot hold are still
    // returned by LoadSettings, through the second value.
    const Case cases[] = {
        {"Windows-1252", chosen, testDir() + "/chosen/caf\xE9"},
        {"Cyrillic", testDir() + "/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B",
         testDir() + "/chosen/caf\xE9"},
        {"not UTF-8", testDir() + "/r\xFF\xFE\xE9", testDir() + "/chosen/caf\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.folder);
        // An empty argument never equals the folder, so each folder is remembered.
        SaveSettings(reg, c.folder, "");
        EXPECT_EQ(LoadSettings(&reg, "", env), c.folder);
        EXPECT_EQ(reg.readString(QivKey, ReportDirValue), c.reportDir);
    }

    // A program that knows only ReportDir chose another folder since: that one is
    // shown where ReportDir could have held the remembered path.
    SaveSettings(reg, chosen, "");
    // Writing ReportDir alone makes it disagree with the second value, as a program that knows
    // only ReportDir would.
    reg.writeString(QivKey, ReportDirValue, "/older/choice");
    EXPECT_EQ(LoadSettings(&reg, "", env), "/older/choice");
    // A store written before the second value existed.
    reg.deleteValue(QivKey, ReportDirPathValue);
    EXPECT_EQ(LoadSettings(&reg, "", env), "/older/choice");
}

} // namespace
