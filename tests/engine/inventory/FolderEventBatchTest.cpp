/*
 * Feeds hand-written event lists to shapeFolderEvents and checks which of three answers comes
 * back: no report, a report without a path list, or a report with one. A second test fixes the
 * text of the monitoring error.
 */
#include "engine/inventory/FolderEventBatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

// One mount, unmount, rescan, root-changed or wrapped-ids event removes the path list for the
// whole batch, wherever it stands.
TEST(FolderEventBatch, ShapesBatchesIntoReports) {
    const quint32 file = FolderEvent::kItemIsFile | FolderEvent::kItemModified;
    const QString a = QStringLiteral("/w/a.txt");
    const QString b = QStringLiteral("/w/b.txt");
    struct Case {
        const char* name;
        QList<FolderEvent> events;
        bool report;
        // Compared only when a report is expected; nullopt means the report carries no list, which
        // is not the same as an empty one.
        std::optional<QStringList> paths;
    } cases[] = {
        {"empty batch", {}, false, std::nullopt},
        {"mount among file events",
         {{a, file}, {QStringLiteral("/w"), FolderEvent::kMount}, {b, file}},
         true,
         std::nullopt},
        {"queue overflow",
         {{a, file}, {QStringLiteral("/w"), FolderEvent::kMustScanSubDirs}},
         true,
         std::nullopt},
        {"unmount", {{QStringLiteral("/w"), FolderEvent::kUnmount}}, true, std::nullopt},
        {"root deleted or moved",
         {{QStringLiteral("/w"), FolderEvent::kRootChanged}, {a, file}},
         true,
         std::nullopt},
        {"event ids wrapped", {{a, FolderEvent::kEventIdsWrapped | file}}, true, std::nullopt},
        {"dropped events alone keep the list",
         {{a, FolderEvent::kUserDropped | FolderEvent::kKernelDropped}},
         true,
         QStringList{a}},
        {"history done alone", {{a, FolderEvent::kHistoryDone}}, false, std::nullopt},
        {"history done with other bits", {{a, FolderEvent::kHistoryDone | file}}, true, QStringList{a}},
        {"duplicates kept in event order", {{a, file}, {b, file}, {a, file}}, true, QStringList{a, b, a}},
        {"history done skipped among others",
         {{a, file}, {b, FolderEvent::kHistoryDone}},
         true,
         QStringList{a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FolderReport> report = shapeFolderEvents(c.events);
        // Fatal on a mismatch, so the paths are not compared for a case that already went wrong.
        ASSERT_EQ(report.has_value(), c.report);
        if (report) {
            // Order and repeats count: a, b, a must come back as three paths. An event with the
            // history-done bit alone adds none.
            EXPECT_EQ(report->paths, c.paths);
        }
    }
}

TEST(FolderEventBatch, MonitoringErrorNamesTheFolder) {
    // The folder name appears unescaped, including its non-ASCII characters.
    EXPECT_EQ(MonitoringError(QStringLiteral("/home/u/照片")).message(),
              QStringLiteral("无法监听目录变更：/home/u/照片"));
}

} // namespace
