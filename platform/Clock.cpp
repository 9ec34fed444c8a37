/*
 * Holds the process-wide clock as an atomic pointer that starts at a static system clock.
 * Clock::current() reads it, and ScopedClock swaps in another for its lifetime, then restores the
 * one it replaced. Nested ScopedClocks must end in reverse order for each to restore the right
 * one.
 */
#include "Clock.h"

#include <atomic>

namespace orveld {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady() const override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds duration,
               const std::function<void(std::chrono::milliseconds)>& wait) override {
        // The real clock passes the whole duration to the caller's wait.
        wait(duration);
    }
};

SystemClock systemClock;
std::atomic<Clock*> currentClock{&systemClock};

} // namespace

Clock& Clock::current() {
    return *currentClock.load();
}

int SecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // Rounds to the nearest second: 2.4 s left gives 2, 2.6 s gives 3; a past deadline rounds to
    // zero or below and yields 0.
    const auto left = std::chrono::round<std::chrono::seconds>(deadline - Clock::current().steady());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The exchange returns the clock being replaced, which the destructor puts back.
ScopedClock::ScopedClock(Clock& clock) : m_previous(currentClock.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    currentClock.store(m_previous);
}

} // namespace orveld
