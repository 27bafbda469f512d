// Scans, pauses, the document-search switch, folder monitors and debounced refreshes of the model.
#include "InventoryModelTestSupport.h"

#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"

#include <QDir>
#include <QFile>

namespace veldmark::test {
namespace {

class InventoryModelScans : public ModelTest {
protected:
    QStringList paths(const InventorySource& source) {
        QStringList result;
        if (source.snapshot) {
            for (const FileEntry& entry : source.snapshot->entries()) {
                result.append(entry.relativePath);
            }
        }
        result.sort();
        return result;
    }
    // Sends a monitor report as the watcher thread would and delivers the queued call it posts.
    void report(const QString& directory, const std::optional<QStringList>& changed) {
        auto watch = m_monitors.running(directory);
        ASSERT_TRUE(watch != nullptr) << directory.toStdString();
        watch->changed(changed);
        deliverReports();
    }
    // One pass of the event loop may leave a posted call for later; this hands over every one now.
    void deliverReports() { QCoreApplication::sendPostedEvents(&model(), QEvent::MetaCall); }
    // Records the source of every scan that begins.
    void recordScans() {
        auto seen = std::make_shared<QList<QUuid>>();
        m_scans = seen;
        QObject::connect(&model(), &InventoryModel::scanStateChanged, &model(), [this, seen] {
            if (model().scanningID() && (seen->isEmpty() || m_lastScanning != model().scanningID())) {
                seen->append(*model().scanningID());
            }
            m_lastScanning = model().scanningID();
        });
    }
    std::shared_ptr<QList<QUuid>> m_scans;
    std::optional<QUuid> m_lastScanning;
};

TEST_F(InventoryModelScans, SupersededScan_NeverWrites) {
    openStore();
    makeFiles(path(QStringLiteral("one")), 2);
    makeFiles(path(QStringLiteral("two")), 2);
    const QUuid one = addSource(path(QStringLiteral("one")));
    const QUuid two = addSource(path(QStringLiteral("two")));
    writeFile(path(QStringLiteral("one/late.txt")));

    // The first scan reads its level in full and is superseded only then, so its whole result comes late.
    m_clock->hold();
    model().startScan(one);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock->waiting() == 1; }, 20000));
    model().startScan(two);
    EXPECT_EQ(model().scanningID(), two);
    m_clock->release();
    ASSERT_TRUE(drain());

    EXPECT_FALSE(paths(sourceNamed(one)).contains(QStringLiteral("late.txt")));
    EXPECT_FALSE(paths(*stored(one)).contains(QStringLiteral("late.txt")));
    EXPECT_FALSE(model().isScanning());
}

TEST_F(InventoryModelScans, PauseAndContinue_ArePersisted) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 2);
    const QUuid id = addSource(folder);

    model().startScan(id);
    model().pauseScan();
    EXPECT_FALSE(model().isScanning());
    EXPECT_EQ(sourceNamed(id).scanPaused, true);
    EXPECT_EQ(stored(id)->scanPaused, true);

    // A paused source ignores its folder events.
    report(folder, QStringList{folder + QStringLiteral("/f0000.txt")});
    m_clock->advance(0.4);
    EXPECT_FALSE(model().isScanning());

    model().startScan(id);
    EXPECT_EQ(stored(id)->scanPaused, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sourceNamed(id).scanPaused, false);
}

TEST_F(InventoryModelScans, DocumentSearchSwitchedOffDuringAScan_CancelsItAndDropsTheText) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    writeFile(folder + QStringLiteral("/note.txt"), "季度报告 quarterly");
    const QUuid id = addSource(folder);

    model().setDocumentSearch(true, id);
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isScanning(); }, 20000));
    ASSERT_TRUE(sourceNamed(id).snapshot->entries().first().document.has_value()) << "indexed after the scan";

    model().startScan(id);
    model().setDocumentSearch(false, id);
    EXPECT_FALSE(model().isScanning());
    EXPECT_FALSE(model().indexingDocuments());
    ASSERT_TRUE(drain());
    EXPECT_FALSE(sourceNamed(id).snapshot->entries().first().document.has_value());
    EXPECT_FALSE(stored(id)->snapshot->entries().first().document.has_value());
    EXPECT_FALSE(stored(id)->indexesDocumentText());
}

TEST_F(InventoryModelScans, BurstOfFolderEvents_GivesOneRefreshPerSourceSelectedFirst) {
    openStore();
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    makeFiles(a, 2);
    makeFiles(b, 2);
    const QUuid first = addSource(a);
    const QUuid second = addSource(b);
    model().setSourceID(first);
    recordScans();

    for (int i = 0; i < 5; ++i) {
        report(b, QStringList{b + QStringLiteral("/f0000.txt")});
        report(a, QStringList{a + QStringLiteral("/f000%1.txt").arg(i % 2)});
        m_clock->advance(0.05);
    }
    EXPECT_FALSE(model().isScanning()) << "events gather for 0.4 s";
    m_clock->advance(0.4);
    EXPECT_EQ(model().scanningID(), first) << "the selected source goes first";
    ASSERT_TRUE(settle());
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*m_scans, (QList<QUuid>{first, second}));
}

