#pragma once

// Work on a list spread over threads, with the results taken in list order.
//
// produce(i) runs on worker threads, any number at once, for every i from 0 to
// n - 1; consume(i, result) runs on the calling thread, one at a time, in the
// order of i, exactly as a plain loop would call it. So whatever consume adds up
// (sums in floating point, lists, progress) comes out as the one-thread loop's,
// while reading and parsing use every core. At most `window` results wait for
// consume at a time, which bounds memory whatever n is.
//
// produce must be safe to run on several threads at once. An exception from
// produce(i) is thrown from consume's place in the order (at i); an exception
// from consume stops the workers. Either way every thread has ended when this
// returns or throws. With threads <= 1 it is the plain loop on the calling thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace orveld::reports {

// One worker per core (at least one).
inline unsigned coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

template <typename Result, typename Produce, typename Consume>
void forEachInOrder(std::size_t n, unsigned threads, std::size_t window, Produce&& produce,
                    Consume&& consume) {
    if (threads <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            consume(i, produce(i));
        return;
    }
    window = std::max<std::size_t>(window, threads);
    // slot i % window holds the result of i until consume takes it.
    std::vector<std::optional<std::variant<Result, std::exception_ptr>>> slots(window);
    std::mutex mutex;
    std::condition_variable ready, room;
    std::size_t claimed = 0, taken = 0;
    bool stop = false;

    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || claimed >= n || claimed < taken + window; });
            if (stop || claimed >= n)
                return;
            const std::size_t i = claimed++;
            lock.unlock();
            std::variant<Result, std::exception_ptr> out;
            try {
                out.template emplace<0>(produce(i));
            } catch (...) {
                out.template emplace<1>(std::current_exception());
            }
            lock.lock();
            slots[i % window].emplace(std::move(out));
            ready.notify_all();
        }
    };

    std::vector<std::thread> workers;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (auto& t : workers)
            t.join();
        workers.clear();
    };
    struct Finisher {
        decltype(finish)& f;
        ~Finisher() { f(); }
    } finisher{finish};

    workers.reserve(std::min<std::size_t>(threads, n));
    for (std::size_t t = 0; t < std::min<std::size_t>(threads, n); ++t)
        workers.emplace_back(work);

    for (std::size_t i = 0; i < n; ++i) {
        std::variant<Result, std::exception_ptr> out;
        {
            std::unique_lock lock(mutex);
            auto& slot = slots[i % window];
            ready.wait(lock, [&] { return slot.has_value(); });
            out = std::move(*slot);
            slot.reset();
            taken = i + 1;
        }
        room.notify_all();
        if (out.index() == 1)
            std::rethrow_exception(std::get<1>(out));
        consume(i, std::move(std::get<0>(out)));
    }
}

} // namespace orveld::reports
