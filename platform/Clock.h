#pragma once

// The time as the programs see it. What stamps a date asks Clock::current()
// ("now" for the catalog's last check, an index's creation date, the expiry of a
// signature), what paces something asks it for steady time (how often progress
// is shown), and waits that let time pass while events keep flowing
// (SleepProcessingEvents) go through it too. A test puts in a clock of its own:
// set to a moment it chooses, and moved on by those waits instead of sleeping,
// so that what a wait is for happens at once and its length can be checked
// exactly.
//
// Threading: reading the clock is safe from any thread; replace it only while
// nothing else runs (a test's set-up and tear-down).

#include <chrono>
#include <functional>

namespace orveld {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // The wall-clock time now.
    virtual TimePoint now() const = 0;

    // Time that only moves forward, for intervals: never set back or forward
    // with the wall clock.
    virtual std::chrono::steady_clock::time_point steady() const = 0;

    // Lets `duration` pass. `wait` waits for real, processing events meanwhile:
    // the system clock gives it the whole duration; a test clock moves its own
    // time on and gives it zero, so that only what is already pending runs.
    virtual void sleep(std::chrono::milliseconds duration,
                       const std::function<void(std::chrono::milliseconds)>& wait) = 0;

    // The clock in use: the system's, unless a ScopedClock put another in place.
    static Clock& current();
};

// The whole seconds from the current clock's steady time to `deadline`, to the
// nearest (so a timer's tick a little early or late counts as one on time), and
// 0 once the deadline has passed. For countdowns that read the clock on each
// tick instead of counting ticks.
int SecondsUntil(std::chrono::steady_clock::time_point deadline);

// Puts `clock` in place of the current one for its own lifetime.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace orveld
