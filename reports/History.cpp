#include "History.h"

#include "HistoryFile.h"
#include "OrderedParallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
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

// One file as the loading pass reads it, before anything of it is merged.
struct THistory::ReadFile {
    std::string whyNot;   // the file could not be read, or a value does not convert
    bool counted = false; // it has a History section with keys: the count of files holds it
    bool history = false; // and its values convert: its entries are merged
    HistoryFileData data;
};

void THistory::readFile(const std::string& path, ReadFile& out) {
    // The text and its keys stay with the thread for the next file.
    thread_local std::string text;
    thread_local std::vector<ProfileFile::Entry> keys;
    if (!ProfileFile::loadText(path, text, &out.whyNot) ||
        !ProfileFile::sectionEntries(text, HistorySection, keys) || keys.empty())
        return;
    out.counted = true;
    try {
        readHistory(keys, out.data);
        out.history = true;
    } catch (const HistoryConversionError& e) {
        out.whyNot = e.what();
    }
}

namespace {

// Results that may wait for the merge, per worker: enough to keep every core busy.
constexpr std::size_t FilesAheadPerThread = 32;

// Entry lists go from the readers to the merge and back. A list freed by the merge
// after every file would go back to the heap of the reader that made it, which then
// shrinks and grows again for the next file: page faults that more cores do not
// make faster. Reused, there are only as many lists as files on their way.
class EntryLists {
public:
    std::vector<HistoryEntry> take() {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        std::vector<HistoryEntry> list = std::move(m_free.back());
        m_free.pop_back();
        return list;
    }
    void give(std::vector<HistoryEntry>&& list) {
        list.clear();
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(list));
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<HistoryEntry>> m_free;
};

} // namespace

void THistory::LoadHistory() {
    Series1.SetTotalFreed(0);
    FileCount = 0;
    FileIndex = 0;
    LastFileIndex = 0;
    m_failures.clear();
    // Reading and parsing run on every core; counting and merging take the files in
    // name order on this thread, so sums, order and progress are those of one thread.
    const unsigned threads = ScanThreads > 0 ? ScanThreads : coreCount();
    const std::size_t window = FilesAheadPerThread * threads;

    std::string whyNot;
    const std::vector<std::string> names = historyFiles(ReportFolder, &whyNot);
    if (!whyNot.empty())
        m_failures.push_back({ReportFolder, whyNot});
    // Progress names the last file from the first entry on, so a listener costs a
    // counting pass first; without one, the count comes with the only pass.
    const bool announce = static_cast<bool>(OnLoadProgress);
    std::int32_t counted = 0;
    if (announce) {
        forEachInOrder<bool>(
            names.size(), threads, window,
            [&](std::size_t i) {
                return ProfileFile::fileSectionHasKeys(joinPath(ReportFolder, names[i]), HistorySection);
            },
            [&](std::size_t, bool hasKeys) { counted += hasKeys ? 1 : 0; });
        LastFileIndex = counted - 1;
    }
    EntryLists lists;
    forEachInOrder<ReadFile>(
        names.size(), threads, window,
        [&](std::size_t i) {
            ReadFile file;
            file.data.entries = lists.take();
            readFile(joinPath(ReportFolder, names[i]), file);
            return file;
        },
        [&](std::size_t i, ReadFile file) {
            if (!announce)
                counted += file.counted ? 1 : 0;
            mergeFile(joinPath(ReportFolder, names[i]), file);
            ++FileIndex;
            lists.give(std::move(file.data.entries));
        });
    LastFileIndex = counted - 1;
    if (OnLoadDone)
        OnLoadDone();
}

void THistory::ReloadHistory() {
    Series1.Clear();
    LoadHistory();
}

void THistory::mergeFile(const std::string& path, const ReadFile& file) {
    if (!file.whyNot.empty()) {
        m_failures.push_back({path, file.whyNot});
        return;
    }
    if (!file.history)
        return;
    const std::int32_t lastEntry = file.data.Count - 1;
    for (const auto& entry : file.data.entries) {
        Series1.AddPoint(entry.Bytes, entry.Date);
        if (OnLoadProgress)
            OnLoadProgress(*this, path, FileIndex, LastFileIndex, entry.Index, lastEntry);
    }
    ++FileCount;
}

} // namespace orveld::reports