TEST_F(InventoryModelScans, ShownFolderDeleted_FallsBackToNearestLoadedAncestor) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder + QStringLiteral("/a/b/c"), 1);
    const QUuid id = addSource(folder);
    for (const QString& level : {QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c")}) {
        model().startScan(id, level);
        ASSERT_TRUE(settle());
    }
    ASSERT_EQ(model().folder(), QStringLiteral("a/b/c"));

    ASSERT_TRUE(QDir(folder + QStringLiteral("/a/b")).removeRecursively());
    report(folder, QStringList{folder + QStringLiteral("/a/b")});
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("a"));
    EXPECT_FALSE(sourceNamed(id).snapshot->loadedDirectories()->contains(QStringLiteral("a/b")));
}

TEST_F(InventoryModelScans, FolderFoundElsewhere_RescansFromTheRootAndRestartsTheMonitor) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    const QString moved = path(QStringLiteral("moved"));
    makeFiles(folder + QStringLiteral("/sub"), 1);
    makeFiles(folder, 1);
    const QUuid id = addSource(folder);
    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QDir().rename(folder, moved));
    m_locator->moveTo(folder, moved);

    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    const InventorySource& source = sourceNamed(id);
    EXPECT_EQ(source.directory, moved);
    EXPECT_EQ(source.loadedAt->keys(), QStringList{QString()}) << "only the root was read again";
    EXPECT_EQ(paths(source), QStringList{QStringLiteral("f0000.txt")});
    EXPECT_TRUE(source.snapshot->entries().first().url.startsWith(QFileInfo(moved).canonicalFilePath()));
    EXPECT_EQ(stored(id)->directory, moved);
    ASSERT_TRUE(m_monitors.running(moved) != nullptr);
    EXPECT_TRUE(m_monitors.running(folder) == nullptr);
}

TEST_F(InventoryModelScans, Monitors_GetTheLoadedLevelsAndDropReportsOfReplacedWatches) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder + QStringLiteral("/sub"), 1);
    const QUuid id = addSource(folder);
    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    auto first = m_monitors.running(folder);
    ASSERT_TRUE(first != nullptr);
    EXPECT_EQ(first->levels, (QStringList{QString(), QStringLiteral("sub")}));

    model().volumeStateChanged();
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(first->stopped);
    ASSERT_TRUE(m_monitors.running(folder) != nullptr);

    first->changed(std::nullopt);
    deliverReports();
    m_clock->advance(0.4);
    EXPECT_FALSE(model().isScanning()) << "a replaced watch's report is ignored";

    model().suspend();
    EXPECT_TRUE(m_monitors.running(folder) == nullptr);
    for (const auto& watch : m_monitors.all()) {
        watch->changed(std::nullopt);
    }
    deliverReports();
    m_clock->advance(0.4);
    EXPECT_FALSE(model().isScanning()) << "after suspending nothing is watched";
}

TEST_F(InventoryModelScans, VolumeChangeWithPausedSource_RestartsItsMonitorButDoesNotRefreshIt) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 1);
    const QUuid id = addSource(folder);
    model().startScan(id);
    model().pauseScan();
    auto before = m_monitors.running(folder);

    model().volumeStateChanged();
    EXPECT_TRUE(before->stopped);
    EXPECT_TRUE(m_monitors.running(folder) != nullptr);
    m_clock->advance(0.4);
    EXPECT_FALSE(model().isScanning());
}

TEST_F(InventoryModelScans, Suspend_ClearsTheScanAndDropsItsLateResult) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 1);
    const QUuid id = addSource(folder);
    writeFile(folder + QStringLiteral("/late.txt"));

    m_clock->hold();
    model().startScan(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock->waiting() == 1; }, 20000)) << "the level was read";
    model().suspend();
    m_clock->release();
    EXPECT_FALSE(model().scanningID().has_value());
    EXPECT_FALSE(model().scanningFolder().has_value());
    EXPECT_FALSE(model().indexingDocuments());
    ASSERT_TRUE(drain());
    EXPECT_FALSE(paths(sourceNamed(id)).contains(QStringLiteral("late.txt")));
    EXPECT_FALSE(paths(*stored(id)).contains(QStringLiteral("late.txt")));
}

