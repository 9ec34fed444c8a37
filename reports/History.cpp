#include "History.h"

#include "HistoryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace orveld::reports {

std::string ReportFolder;

namespace {

bool endsWithQiv(const char* name) {
    const std::string_view n(name);
    return n.size() >= 4 && equalsIgnoringAsciiCase(n.substr(n.size() - 4), ".qiv");
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::vector<std::string> THistory::historyFiles(const std::string& folder, std::string* whyNot) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        // A missing folder simply holds no history; any other refusal is worth a word.
        if (whyNot && errno != ENOENT)
            *whyNot = std::strerror(errno);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (!endsWithQiv(e->d_name))
            continue;
        if (e->d_type == DT_DIR)
            continue;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::stat(joinPath(folder, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // Sorted, so both passes and every run see the files in the same order.
    std::sort(names.begin(), names.end());
    return names;
}

void THistory::LoadHistory() {
    Series1.SetTotalFreed(0);
    FileCount = 0;
    FileIndex = 0;
    LastFileIndex = 0;
    m_failures.clear();

    std::string whyNot;
    const std::vector<std::string> counted = historyFiles(ReportFolder, &whyNot);
    if (!whyNot.empty())
        m_failures.push_back({ReportFolder, whyNot});
    for (const auto& name : counted)
        if (ProfileFile::fileSectionHasKeys(joinPath(ReportFolder, name), HistorySection))
            ++FileCount;
    LastFileIndex = FileCount - 1;
    FileCount = 0;

    for (const auto& name : historyFiles(ReportFolder)) {
        readFile(joinPath(ReportFolder, name));
        ++FileIndex;
    }
    if (OnLoadDone)
        OnLoadDone();
}

void THistory::ReloadHistory() {
    Series1.Clear();
    LoadHistory();
}

void THistory::readFile(const std::string& path) {
    std::string whyNot;
    const ProfileFile profile = ProfileFile::load(path, &whyNot);
    if (!whyNot.empty()) {
        m_failures.push_back({path, whyNot});
        return;
    }
    if (!hasHistory(profile))
        return;
    HistoryFileData data;
    try {
        data = readHistory(profile);
    } catch (const HistoryConversionError& e) {
        m_failures.push_back({path, e.what()});
        return;
    }
    const std::int32_t lastEntry = data.Count - 1;
    for (const auto& entry : data.entries) {
        Series1.AddPoint(entry.Bytes, entry.Date);
        if (OnLoadProgress)
            OnLoadProgress(*this, path, FileIndex, LastFileIndex, entry.Index, lastEntry);
    }
    ++FileCount;
}

} // namespace orveld::reports
