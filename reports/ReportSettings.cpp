#include "ReportSettings.h"

#include "Ansi.h"
#include "UserRegistry.h"

#include <sys/stat.h>

namespace orveld::reports {

namespace {
bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

// The store keeps 8-bit text in Windows-1252 like every other value of the system;
// the folder itself is a file-system path in UTF-8.
std::string LoadSettings(UserRegistry* registry, const std::string& firstParam,
                         const ReportEnvironment& env) {
    std::string folder;
    if (registry) {
        try {
            if (registry->keyExists(QivKey)) {
                if (auto v = registry->readValue(QivKey, ReportDirValue);
                    v && (v->type == REG_SZ || v->type == REG_EXPAND_SZ))
                    folder = ansiToUtf8(v->data);
            }
        } catch (const RegistryError&) {
            // An unreadable store is a store without the value.
        }
    }
    if (isDirectory(firstParam))
        folder = firstParam;
    if (folder.empty())
        folder = GetDefaultReportFolder(env);
    return folder;
}

void SaveSettings(UserRegistry& registry, const std::string& reportFolder, const std::string& firstParam) {
    registry.createKey(QivKey);
    if (reportFolder == firstParam)
        return;
    // A path that Windows-1252 cannot hold would come back as another folder.
    const std::string ansi = utf8ToAnsi(reportFolder);
    if (ansiToUtf8(ansi) != reportFolder)
        return;
    registry.writeString(QivKey, ReportDirValue, ansi);
}

} // namespace orveld::reports
