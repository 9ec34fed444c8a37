/*
 * Shows a download's progress on a stream. On a terminal, update() records the byte counts and
 * redraws one line in place with '\r', at most every RedrawInterval, through draw(), which builds
 * the text with barLine. Off a terminal it writes a line at each new tenth of the total. finish(),
 * run by the destructor too, draws the last state and ends the line. Time comes from the clock
 * passed in.
 */
#include "DownloadProgress.h"

#include <cmath>
#include <cstdio>

namespace quorvtool {

namespace {

// Redrawing more often than this only makes the terminal flicker.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Rounds to whole seconds and gives h:mm:ss from an hour on, else m:ss; 3725 s gives "1:02:05" and
// 75 s gives "1:15".
std::string timeText(double seconds) {
    const auto s = static_cast<long long>(std::llround(seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

DownloadProgress::DownloadProgress(std::ostream& out, bool terminal, Clock clock)
    : m_out(out), m_terminal(terminal), m_clock(std::move(clock)) {}

DownloadProgress::~DownloadProgress() {
    finish();
}

// Uses steps of 1024; 1572864 bytes gives "1.5 MB".
std::string DownloadProgress::sizeText(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / (1024.0 * 1024 * 1024));
    else if (bytes >= 1024.0 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024));
    else if (bytes >= 1024.0)
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
}

// The rate is the average since the start, and the fraction is capped at 1. With width 20, 5 MB of
// 20 MB gives 5 '#', 15 '-' and " 25%". The time left is the remaining bytes divided by the rate,
// shown only while bytes remain.
std::string DownloadProgress::barLine(std::int64_t received, std::int64_t total, double seconds, int width) {
    const double rate = seconds > 0 ? static_cast<double>(received) / seconds : 0.0;
    std::string line;
    if (total > 0) {
        const double part = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
        const int filled = static_cast<int>(part * width);
        line = '[' + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
        line += percent;
        line +=
            "  " + sizeText(static_cast<double>(received)) + " of " + sizeText(static_cast<double>(total));
    } else {
        line = sizeText(static_cast<double>(received));
    }
    if (rate > 0) {
        line += "  " + sizeText(rate) + "/s";
        if (total > 0 && received < total)
            line += "  " + timeText(static_cast<double>(total - received) / rate) + " left";
    }
    return line;
}

void DownloadProgress::update(std::int64_t received, std::int64_t total) {
    const auto now = m_clock();
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    m_received = received;
    m_total = total;
    if (!m_terminal) {
        // Without a known total, nothing is written off a terminal.
        if (total <= 0)
            return;
        const int percent = static_cast<int>(received * 100 / total);
        // A line is written only when the tenth changes; 37 % is tenth 3, so the next line comes
        // at 40 %.
        if (percent / 10 != m_shownTenth) {
            m_shownTenth = percent / 10;
            m_out << "  downloading: " << percent << "%\n" << std::flush;
        }
        return;
    }
    // Redraws inside the interval are skipped, except the first and the one where received equals
    // total, so the full bar is always shown.
    if (m_drawn && now - m_lastDrawn < RedrawInterval && received != total)
        return;
    m_lastDrawn = now;
    draw();
}

void DownloadProgress::draw() {
    // The elapsed time runs to m_lastDrawn, which update() and finish() set just before drawing.
    const double seconds = std::chrono::duration<double>(m_lastDrawn - m_start).count();
    std::string line = "  " + barLine(m_received, m_total, seconds);
    const std::size_t width = line.size();
    // Blanks over what a longer line before left behind.
    if (width < m_lastWidth)
        line += std::string(m_lastWidth - width, ' ');
    m_lastWidth = width;
    m_out << '\r' << line << std::flush;
    m_drawn = true;
}

void DownloadProgress::finish() {
    // Nothing happens off a terminal or when nothing was drawn since the last finish; clearing
    // m_drawn keeps the destructor from ending the line a second time after an explicit finish().
    if (!m_terminal || !m_drawn)
        return;
    m_lastDrawn = m_clock();
    draw();
    m_out << '\n' << std::flush;
    m_drawn = false;
}

} // namespace quorvtool
