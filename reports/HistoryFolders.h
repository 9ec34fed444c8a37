#pragma once

// Where history files live: the name of this computer's file, the per-user and
// all-users application-data folders, the default report folder and the one-time
// move of an old all-users history file into the user's folder.
//
// Paths are the file system's own bytes, with '/' separators.

#include <optional>
#include <string>

namespace orveld::reports {

// Identifiers of the system folders, numbered as the Windows shell numbers them.
inline constexpr int CSIDL_APPDATA = 0x001a;        // per user: $XDG_DATA_HOME
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023; // all users: first of $XDG_DATA_DIRS

// The facts about the running program that the folder rules depend on; tests
// build their own.
struct ReportEnvironment {
    std::string ProgramPath;                 // full path of the executable
    bool ProgramOnNetworkShare = false;      // the executable lies on a network file system
    std::optional<std::string> ComputerName; // nullopt when it cannot be read

    static ReportEnvironment current();
};

// The folder for the identifier, or "" when it cannot be found.
std::string GetSpecialFolderPath(int csidl);

// This computer's history file "<folder>/pc-<name>.qiv", in "<system folder>/Qiv"
// (created with its parents when createFolder is set) or, for a program run from
// a network share, in "<program folder>/LOG" (never created). Without a computer
// name: the program path with the extension ".ini".
std::string HistoryFileName(const ReportEnvironment& env, int csidl, bool createFolder);

// The folder part of HistoryFileName(CSIDL_APPDATA, true).
std::string GetDefaultReportFolder(const ReportEnvironment& env);

// Moves the all-users history file into the user's folder once; true when moved.
// Every failure is silent.
bool MigrateHistoryFile(const ReportEnvironment& env);

} // namespace orveld::reports
