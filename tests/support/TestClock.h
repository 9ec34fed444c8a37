#pragma once

// A clock for tests (put in place with orveld::ScopedClock): it stands at the
// moment it is given and moves only when the test moves it or when the code
// under test sleeps, which then takes no real time.

#include "Clock.h"

#include <ctime>

namespace testsupport {

class ManualClock final : public orveld::Clock {
public:
    explicit ManualClock(TimePoint start) : m_now(start), m_start(start) {}

    TimePoint now() const override { return m_now; }
    // Steady time moves with the clock's own, from its start.
    std::chrono::steady_clock::time_point steady() const override {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_now - m_start));
    }
    void advance(std::chrono::milliseconds duration) { m_now += duration; }

    void sleep(std::chrono::milliseconds duration,
               const std::function<void(std::chrono::milliseconds)>& wait) override {
        m_now += duration;
        wait(std::chrono::milliseconds(0));
    }

private:
    TimePoint m_now;
    TimePoint m_start;
};

// The moment of a local date and time.
inline orveld::Clock::TimePoint localMoment(int year, int month, int day, int hour, int minute, int second,
                                            int millisecond = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(millisecond);
}

} // namespace testsupport
