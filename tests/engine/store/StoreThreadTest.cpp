#include "StoreTestSupport.h"
#include "support/TestSupport.h"

#include "engine/store/StoreThread.h"

#include <QThread>
#include <chrono>
#include <future>
#include <thread>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using test::InventoryStoreTest;

TEST_F(InventoryStoreTest, StoreThreadRunsJobsInOrderWithoutTheCaller) {
    StoreThread thread(std::make_unique<InventoryStore>(databasePath()));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QList<int> order;
    QSet<QThread*> threads;
    thread.post([released](InventoryStore&) { released.wait(); });
    for (int i = 0; i < 50; ++i) {
        thread.post([&, i](InventoryStore&) {
            order.append(i);
            threads.insert(QThread::currentThread());
        });
    }
    // Every job was handed over while the first one still waits: posting never waits for the store.
    EXPECT_FALSE(thread.waitForDone(20));
    EXPECT_TRUE(order.isEmpty());
    release.set_value();
    ASSERT_TRUE(thread.waitForDone(20000));
    QList<int> expected;
    for (int i = 0; i < 50; ++i) {
        expected.append(i);
    }
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(threads.contains(QThread::currentThread()));
}

TEST_F(InventoryStoreTest, StoreThreadRunGivesTheResultOrTheError) {
    StoreThread thread(std::make_unique<InventoryStore>(databasePath()));
    const InventorySource source = test::makeSource(QList<FileEntry>{test::entry(QStringLiteral("a.txt"))});
    thread.run([&](InventoryStore& store) { store.save(source); });
    EXPECT_EQ(thread.run([](InventoryStore& store) { return store.sources().sources.size(); }), 1);
    EXPECT_THROW_MESSAGE(thread.run([](InventoryStore&) -> int { throw DatabaseError(QStringLiteral("坏了")); }),
                         DatabaseError, "坏了");
    const QFuture<std::exception_ptr> failed =
        thread.post([](InventoryStore&) { throw DatabaseError(QStringLiteral("又坏了")); });
    EXPECT_TRUE(failed.result() != nullptr);
    EXPECT_TRUE(thread.post([](InventoryStore&) {}).result() == nullptr);

    // Waiting for a job still queued behind another never runs it on the waiting thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QThread* ranOn = nullptr;
    thread.post([released](InventoryStore&) { released.wait(); });
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    thread.run([&](InventoryStore&) { ranOn = QThread::currentThread(); });
    releaser.join();
    EXPECT_NE(ranOn, QThread::currentThread());
}

} // namespace
} // namespace veldmark
