// Work split over a few threads of its own, for passes over a whole snapshot that the caller waits for.
// Thread rules: `onThreads` and `inChunks` run on the calling thread and on count - 1 new ones, and return
// when all are done.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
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
    {
        std::vector<std::jthread> threads; // joined however this block is left, a failed start included
        threads.reserve(count > 0 ? count - 1 : 0);
        for (unsigned i = 1; i < count; ++i) {
            threads.emplace_back(guarded, i);
        }
        guarded(0);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Runs `work(begin, end)` over [0, count) in runs of `chunk` that `threads` threads take in turn, so that a
// thread a busy machine holds back delays one run, not a fixed share of the work. Rethrows the first
// exception.
template <typename Work> void inChunks(std::size_t count, unsigned threads, std::size_t chunk, Work work) {
    std::atomic_size_t next{0};
    onThreads(threads, [&](unsigned) {
        for (std::size_t begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk)) {
            work(begin, std::min(count, begin + chunk));
        }
    });
}

// The failure of the unit first in order among those that failed, for a pass that must end as one in order
// would: units after it need not run, every unit before it must. Any thread.
class FirstFailure {
public:
    // Whether a unit before `index` failed.
    bool isBefore(std::size_t index) const { return m_at.load(std::memory_order_relaxed) < index; }
    void note(std::size_t index, std::exception_ptr error) {
        const std::lock_guard guard(m_lock);
        if (index < m_at.load(std::memory_order_relaxed)) {
            m_at.store(index, std::memory_order_relaxed);
            m_error = std::move(error);
        }
    }
    void rethrow() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    std::atomic_size_t m_at{std::numeric_limits<std::size_t>::max()};
    std::mutex m_lock;
    std::exception_ptr m_error;
};

} // namespace veldmark::Parallel
