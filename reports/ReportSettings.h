#pragma once

// Where the report folder comes from and how it is remembered: the store value
// HKEY_CURRENT_USER "Software\ORVELD\Qiv" ReportDir, the first command-line
// argument, the default folder.

#include "HistoryFolders.h"

#include <string>

namespace orveld {
class UserRegistry;
}

namespace orveld::reports {

inline constexpr const char* QivKey = "Software\\ORVELD\\Qiv";
inline constexpr const char* ReportDirValue = "ReportDir";
// The same folder as the file system's own bytes (REG_BINARY), for folders whose
// names Windows-1252 cannot hold; read before ReportDir.
inline constexpr const char* ReportDirPathValue = "ReportDirPath";

// The store value when there is one, replaced by `firstParam` when that names an
// existing directory or history file (its folder), the default report folder
// when still empty. A store that
// cannot be read counts as one without the value.
std::string LoadSettings(UserRegistry* registry, const std::string& firstParam, const ReportEnvironment& env);

// Writes the folder unless it is the folder the command line gave (exact
// comparison): its bytes as ReportDirPath, and as ReportDir too when Windows-1252
// can hold it (else ReportDir keeps the last folder it could). Throws
// RegistryError when the store cannot be written.
void SaveSettings(UserRegistry& registry, const std::string& reportFolder, const std::string& firstParam);

} // namespace orveld::reports