TEST_F(InventoryModelScans, Failures_LandWhereTheLevelWasShown) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder + QStringLiteral("/sub"), 1);
    m_monitors.failFor(folder);
    const QUuid id = addSource(folder);
    EXPECT_EQ(model().monitorErrors().value(id), QStringLiteral("无法监听目录变更：") + folder);

    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QDir(folder + QStringLiteral("/sub")).removeRecursively());
    writeFile(folder + QStringLiteral("/sub"), "now a file");
    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().folderError().has_value()) << "the shown level failed";
    EXPECT_FALSE(model().sourceErrors().contains(id));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    model().startScan(id, QString());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model().sourceErrors().contains(id)) << "the root level failed";
    EXPECT_EQ(model().errorMessage(), model().sourceErrors().value(id));
    EXPECT_TRUE(model().matches().isEmpty());
    EXPECT_FALSE(model().browser().has_value());
}

TEST_F(InventoryModelScans, Refresh_RescansTheLoadedLevelsItsEventsTouched) {
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder + QStringLiteral("/sub"), 1);
    const QUuid id = addSource(folder);
    model().startScan(id, QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    const QString inSub = folder + QStringLiteral("/sub/s.txt");
    struct Case {
        const char* name;
        QList<std::optional<QStringList>> reports;
        std::optional<std::optional<QString>> scanned; // the level scanned (nullopt inside: several); none: no scan
    };
    const Case cases[] = {
        {"a path in one level", {QStringList{inSub}}, std::optional<QString>(QStringLiteral("sub"))},
        {"everything", {std::nullopt}, std::optional<QString>()},
        {"a path after everything stays everything", {std::nullopt, QStringList{inSub}}, std::optional<QString>()},
        {"a path outside every loaded level", {QStringList{path(QStringLiteral("elsewhere/x"))}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& changed : c.reports) {
            report(folder, changed);
        }
        m_clock->advance(0.4);
        if (c.scanned) {
            ASSERT_TRUE(model().isScanning());
            EXPECT_EQ(model().scanningFolder(), *c.scanned);
        } else {
            EXPECT_FALSE(model().isScanning());
        }
        ASSERT_TRUE(settle());
    }
}

TEST_F(InventoryModelScans, DeepLevelOfANeverScannedSource_ScansTheRootOnly) {
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder + QStringLiteral("/deep/level"), 1);
    makeFiles(folder, 1);
    const InventorySource fresh = InventorySource::create(folder, *m_locator);
    {
        makeFolder(path(QStringLiteral("data")));
        InventoryStore(path(QStringLiteral("data/inventory.sqlite"))).save(fresh);
    }
    openStore();
    ASSERT_EQ(model().sourceID(), fresh.id);

    model().startScan(fresh.id, QStringLiteral("deep/level"));
    EXPECT_EQ(model().scanningFolder(), QStringLiteral("deep/level"));
    ASSERT_TRUE(settle());
    const InventorySource& scanned = sourceNamed(fresh.id);
    EXPECT_EQ(scanned.loadedAt->keys(), QStringList{QString()});
    EXPECT_EQ(paths(scanned), QStringList{QStringLiteral("f0000.txt")});
    EXPECT_EQ(model().folder(), QString()) << "the level asked for is not loaded; the root is shown";
}

// The running program's monitors on a real folder: a new file ends in one refresh that lists it.
TEST_F(InventoryModelScans, NewFileInAWatchedFolder_IsPickedUpByARefresh) {
    m_model = std::make_unique<InventoryModel>(m_locator, m_clock, directoryMonitors());
    openStore();
    const QString folder = path(QStringLiteral("src"));
    makeFiles(folder, 1);
    addSource(folder);

    writeFile(folder + QStringLiteral("/new.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock->pendingCount() > 0; }, 10000)) << "a refresh is scheduled";
    m_clock->advance(0.4);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().matches().size(), 2);
}

TEST_F(InventoryModelScans, DestroyingTheModelWhileDocumentsIndex_EndsTheRunningExtraction) {
    // Each stand-in extraction records that it started and then works for minutes.
    const ProcessRunner::ScopedProgram standIn(QStringLiteral("veldmark-extract"),
                                               QStringLiteral(VELDMARK_FIXTURES_DIR "/extract-child.sh"));
    openStore();
    const QString folder = path(QStringLiteral("src"));
    for (int i = 0; i < 3; ++i)
        writeFile(folder + QStringLiteral("/slow-%1.pdf").arg(i), "%PDF-1.4");
    const QUuid id = addSource(folder);
    model().setDocumentSearch(true, id);
    m_clock->advance(0.4);
    const QString started = FileSystem::realPath(folder) + QStringLiteral("/started");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 20000));

    m_model.reset();
    QFile record(started);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = record.readAll().trimmed().split('\n');
    EXPECT_EQ(pids.size(), 1) << "no further document is begun";
    // Ended and reaped before the destructor returned.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pids.first())));
}

} // namespace
} // namespace veldmark::test
