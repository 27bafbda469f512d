// Test doubles and a fixture for the inventory model: a clock advanced by hand, a folder locator that can be
// told where a folder went, folder monitors whose reports the test sends, and a model on a real store.
#pragma once

#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"
#include "engine/inventory/InventorySource.h"
#include "engine/store/InventoryStore.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace veldmark::test {

// Delays fire only when the test advances the clock.
class ManualClock final : public ModelClock {
public:
    Date now() const override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            // A scan takes its time after reading a level; a held clock keeps it there.
            std::unique_lock lock(m_gate);
            ++m_waiting;
            m_opened.wait(lock, [this] { return !m_held; });
            --m_waiting;
        }
        return Date{m_now.load()};
    }

    // While held, every job thread that asks for the time waits until `release()`; `waiting()` counts them.
    void hold() {
        std::lock_guard lock(m_gate);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_gate);
            m_held = false;
        }
        m_opened.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(m_gate);
        return m_waiting;
    }

    void after(double seconds, QObject* context, std::function<void()> fire) override {
        m_pending.push_back({m_now.load() + seconds, m_next++, QPointer<QObject>(context), std::move(fire)});
    }

    // Moves time on and fires every delay that fell due, oldest first.
    void advance(double seconds) {
        const double until = m_now.load() + seconds;
        for (;;) {
            auto due = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->at <= until + 1e-9 && (due == m_pending.end() || it->at < due->at ||
                                               (it->at == due->at && it->order < due->order))) {
                    due = it;
                }
            }
            if (due == m_pending.end()) {
                break;
            }
            Timer timer = std::move(*due);
            m_pending.erase(due);
            m_now.store(std::max(m_now.load(), timer.at));
            if (timer.context) {
                timer.fire();
            }
        }
        m_now.store(until);
    }

    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Timer {
        double at;
        int order;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    std::atomic<double> m_now{800000000.0};
    mutable std::mutex m_gate;
    mutable std::condition_variable m_opened;
    mutable int m_waiting = 0;
    bool m_held = false;
    int m_next = 0;
    std::vector<Timer> m_pending;
};

// Bookmarks are the path itself; `moveTo` makes a folder's bookmark lead to a new place.
class TestLocator final : public FolderLocator {
public:
    QByteArray makeBookmark(const QString& path) const override {
        if (m_refused.contains(path)) {
            throw FileError(FileError::ReadNoPermission, path);
        }
        return path.toUtf8();
    }

    Resolved resolveBookmark(const QByteArray& bookmark) const override {
        QString path = QString::fromUtf8(bookmark);
        const auto moved = m_moved.constFind(path);
        if (moved != m_moved.constEnd()) {
            return Resolved{*moved, true};
        }
        if (!QFileInfo::exists(path)) {
            throw FileError(FileError::ReadNoSuchFile, path);
        }
        return Resolved{path, false};
    }

    Volume volume(const QString&) const override { return Volume{QStringLiteral("/"), std::nullopt}; }
    std::optional<QList<MountedVolume>> mountedVolumes() const override { return QList<MountedVolume>{}; }

    void moveTo(const QString& from, const QString& to) { m_moved.insert(from, to); }
    // No bookmark can be made of `path`.
    void refuse(const QString& path) { m_refused.insert(path); }

private:
    QHash<QString, QString> m_moved;
    QSet<QString> m_refused;
};

// Monitors that report only what the test sends through `report`.
class FakeMonitors {
public:
    struct Watch {
        QString directory;
        std::function<void(std::optional<QStringList>)> changed;
        QStringList levels;
        bool stopped = false;
    };

    SourceMonitorFactory factory() {
        return [this](const QString& directory, std::function<void(std::optional<QStringList>)> changed)
                   -> std::unique_ptr<SourceMonitor> {
            if (m_failing.contains(directory)) {
                throw Error(QStringLiteral("无法监听目录变更：") + directory);
            }
            auto watch = std::make_shared<Watch>(Watch{directory, std::move(changed), {}, false});
            m_watches.append(watch);
            return std::make_unique<Handle>(watch);
        };
    }

