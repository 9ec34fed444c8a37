/*
 * Decides whether each reported position is shown: the first, the last, and otherwise one per
 * interval.
 */
#include "ProgressThrottle.h"

#include <utility>

namespace orveld {

ProgressThrottle::ProgressThrottle(TimeSource time, std::chrono::milliseconds interval)
    : m_time(std::move(time)), m_interval(interval) {}

void ProgressThrottle::Restart() {
    m_first = true;
    m_held = false;
}

bool ProgressThrottle::Pass(bool last) {
    const auto now = m_time();
    // At 50 ms, positions at 0, 30 and 60 ms pass, are held, and pass.
    if (m_first || last || now - m_shown >= m_interval) {
        m_first = false;
        m_held = false;
        m_shown = now;
        return true;
    }
    m_held = true;
    return false;
}

} // namespace orveld
