#include "ReportSettings.h"

#include "Ansi.h"
#include "CoreLog.h"
#include "UserRegistry.h"

#include <cstdlib>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld::reports {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of an existing history file ("*.qiv", any case), "" for anything else.
std::string historyFileFolder(const std::string& path) {
    struct stat st {};
    if (path.size() < 5 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::strcasecmp(path.c_str() + path.size() - 4, ".qiv") != 0)
        return {};
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        char* cwd = ::getcwd(nullptr, 0);
        std::string here = cwd ? cwd : ".";
        std::free(cwd);
        return here;
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The store keeps 8-bit text in Windows-1252 like every other value of the system;
// the folder itself is a file-system path in UTF-8. nullopt when that text cannot
// hold the path.
std::optional<std::string> ansiPath(const std::string& path) {
    std::string ansi = utf8ToAnsi(path);
    if (ansiToUtf8(ansi) != path)
        return std::nullopt;
    return ansi;
}

std::string storedFolder(UserRegistry& registry) {
    if (!registry.keyExists(QivKey))
        return {};
    std::optional<std::string> dir;
    if (auto v = registry.readValue(QivKey, ReportDirValue);
        v && (v->type == REG_SZ || v->type == REG_EXPAND_SZ))
        dir = v->data;
    if (auto v = registry.readValue(QivKey, ReportDirPathValue);
        v && v->type == REG_BINARY && !v->data.empty()) {
        // A program that knows only ReportDir may have chosen another folder since;
        // where ReportDir could have held this path, it tells.
        const std::optional<std::string> ansi = ansiPath(v->data);
        if (!dir || !ansi || *ansi == *dir)
            return v->data;
    }
    return dir ? ansiToUtf8(*dir) : std::string();
}

} // namespace

std::string LoadSettings(UserRegistry* registry, const std::string& firstParam,
                         const ReportEnvironment& env) {
    std::string folder;
    if (registry) {
        try {
            folder = storedFolder(*registry);
        } catch (const RegistryError& e) {
            // An unreadable store is a store without the value.
            CoreLogWarning("orveld.reports", std::string("Cannot read the report folder: ") + e.what());
        }
    }
    if (isDirectory(firstParam))
        folder = firstParam;
    else if (const std::string of = historyFileFolder(firstParam); !of.empty())
        folder = of; // a history file (from a file manager) opens its folder, as if chosen
    if (folder.empty())
        folder = GetDefaultReportFolder(env);
    return folder;
}

void SaveSettings(UserRegistry& registry, const std::string& reportFolder, const std::string& firstParam) {
    registry.createKey(QivKey);
    if (reportFolder == firstParam)
        return;
    UserRegistry::WriteTransaction transaction(registry);
    registry.writeBinary(QivKey, ReportDirPathValue, reportFolder);
    if (const std::optional<std::string> ansi = ansiPath(reportFolder))
        registry.writeString(QivKey, ReportDirValue, *ansi);
    transaction.commit();
}

} // namespace orveld::reports
