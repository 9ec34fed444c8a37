#include "ProgressThrottle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orveld::ProgressThrottle;
using namespace std::chrono_literals;

namespace {

// Positions reported at given times (ms) and whether each is the last: which pass.
struct Case {
    const char* name;
    std::vector<int> times;
    int lastAt; // index of the final position, -1 when the transfer broke off
    std::string passes;
    bool heldAtEnd;
};

TEST(ProgressThrottle, PassesTwentyASecondAndAlwaysTheFirstAndLast) {
    const Case cases[] = {
        {"one position that is also the last", {0}, 0, "1", false},
        {"still clock: first and last only", {0, 0, 0, 0, 0}, 4, "10001", false},
        {"every 20 ms: each third", {0, 20, 40, 60, 80, 100, 120}, 6, "1001001", false},
        {"exactly 50 ms passes", {0, 49, 50, 99, 100}, 4, "10101", false},
        {"a slow transfer shows every position", {0, 60, 120, 180}, 3, "1111", false},
        {"broken off between two shown positions", {0, 10, 20, 60, 70}, -1, "10010", true},
        {"broken off right after a shown one", {0, 10, 60}, -1, "101", false},
        {"the last is shown even right after another", {0, 50, 51}, 2, "111", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::steady_clock::time_point now{};
        ProgressThrottle throttle([&] { return now; });
        throttle.Restart();
        std::string passes;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(1000 + c.times[i]);
            passes += throttle.Pass(static_cast<int>(i) == c.lastAt) ? '1' : '0';
        }
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(throttle.Held(), c.heldAtEnd);
    }
}

TEST(ProgressThrottle, EachTransferStartsWithAShownPosition) {
    std::chrono::steady_clock::time_point now{};
    ProgressThrottle throttle([&] { return now; }, 50ms);
    EXPECT_TRUE(throttle.Pass(false));
    EXPECT_FALSE(throttle.Pass(false));
    EXPECT_TRUE(throttle.Held());
    // The next transfer, at the same instant: its first position shows, nothing is held.
    throttle.Restart();
    EXPECT_FALSE(throttle.Held());
    EXPECT_TRUE(throttle.Pass(false));
    EXPECT_FALSE(throttle.Pass(false));
    now += 50ms;
    EXPECT_TRUE(throttle.Pass(false));
}

} // namespace
