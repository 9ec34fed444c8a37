/*
 * Runs forEachInOrder with work that finishes out of order and checks that results still reach
 * consume in list order, on the calling thread. A second test checks that a failure in produce or
 * consume stops the run at that item's place, after every earlier item was consumed. Item 17 is
 * the failing item. The counter `running` must be back at zero when the call returns, so no
 * producer is still running once the exception leaves.
 */
#include "OrderedParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using orveld::reports::forEachInOrder;

namespace {

// Work that finishes out of order (later items faster) still reaches consume in
// list order, on the calling thread, while it runs on other threads.
TEST(OrderedParallel, ResultsComeInListOrderOnTheCallingThread) {
    // With one thread the producing runs on the caller itself. With two or five threads it runs
    // only on other threads.
    for (const unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::set<std::thread::id> producers;
        std::vector<std::size_t> order;
        const auto caller = std::this_thread::get_id();
        forEachInOrder<std::string>(
            40, threads, 3,
            [&](std::size_t i) {
                // Item 0 sleeps 2000 µs and item 39 only 50 µs, so later items tend to be ready
                // first; consume must still get 0 to 39 in that order.
                std::this_thread::sleep_for(std::chrono::microseconds((40 - i) * 50));
                // `producers` is filled from several worker threads, so it needs the lock. `order`
                // is only touched in consume on the calling thread, so it needs none.
                std::lock_guard lock(mutex);
                producers.insert(std::this_thread::get_id());
                return "item " + std::to_string(i);
            },
            [&](std::size_t i, std::string s) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(s, "item " + std::to_string(i));
                order.push_back(i);
            });
        std::vector<std::size_t> expected(40);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        EXPECT_EQ(order, expected);
        // The caller appears among the producers exactly when one thread was asked for.
        EXPECT_EQ(producers.count(caller), threads == 1 ? 1u : 0u);
        // No more distinct threads may produce than the count given.
        EXPECT_LE(producers.size(), threads);
    }
}

// A failure of one item surfaces at its place: everything before it was consumed,
// nothing after it, and no worker outlives the call.
TEST(OrderedParallel, AFailureIsThrownAtItsPlaceInTheOrder) {
    // The same failure at item 17 is raised once from produce and once from consume.
    for (const bool inConsume : {false, true}) {
        SCOPED_TRACE(inConsume ? "consume fails" : "produce fails");
        std::atomic<int> running{0};
        std::vector<std::size_t> consumed;
        try {
            forEachInOrder<std::size_t>(
                1000, 4, 8,
                [&](std::size_t i) {
                    ++running;
                    // Leave decrements `running` both on a normal return and when the throw below
                    // unwinds, so the count covers every producer still inside the lambda.
                    struct Leave {
                        std::atomic<int>& r;
                        ~Leave() { --r; }
                    } leave{running};
                    if (!inConsume && i == 17)
                        throw std::runtime_error("bad 17");
                    return i;
                },
                [&](std::size_t i, std::size_t) {
                    if (inConsume && i == 17)
                        throw std::runtime_error("bad 17");
                    consumed.push_back(i);
                });
            // This is reached only if forEachInOrder returned without rethrowing.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad 17");
        }
        // Items 0 to 16 make 17 consumed values, the last being 16; nothing after 17 gets through.
        EXPECT_EQ(consumed.size(), 17u);
        EXPECT_EQ(consumed.back(), 16u);
        // Zero here means every producer that had started had finished before the exception left
        // the call.
        EXPECT_EQ(running.load(), 0);
    }
}

} // namespace
