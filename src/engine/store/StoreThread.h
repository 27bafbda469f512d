// The thread that owns the read-write store: every write runs there, one after another in the order it was
// handed over, so a later save never overtakes an earlier one and the thread that hands them over never
// waits for SQLite unless it asks to.
// Thread rules: hand jobs over from one thread (the owner's); the store is used on the store's thread only.
#pragma once

#include "engine/store/InventoryStore.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace veldmark {

class StoreThread {
public:
    explicit StoreThread(std::unique_ptr<InventoryStore> store);
    // Waits for every job handed over.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    // The store, to tell whether one is open; its operations belong to the store's thread.
    InventoryStore* store() const { return m_store.get(); }

    // Runs `job(store)` after every job handed over before it. The future gives the job's error, or null.
    QFuture<std::exception_ptr> post(std::function<void(InventoryStore&)> job);
    // Runs `job(store)` after every job handed over before it and waits for it; throws what the job threw.
    template <typename Job> auto run(Job&& job) -> decltype(job(std::declval<InventoryStore&>()));

    // Waits at most `milliseconds` for every job handed over so far; false when one is still running.
    bool waitForDone(int milliseconds);

private:
    std::unique_ptr<InventoryStore> m_store;
    QThreadPool m_pool; // one thread, kept: jobs run in the order given
};

template <typename Job> auto StoreThread::run(Job&& job) -> decltype(job(std::declval<InventoryStore&>())) {
    using Result = decltype(job(std::declval<InventoryStore&>()));
    if constexpr (std::is_void_v<Result>) {
        const std::exception_ptr error = post([&job](InventoryStore& store) { job(store); }).result();
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<Result> result;
        const std::exception_ptr error = post([&](InventoryStore& store) { result.emplace(job(store)); }).result();
        if (error) {
            std::rethrow_exception(error);
        }
        return *std::move(result);
    }
}

} // namespace veldmark
