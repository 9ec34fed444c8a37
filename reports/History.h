#pragma once

// The history of the report folder: the two-pass scan of its "*.qiv" files into
// the day series, with progress.
//
// Pass one counts the files that hold history; pass two reads them in name order,
// adding every entry to the series and reporting each entry through
// OnLoadProgress. Both passes read and parse the files on every core, and take
// the results in name order on the calling thread: the series, the total, the
// progress and the failures are exactly those of a one-thread scan, and every
// callback runs on the calling thread. A file whose values do not convert, or that cannot be read at
// all, is left out whole and listed in LoadFailures(), as is a report folder that
// cannot be read; the scan goes on with the next file, so the total always matches
// the bars.

#include "HistorySeries.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orveld::reports {

// The folder whose history files are shown; resolved by the report window before
// the history is created, never empty after that.
extern std::string ReportFolder;

class THistory;

using TLoadProgressEvent =
    std::function<void(THistory& Sender, const std::string& FileName, std::int32_t FileIndex,
                       std::int32_t LastFileIndex, std::int32_t EntryIndex, std::int32_t LastEntryIndex)>;

struct LoadFailure {
    std::string FileName; // full path of the file (or of the report folder)
    std::string Message;  // why it could not be read
};

class THistory {
public:
    THistorySeries Series1;
    std::int32_t FileCount = 0;
    std::int32_t FileIndex = 0;
    std::int32_t LastFileIndex = 0;
    TLoadProgressEvent OnLoadProgress;
    // Runs at the end of every scan (title, page, status bar).
    std::function<void()> OnLoadDone;
    // Threads that read the files; 0: one per core.
    unsigned ScanThreads = 0;

    // Resets the total and the counts and scans ReportFolder.
    void LoadHistory();
    // Clears the series, then LoadHistory.
    void ReloadHistory();

    const std::vector<LoadFailure>& LoadFailures() const { return m_failures; }

    // The "*.qiv" entries of a folder that are not directories, in name order.
    // `whyNot` (when given) says why a folder that exists could not be listed.
    static std::vector<std::string> historyFiles(const std::string& folder, std::string* whyNot = nullptr);

private:
    struct ReadFile;
    // Reads into `out`, reusing the capacity of its entry list.
    static void readFile(const std::string& path, ReadFile& out);
    void mergeFile(const std::string& path, const ReadFile& file);
    std::vector<LoadFailure> m_failures;
};

} // namespace orveld::reports
