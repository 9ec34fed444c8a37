#pragma once

// Work on a list spread over threads, with the results taken in list order.
//
// produce(i) runs on worker threads, any number at once, for every i from 0 to
// n - 1; consume(i, result) runs on the calling thread, one at a time, in the
// order of i, exactly as a plain loop would call it. So whatever consume adds up
// (sums in floating point, lists, progress) comes out as the one-thread loop's,
// while reading and parsing use every core. At most twice `window` results wait
// for consume at a time, which bounds memory whatever n is.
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
    // Items are claimed and handed over in batches: a lock and a wake-up per batch
    // rather than per item, which on few cores costs more than reading a small file.
    const std::size_t batch = std::clamp<std::size_t>(window / (2 * threads), 1, 64);
    using Outcome = std::variant<Result, std::exception_ptr>;
    // slot i % window holds the outcome of i until consume takes it.
    std::vector<std::optional<Outcome>> slots(window);
    std::mutex mutex;
    std::condition_variable ready, room;
    std::size_t claimed = 0, taken = 0;
    bool stop = false;

    auto work = [&] {
        std::vector<Outcome> outs;
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || claimed >= n || claimed < taken + window; });
            if (stop || claimed >= n)
                return;
            const std::size_t first = claimed;
            claimed = std::min({n, first + batch, taken + window});
            const std::size_t last = claimed;
            lock.unlock();
            outs.clear();
            for (std::size_t i = first; i < last; ++i) {
                try {
                    outs.emplace_back(std::in_place_index<0>, produce(i));
                } catch (...) {
                    outs.emplace_back(std::in_place_index<1>, std::current_exception());
                }
            }
            lock.lock();
            for (std::size_t i = first; i < last; ++i)
                slots[i % window].emplace(std::move(outs[i - first]));
            ready.notify_one();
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

    std::vector<Outcome> got;
    for (std::size_t i = 0; i < n;) {
        got.clear();
        {
            // Take every outcome that is ready in order, at least the next one.
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return slots[i % window].has_value(); });
            for (std::size_t j = i; j < n && slots[j % window].has_value(); ++j) {
                got.push_back(std::move(*slots[j % window]));
                slots[j % window].reset();
            }
            taken = i + got.size();
        }
        room.notify_all();
        for (Outcome& out : got) {
            if (out.index() == 1)
                std::rethrow_exception(std::get<1>(out));
            consume(i++, std::move(std::get<0>(out)));
        }
    }
}

} // namespace orveld::reports
