#pragma once

// The progress of one download as quorvtool shows it on stderr. On a terminal:
// one line redrawn in place, a bar with the size, the rate and the time left,
//   [##########----------]  48%  1.2 MB of 2.5 MB  310 KB/s  0:04 left
// Elsewhere (a pipe, a log file): a plain line every 10 percent,
//   downloading: 40%
// Plain C++; the clock is injectable for tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace quorvtool {

class DownloadProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // terminal: redraw one line; the caller asks isatty() of the stream's descriptor.
    DownloadProgress(std::ostream& out, bool terminal, Clock clock = std::chrono::steady_clock::now);
    ~DownloadProgress(); // ends a drawn line

    // received bytes of total (total 0 or less: not announced).
    void update(std::int64_t received, std::int64_t total);
    // The download ended: the last state stays on its own line.
    void finish();

    // "1.2 MB", "310 KB", "17 bytes".
    static std::string sizeText(double bytes);
    // The terminal line for a state, without the carriage return.
    static std::string barLine(std::int64_t received, std::int64_t total, double seconds, int width = 20);

private:
    std::ostream& m_out;
    bool m_terminal;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_started = false;
    bool m_drawn = false;
    std::size_t m_lastWidth = 0;
    int m_shownTenth = 0; // plain lines from 10% on
    std::int64_t m_received = 0;
    std::int64_t m_total = 0;

    void draw();
};

} // namespace quorvtool
