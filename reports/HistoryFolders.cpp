/*
 * Works out where this computer's history file lives and moves an old all-users file into the
 * user's folder. ReportEnvironment::current gathers the executable path from /proc/self/exe,
 * whether its folder is on a network file system, and the host name. HistoryFileName turns those
 * facts into a path, under the XDG folder that GetSpecialFolderPath resolves or beside the program
 * in LOG. GetDefaultReportFolder and MigrateHistoryFile ask for the per-user name with
 * createFolder set, so calling either creates that folder. MigrateHistoryFile moves the file with
 * moveFile, which never overwrites an existing target.
 */
#include "HistoryFolders.h"

#include "FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orveld::reports {

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a name without any slash gives "".
std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// HOME wins when set and non-empty; otherwise the passwd entry of the real user; "" when neither
// is known.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// stat follows links, so a link to a regular file counts; a directory never does.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A move that never replaces an existing file: a rename within one file system,
// across file systems a copy and then the old one goes, as a move across drives does.
bool moveFile(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link() refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        ::unlink(from.c_str());
        return true;
    }
    // EEXIST from RENAME_NOREPLACE ends here as a refusal; only a cross-device error goes on to
    // copy.
    if (errno != EXDEV)
        return false;
    std::error_code ec;
    // copy_options::none makes copy_file fail when `to` already exists, keeping the no-replace
    // rule across file systems.
    if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec)
        return false;
    // If the source cannot go, the copy is removed again so the file is not left in both places.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

} // namespace

ReportEnvironment ReportEnvironment::current() {
    ReportEnvironment env;
    std::error_code ec;
    // On failure ec is set and the path stays empty, so the network flag stays false.
    env.ProgramPath = fs::read_symlink("/proc/self/exe", ec).string();
    if (!env.ProgramPath.empty())
        env.ProgramOnNetworkShare = isOnNetworkFileSystem(parentFolder(env.ProgramPath));
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) == 0 && name[0]) {
        // gethostname need not terminate a truncated name; the last byte bounds it. An empty name
        // leaves ComputerName nullopt.
        name[HOST_NAME_MAX] = '\0';
        env.ComputerName = std::string(name);
    }
    return env;
}

std::string GetSpecialFolderPath(int csidl) {
    if (csidl == CSIDL_APPDATA) {
        // Only an absolute XDG_DATA_HOME counts; otherwise "<home>/.local/share".
        if (const char* d = std::getenv("XDG_DATA_HOME"); d && d[0] == '/')
            return d;
        const std::string home = homeFolder();
        return home.empty() ? std::string() : home + "/.local/share";
    }
    if (csidl == CSIDL_COMMON_APPDATA) {
        std::string dirs;
        if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d)
            dirs = d;
        else
            dirs = "/usr/local/share:/usr/share";
        // Returns the first absolute entry of the colon list, skipping empty and relative ones:
        // "data::/opt/share" gives "/opt/share".
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const auto colon = dirs.find(':', start);
            std::string first =
                dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!first.empty() && first[0] == '/')
                return first;
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        return {};
    }
    return {};
}

std::string HistoryFileName(const ReportEnvironment& env, int csidl, bool createFolder) {
    std::string result = env.ProgramPath;
    {
        const auto slash = result.rfind('/');
        const auto dot = result.rfind('.');
        // The extension goes only when the last dot follows the last slash: "/opt/app.d/prog"
        // becomes "/opt/app.d/prog.ini", "/opt/prog.bin" becomes "/opt/prog.ini".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            result.resize(dot);
        result += ".ini";
    }
    // Without a computer name no folder is created, even with createFolder set.
    if (!env.ComputerName)
        return result;

    std::string folder;
    if (!env.ProgramOnNetworkShare) {
        std::string base = GetSpecialFolderPath(csidl);
        // An unresolved folder leaves base "/", so the folder becomes "/Qiv".
        if (base.empty() || base.back() != '/')
            base += '/';
        folder = base + "Qiv";
        if (createFolder) {
            std::error_code ec;
            // Creation errors are ignored.
            fs::create_directories(folder, ec);
        }
    } else {
        std::string programFolder = parentFolder(env.ProgramPath);
        if (programFolder.empty() || programFolder.back() != '/')
            programFolder += '/';
        folder = programFolder + "LOG";
    }
    return folder + "/pc-" + *env.ComputerName + ".qiv";
}

std::string GetDefaultReportFolder(const ReportEnvironment& env) {
    // Creates the per-user folder as a side effect.
    return parentFolder(HistoryFileName(env, CSIDL_APPDATA, true));
}

bool MigrateHistoryFile(const ReportEnvironment& env) {
    // On a network share both names are the same LOG file, whatever the folder identifier.
    if (env.ProgramOnNetworkShare)
        return false;
    const std::string oldName = HistoryFileName(env, CSIDL_COMMON_APPDATA, false);
    const std::string newName = HistoryFileName(env, CSIDL_APPDATA, true);
    if (oldName == newName || !fileExists(oldName) || fileExists(newName) || !moveFile(oldName, newName))
        return false;
    // Only an emptied folder goes; anything else in it keeps it.
    ::rmdir(parentFolder(oldName).c_str());
    return true;
}

} // namespace orveld::reports