    // The newest running watch of `directory`, or null.
    std::shared_ptr<Watch> running(const QString& directory) const {
        for (auto it = m_watches.crbegin(); it != m_watches.crend(); ++it) {
            if ((*it)->directory == directory && !(*it)->stopped) {
                return *it;
            }
        }
        return nullptr;
    }
    const QList<std::shared_ptr<Watch>>& all() const { return m_watches; }
    void failFor(const QString& directory) { m_failing.insert(directory); }

private:
    class Handle final : public SourceMonitor {
    public:
        explicit Handle(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}
        ~Handle() override { stop(); }
        void stop() override { m_watch->stopped = true; }
        void setLoadedLevels(const QStringList& levels) override { m_watch->levels = levels; }

    private:
        std::shared_ptr<Watch> m_watch;
    };

    QList<std::shared_ptr<Watch>> m_watches;
    QSet<QString> m_failing;
};

// A model on a real store in a temporary home, with the clock and monitors above.
class ModelTest : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_clock = std::make_shared<ManualClock>();
        m_locator = std::make_shared<TestLocator>();
        m_model = std::make_unique<InventoryModel>(m_locator, m_clock, m_monitors.factory());
    }

    void TearDown() override {
        m_clock->release(); // a test that stopped early must not leave a scan waiting for the time
        m_model.reset();
        TemporaryHome::TearDown();
    }

    InventoryModel& model() { return *m_model; }

    // Opens the store in the temporary data folder.
    void openStore() {
        model().load(path(QStringLiteral("data")));
        ASSERT_TRUE(model().store() != nullptr) << model().storageError().value_or(QString()).toStdString();
    }

    // Waits until no scan, search or save runs and the saves' results have reached the model.
    bool settle(int timeoutMs = 20000) {
        const bool done = QTest::qWaitFor(
            [this] { return !model().isScanning() && !model().searching() && model().waitForSaves(0); }, timeoutMs);
        QCoreApplication::sendPostedEvents();
        return done;
    }

    // Waits until every job of the shared pool and the model's searches has ended and its result has reached the
    // model (which may drop it), then for the model to settle: a late result of a cancelled scan or search has
    // had its chance to land.
    bool drain(int timeoutMs = 20000) {
        if (!QThreadPool::globalInstance()->waitForDone(timeoutMs) || !model().waitForSearchJobs(timeoutMs)) {
            return false;
        }
        QCoreApplication::sendPostedEvents();
        return settle(timeoutMs);
    }

    // Adds the folder as a source and waits for its first scan.
    QUuid addSource(const QString& folder) {
        EXPECT_TRUE(model().add(folder));
        EXPECT_TRUE(settle());
        return *model().sourceID();
    }

    // Files "name0000.txt" ... in `folder`.
    void makeFiles(const QString& folder, int count, const QString& name = QStringLiteral("f")) {
        makeFolder(folder);
        for (int i = 0; i < count; ++i) {
            writeFile(QStringLiteral("%1/%2%3.txt").arg(folder, name).arg(i, 4, 10, QLatin1Char('0')));
        }
    }

    // The model's source of this id.
    const InventorySource& sourceNamed(const QUuid& id) {
        for (const InventorySource& source : model().sources()) {
            if (source.id == id) {
                return source;
            }
        }
        ADD_FAILURE() << "no source";
        return model().sources().first();
    }

    // The stored record of a source, read through a second connection once the saves handed over are done.
    std::optional<InventorySource> stored(const QUuid& id) {
        EXPECT_TRUE(model().waitForSaves(20000));
        InventoryStore reader(*model().databaseURL(), true);
        for (const InventorySource& source : reader.sources().sources) {
            if (source.id == id) {
                return source;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<TestLocator> m_locator;
    FakeMonitors m_monitors;
    std::unique_ptr<InventoryModel> m_model;
};

} // namespace veldmark::test
