/*
 * Builds a throwaway folder of generated history files for benchmarks. historyFile renders one
 * file's text. Site writes `files` of them under $TMPDIR, or /tmp, drawing from one fixed-seed
 * generator, so each run yields the same bytes. textBytes lets a bench relate its timings to the
 * text size.
 */
#pragma once

// A report folder as a large site has it: `files` history files of `entries`
// days each, written as the cleanup product writes them. Removed on destruction.

#include "HistoryFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace benchsite {

inline std::string historyFile(std::mt19937& rng, int entries) {
    std::uniform_real_distribution<double> megabytes(0.001, 4000.0);
    std::string text = "[History]\r\n";
    for (int i = 0; i < entries; ++i) {
        char amount[64];
        // %.15g keeps up to 15 significant digits, and the loop below swaps the dot for '#':
        // 1234.5 is written as 1234#5.
        std::snprintf(amount, sizeof amount, "%.15g", megabytes(rng));
        for (char* c = amount; *c; ++c)
            if (*c == '.')
                *c = '#';
        text += orveld::reports::entryKey(i, "MB") + "=" + amount + "\r\n";
        text += orveld::reports::entryKey(i, "DT") + "=" + std::to_string(45600 + i) + "\r\n";
    }
    // Count follows every entry pair; with zero entries the text is just the header and Count=0.
    return text + "Count=" + std::to_string(entries) + "\r\n";
}

struct Site {
    std::string folder;
    std::int64_t textBytes = 0;

    Site(const std::string& name, int files, int entries) {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
        // Clearing first keeps leftovers from an earlier, larger run out of the folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // One generator serves all files, so each file differs while the whole set repeats run to
        // run.
        std::mt19937 rng(42);
        for (int f = 0; f < files; ++f) {
            const std::string text = historyFile(rng, entries);
            // Binary mode keeps the \r\n as built, and the temporary stream closes at the end of
            // the statement.
            std::ofstream(folder + "/pc-WS" + std::to_string(f) + ".qiv", std::ios::binary) << text;
            textBytes += static_cast<std::int64_t>(text.size());
        }
    }
    ~Site() { std::filesystem::remove_all(folder); }
    // Copying is deleted because the first copy destroyed would remove the folder that the other
    // still names.
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
};

} // namespace benchsite
