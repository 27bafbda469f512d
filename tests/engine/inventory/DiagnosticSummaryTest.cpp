#include "engine/inventory/DiagnosticSummary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace veldmark;

namespace {

InventorySource source(const QString& root, int files, int issues, std::optional<bool> documentSearch) {
    InventorySource s;
    s.id = QUuid::createUuid();
    s.directory = root;
    s.bookmark = root.toUtf8();
    if (files >= 0) {
        QList<FileEntry> entries;
        for (int i = 0; i < files; ++i) {
            FileEntry entry;
            entry.relativePath = QStringLiteral("f%1.txt").arg(i);
            entry.url = root + QLatin1Char('/') + entry.relativePath;
            entries.append(entry);
        }
        FileInventory inventory(entries);
        for (int i = 0; i < issues; ++i) {
            inventory.issues.append(ScanIssue{root + QStringLiteral("/secret"), QStringLiteral("无法读取")});
        }
        s.snapshot = inventory;
    }
    if (documentSearch) {
        s.setDocumentSearch(*documentSearch);
    }
    return s;
}

} // namespace

TEST(DiagnosticSummary, CountsWithoutNamingAnything) {
    struct Case {
        const char* name;
        QList<InventorySource> sources;
        qint64 files, indexed, issues;
    };
    const Case cases[] = {
        {"no sources", {}, 0, 0, 0},
        {"never scanned, switch never set", {source(QStringLiteral("/a"), -1, 0, std::nullopt)}, 0, 0, 0},
        {"two scanned and one new",
         {source(QStringLiteral("/a"), 10, 1, true), source(QStringLiteral("/b"), 5, 0, false),
          source(QStringLiteral("/c"), -1, 0, true)},
         15,
         2,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiagnosticSummary summary(QStringLiteral("1.2 (34)"), c.sources);
        EXPECT_EQ(summary.sourceCount(), c.sources.size());
        EXPECT_EQ(summary.fileCount(), c.files);
        EXPECT_EQ(summary.indexedSourceCount(), c.indexed);
        EXPECT_EQ(summary.scanIssueCount(), c.issues);

        const QByteArray bytes = summary.encoded();
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        EXPECT_EQ(object.value(QStringLiteral("version")).toString(), QStringLiteral("1.2 (34)"));
        EXPECT_FALSE(object.value(QStringLiteral("operatingSystem")).toString().isEmpty());
        EXPECT_EQ(object.value(QStringLiteral("fileCount")).toInteger(), c.files);
        EXPECT_FALSE(bytes.contains("/a")) << bytes.constData();
        // Pretty-printed with the keys in ascending order.
        const QList<QByteArray> order{"fileCount",      "indexedSourceCount", "operatingSystem",
                                      "scanIssueCount", "sourceCount",        "version"};
        qsizetype last = -1;
        for (const QByteArray& key : order) {
            const qsizetype at = bytes.indexOf("\"" + key + "\"");
            EXPECT_GT(at, last) << key.constData();
            last = at;
        }
        EXPECT_TRUE(bytes.contains('\n'));
    }
}

TEST(DiagnosticSummary, SameCountsGiveSameBytes) {
    const DiagnosticSummary a(QStringLiteral("1.0"), {source(QStringLiteral("/home/u/甲"), 3, 1, true)});
    const DiagnosticSummary b(QStringLiteral("1.0"), {source(QStringLiteral("/srv/other"), 3, 1, true)});
    EXPECT_EQ(a.encoded(), b.encoded());
}
