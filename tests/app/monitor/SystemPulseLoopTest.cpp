#include "app/model/ModelClock.h"
#include "app/monitor/SystemPulseLoop.h"
#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <mutex>

namespace veldmark {
namespace {

// A clock moved by hand; delays fire only when the test advances it.
class StepClock final : public ModelClock {
public:
    Date now() const override { return Date{m_now}; }
    void after(double seconds, QObject* context, std::function<void()> fire) override {
        m_pending.push_back({seconds, QPointer<QObject>(context), std::move(fire)});
    }
    // The pause asked for last; fires it.
    double fireNext() {
        if (m_pending.empty())
            return -1;
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        m_now += next.seconds;
        if (next.context)
            next.fire();
        return next.seconds;
    }
    bool idle() const { return m_pending.empty(); }

private:
    struct Pending {
        double seconds;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    double m_now = 0;
    std::deque<Pending> m_pending;
};

// Processor readings that fail when told to, counting up otherwise.
struct ScriptedProcessor {
    std::mutex lock;
    std::deque<bool> failures; // front: whether the next reading fails
    quint32 ticks = 0;
    CPUUsage next() {
        std::lock_guard guard(lock);
        const bool fail = !failures.empty() && failures.front();
        if (!failures.empty())
            failures.pop_front();
        if (fail)
            throw FileError(FileError::ReadCorruptFile, {});
        ticks += 10;
        return CPUUsage{ticks, 0, ticks, ticks};
    }
};

SystemPulseReadings::Readers readers(std::shared_ptr<ScriptedProcessor> processor) {
    return {[processor] { return processor->next(); }, [] { return MemoryUsage{100, 50, 0}; },
            [] { return SystemDiskUsage{100, 50}; }};
}

TEST(SystemPulseLoop, FirstReadingHasNoLoadAndTheNextFollowsAfterAShortPause) {
    auto clock = std::make_shared<StepClock>();
    auto processor = std::make_shared<ScriptedProcessor>();
    SystemPulseLoop loop(nullptr, clock, readers(processor));
    QSignalSpy spy(&loop, &SystemPulseLoop::readingTaken);
    loop.start();
    ASSERT_TRUE(spy.wait());
    EXPECT_FALSE(spy.at(0).at(0).value<SystemPulseReadings>().load);
    EXPECT_EQ(clock->fireNext(), 0.8);
    ASSERT_TRUE(spy.wait());
    EXPECT_TRUE(spy.at(1).at(0).value<SystemPulseReadings>().load);
    EXPECT_EQ(clock->fireNext(), 3.0);
    ASSERT_TRUE(spy.wait());
}

TEST(SystemPulseLoop, AfterAProcessorFailureTheNextSuccessIsFollowedQuicklyAgain) {
    auto clock = std::make_shared<StepClock>();
    auto processor = std::make_shared<ScriptedProcessor>();
    processor->failures = {false, true, false};
    SystemPulseLoop loop(nullptr, clock, readers(processor));
    QSignalSpy spy(&loop, &SystemPulseLoop::readingTaken);
    loop.start();
    ASSERT_TRUE(spy.wait());
    EXPECT_EQ(clock->fireNext(), 0.8); // counters after none
    ASSERT_TRUE(spy.wait());
    const auto failed = spy.at(1).at(0).value<SystemPulseReadings>();
    EXPECT_FALSE(failed.processor);
    ASSERT_EQ(failed.errors.size(), 1);
    EXPECT_TRUE(failed.errors.at(0).startsWith(QStringLiteral("CPU · ")));
    EXPECT_EQ(clock->fireNext(), 3.0); // no counters
    ASSERT_TRUE(spy.wait());
    const auto recovered = spy.at(2).at(0).value<SystemPulseReadings>();
    EXPECT_TRUE(recovered.processor);
    EXPECT_FALSE(recovered.load);
    EXPECT_EQ(clock->fireNext(), 0.8);
}

TEST(SystemPulseLoop, AReadingThatArrivesAfterTheStopIsDropped) {
    auto clock = std::make_shared<StepClock>();
    std::atomic<bool> gate{false};
    SystemPulseReadings::Readers slow{[&gate] {
                                          while (!gate.load())
                                              QThread::msleep(1);
                                          return CPUUsage{1, 1, 1, 1};
                                      },
                                      [] { return MemoryUsage{1, 1, 0}; }, [] { return SystemDiskUsage{1, 1}; }};
    SystemPulseLoop loop(nullptr, clock, slow);
    QSignalSpy spy(&loop, &SystemPulseLoop::readingTaken);
    loop.start();
    loop.stop();
    gate = true;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(clock->idle());
    // A new start begins afresh.
    loop.start();
    ASSERT_TRUE(spy.wait());
    EXPECT_FALSE(spy.at(0).at(0).value<SystemPulseReadings>().load);
}

} // namespace
} // namespace veldmark
