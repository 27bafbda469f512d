// Work split over a few threads of its own, for passes over a whole snapshot that the caller waits for.
// Thread rules: `onThreads` runs the body on the calling thread and on count - 1 new ones, and returns when all
// are done.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace veldmark::Parallel {

// How many threads a pass of `work` units should use: one per unit, at most one per core and at most `most`.
inline unsigned threadCount(std::size_t work, unsigned most = 8) {
    // Asked once: the library reads it from /sys each time.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::min<std::size_t>({cores, most, std::max<std::size_t>(work, 1)}));
}

// Runs `body(worker)` for worker 0 .. count - 1 on `count` threads (the caller's among them) and rethrows the
// first exception.
template <typename Body> void onThreads(unsigned count, Body body) {
    std::mutex lock;
    std::exception_ptr failure;
    const auto guarded = [&](unsigned worker) {
        try {
            body(worker);
        } catch (...) {
            const std::lock_guard guard(lock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (unsigned i = 1; i < count; ++i) {
        threads.emplace_back(guarded, i);
    }
    guarded(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace veldmark::Parallel
