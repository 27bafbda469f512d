#include "engine/store/StoreThread.h"

namespace veldmark {

StoreThread::StoreThread(std::unique_ptr<InventoryStore> store) : m_store(std::move(store)) {
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

StoreThread::~StoreThread() {
    m_pool.waitForDone();
}

QFuture<std::exception_ptr> StoreThread::post(std::function<void(InventoryStore&)> job) {
    // A promise rather than QtConcurrent::run: waiting on a future of the latter may run a job that has not
    // started yet on the waiting thread, beside the one the store's thread is running.
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    QFuture<std::exception_ptr> future = promise->future();
    promise->start();
    InventoryStore* store = m_store.get();
    m_pool.start([store, job = std::move(job), promise] {
        std::exception_ptr error;
        try {
            job(*store);
        } catch (...) {
            error = std::current_exception();
        }
        promise->addResult(error);
        promise->finish();
    });
    return future;
}

bool StoreThread::waitForDone(int milliseconds) {
    return m_pool.waitForDone(milliseconds);
}

} // namespace veldmark
