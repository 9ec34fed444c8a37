#pragma once

// ProgressThrottle: how often a transfer's progress reaches people. A fast
// download reports every piece it receives (thousands a second); a label, a bar
// or a line on a terminal needs far fewer, and redrawing each one costs more than
// receiving the piece. So a position passes at most once per interval (20 a
// second by default), and always the first position of a transfer and its last.
//
// Time comes from the programs' clock (Clock::current().steady()), so a test's
// clock decides it; a unit test may hand in its own. Plain C++; one transfer at
// a time, on the thread that reports it.

#include "Clock.h"

#include <chrono>
#include <functional>

namespace orveld {

class ProgressThrottle {
public:
    using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds DefaultInterval{50};

    explicit ProgressThrottle(TimeSource time = [] { return Clock::current().steady(); },
                              std::chrono::milliseconds interval = DefaultInterval);

    // A transfer begins: its first position passes whatever the time.
    void Restart();
    // Whether a new position is shown now. `last`: the transfer's final position
    // (all announced bytes received), which always passes.
    bool Pass(bool last);
    // True when a position was held back after the last one that passed: the end
    // of the transfer shows it, so people always see where it stopped.
    bool Held() const { return m_held; }

private:
    TimeSource m_time;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_shown{};
    bool m_first = true;
    bool m_held = false;
};

} // namespace orveld
