// The in-memory search against the store's own full-text query over the same entries, and the launcher's
// folder search over it against the store's own search of the same sources.
#include "engine/store/FullTextArena.h"

#include "engine/core/Json.h"
#include "engine/store/FolderSearch.h"

#include "engine/store/InventoryStore.h"
#include "engine/store/SqliteDatabase.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace veldmark {
namespace {

FileEntry entry(const QString& relativePath, const QStringList& sections = {},
                const QString& folder = QStringLiteral("/data/folder")) {
    FileEntry result;
    result.url = folder + QLatin1Char('/') + relativePath;
    result.relativePath = relativePath;
    if (!sections.isEmpty()) {
        QList<DocumentText::Section> parts;
        for (const QString& section : sections) {
            parts.append(DocumentText::Section{section, std::nullopt, std::nullopt});
        }
        result.document = DocumentText::searchable(parts);
    }
    return result;
}

class FullTextArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_entries = {
            entry(QStringLiteral("报告/2024年度报告.pdf"), {QStringLiteral("第一季度 销售额 Quarterly")}),
            entry(QStringLiteral("资料/季度总结.docx")),
            entry(QStringLiteral("Ｑ4/ＲＥＰＯＲＴ.txt")),
            entry(QStringLiteral("café/Résumé.md"), {QStringLiteral("naïve"), QStringLiteral("第二节")}),
            entry(QStringLiteral("a/b.txt")),
            entry(QStringLiteral("ab/c.txt")),
            entry(QStringLiteral("docs/plain.txt"), {QStringLiteral("仅在正文中出现的词 报表 结尾甲")}),
            entry(QStringLiteral("乙丙/next.txt")),
            entry(QStringLiteral("x/𠀀字.txt")),
            entry(QStringLiteral("unavailable.pdf")),
        };
        m_entries.last().document = DocumentText::unavailable(QStringLiteral("报表 不可读"));
        InventorySource source;
        source.id = QUuid::createUuid();
        source.directory = QStringLiteral("/data/folder");
        source.bookmark = QByteArrayLiteral("bookmark");
        source.snapshot = FileInventory{m_entries, {}, std::nullopt};
        m_id = source.id;
        InventoryStore(databasePath()).save(source);
    }

    QString databasePath() const { return m_dir.filePath(QStringLiteral("inventory.sqlite")); }

    QTemporaryDir m_dir;
    QList<FileEntry> m_entries;
    QUuid m_id;
};

TEST_F(FullTextArenaTest, FindsWhatTheStoresQueryFinds) {
    struct Case {
        const char* name;
        QString query;
    };
    const Case cases[] = {
        {"one Chinese character", QStringLiteral("报")},
        {"two Chinese characters", QStringLiteral("季度")},
        {"a supplementary character", QStringLiteral("𠀀")},
        {"Chinese and ASCII together", QStringLiteral("2024 报告")},
        {"short ASCII through width folding", QStringLiteral("q4")},
        {"long term through width and case folding", QStringLiteral("report")},
        {"accents folded away", QStringLiteral("Cafe naive")},
        {"a single folded accent", QStringLiteral("É")},
        {"only in the document text", QStringLiteral("正文")},
        {"in the text of an unavailable document only", QStringLiteral("不可读")},
        {"across a path separator", QStringLiteral("a/b")},
        {"short across a separator", QStringLiteral("/b")},
        {"between the path and the text", QStringLiteral("df")},
        {"never across two entries", QStringLiteral("甲乙")},
        {"a term of the next section", QStringLiteral("第二")},
        {"every term must be there", QStringLiteral("报 不存在")},
        {"long and short terms at once", QStringLiteral("quarterly 销售 第")},
        {"empty query", QStringLiteral("   ")},
        {"NUL separates terms and a repeat counts once",
         QStringLiteral("报") + QChar(u'\0') + QStringLiteral("季度 报")},
    };
    const FullTextArena arena(m_entries);
    EXPECT_EQ(arena.entryCount(), m_entries.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> expected = InventoryStore(databasePath(), true).matchingPaths(c.query, m_id);
        const QStringList terms = InventoryStore::searchTerms(c.query);
        const QList<qsizetype> found = arena.matching(terms);
        QSet<QString> paths;
        for (qsizetype i = 0; i < found.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(found[i - 1], found[i]) << "positions come in snapshot order";
            }
            paths.insert(m_entries.at(found[i]).relativePath);
        }
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(arena.count(terms), expected.size());
        EXPECT_EQ(arena.matching(terms, 2), found.mid(0, 2)) << "a first page is the head of the whole list";
    }
}

TEST_F(FullTextArenaTest, FirstPagesAcrossUnitsOfWorkAndCancellation) {
    // Enough text for many units of work, so that a first page and the count come from several threads.
    QList<FileEntry> many;
    const QString filler = QStringLiteral("填充文字").repeated(200);
    for (int i = 0; i < 6000; ++i) {
        many.append(entry(QStringLiteral("d%1/文件%2.txt").arg(i % 7).arg(i), {i % 3 == 0 ? filler + QStringLiteral("报") : filler}));
    }
    const FullTextArena arena(many);
    const QStringList terms{QStringLiteral("报")};
    const QList<qsizetype> all = arena.matching(terms);
    ASSERT_EQ(all.size(), 2000);
    EXPECT_EQ(all.first(), 0);
    EXPECT_EQ(all.last(), 5997);
    EXPECT_EQ(arena.matching(terms, 500), all.mid(0, 500));
    EXPECT_EQ(arena.count(terms), 2000);
    EXPECT_EQ(arena.count({QStringLiteral("文件5999.txt")}), 1);

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(arena.matching(terms, std::nullopt, token), Cancelled);
    EXPECT_THROW(arena.count(terms, token), Cancelled);
    EXPECT_THROW(FullTextArena(many, token), Cancelled);
    EXPECT_TRUE(FullTextArena().matching(terms).isEmpty());
}

// The positions whose whole folded body (in `bodies`, one per position) holds every term.
QList<qsizetype> wholeBodyHits(const std::vector<QByteArray>& bodies, const QStringList& terms) {
    QList<qsizetype> hits;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (std::all_of(terms.begin(), terms.end(), [&](const QString& term) {
                return bodies[i].contains(SqliteStatement::textBytes(term));
            })) {
            hits.append(qsizetype(i));
        }
    }
    return hits;
}

// A level's records share their folder part, which the arena holds once: a term inside it, ending or starting at
// its last "/", running across it into the name or the text, must give the hits and order of whole bodies.
TEST(FullTextArenaFoldersTest, HitsAreThoseOfTheWholeBodies) {
    QList<FileEntry> small;
    const auto level = [&small](const QString& folder, const QStringList& names, const QString& text = {}) {
        for (const QString& name : names) {
            const QString path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            small.append(text.isEmpty() ? entry(path) : entry(path, {text}));
        }
    };
    level(QStringLiteral("工作文档/第0批"), {QStringLiteral("报告1.pdf"), QStringLiteral("合同.docx"),
                                       QStringLiteral("Ｎotes 12.txt")});
    level(QStringLiteral("Documents/SUB1"), {QStringLiteral("notes 12.txt"), QStringLiteral("report q3.pdf"),
                                             QStringLiteral("ab／cd.txt")},
          QStringLiteral("季度 报告 正文"));
    level(QStringLiteral("ab/ab"), {QStringLiteral("ab.txt"), QStringLiteral("x.txt")});
    level(QStringLiteral("财务"), {QStringLiteral("季度总结.xlsx")});
    level(QString(), {QStringLiteral("top.txt"), QStringLiteral("报告.txt")});
    level(QStringLiteral("a"), {QStringLiteral("a.txt")});
    level(QStringLiteral("aa"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});

    // Levels of 400 records behind a long folder part, over several blocks and units of work.
    QList<FileEntry> large;
    const QString filler = QStringLiteral("填充 filler ").repeated(20);
    for (int i = 0; i < 40000; ++i) {
        const QString path = QStringLiteral("深层/目录%1/子目录/文件%2.txt").arg(i / 400).arg(i);
        large.append(entry(path, {i % 5 == 0 ? filler + QStringLiteral("标记") : filler}));
    }

    const QStringList smallQueries{
        QStringLiteral("工作"),          QStringLiteral("第0批/报"),     QStringLiteral("批/"),
        QStringLiteral("/合同"),         QStringLiteral("sub1/notes"),   QStringLiteral("SUB1/REPORT Q3"),
        QStringLiteral("documents/sub1/"), QStringLiteral("ab/ab"),      QStringLiteral("b/ab.t"),
        QStringLiteral("/a"),            QStringLiteral("a/a"),          QStringLiteral("notes 12"),
        QStringLiteral("报告"),          QStringLiteral("季度 财务/"),   QStringLiteral("txt 工作"),
        QStringLiteral("sub1/ 正文"),    QStringLiteral("b/cd"),         QStringLiteral("q3.pdf 季度"),
        QStringLiteral("找不到的名字"),
    };
    const QStringList largeQueries{
        QStringLiteral("子目录/文件1"), QStringLiteral("目录3"),   QStringLiteral("标记"),
        QStringLiteral("录7/子"),       QStringLiteral("/文件"),   QStringLiteral("标记 目录9/"),
        QStringLiteral("深层/目录12/子目录/文件4999.txt"),
    };
    const std::pair<const QList<FileEntry>*, const QStringList*> sets[] = {{&small, &smallQueries},
                                                                           {&large, &largeQueries}};
    for (const auto& [list, queries] : sets) {
        const FileInventory inventory(*list);
        const FileInventory::Entries entries = inventory.entries();
        const FullTextArena arena(entries);
        std::vector<QByteArray> bodies;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            bodies.push_back(SqliteStatement::textBytes(InventoryStore::searchBody(entries.at(i))));
        }
        for (const QString& query : *queries) {
            SCOPED_TRACE(query.toStdString());
            const QStringList terms = InventoryStore::searchTerms(query);
            const QList<qsizetype> expected = wholeBodyHits(bodies, terms);
            EXPECT_EQ(arena.matching(terms), expected);
            EXPECT_EQ(arena.count(terms), expected.size());
            EXPECT_EQ(arena.matching(terms, 3), expected.mid(0, 3));
        }
    }
}

InventorySource sourceAt(const QString& folder, QList<FileEntry> entries, QMap<QString, QSet<QString>> collections = {}) {
    InventorySource result;
    result.id = QUuid::createUuid();
    result.directory = folder;
    result.bookmark = QByteArrayLiteral("bookmark");
    result.snapshot = FileInventory{std::move(entries), {}, std::nullopt};
    if (!collections.isEmpty()) {
        result.collections = std::move(collections);
    }
    return result;
}

// What a hit shows and where it leads.
QStringList described(const QList<GlobalSearch::Hit>& hits) {
    QStringList lines;
    for (const GlobalSearch::Hit& hit : hits) {
        QString target = std::visit(
            [](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, GlobalSearch::Hit::FileTarget>) {
                    return QStringLiteral("file ") + Json::uuidText(t.source) + QLatin1Char(' ') + t.entry.url;
                } else if constexpr (std::is_same_v<T, GlobalSearch::Hit::CollectionTarget>) {
                    return QStringLiteral("collection ") + Json::uuidText(t.source) + QLatin1Char(' ') + t.name;
                } else if constexpr (std::is_same_v<T, GlobalSearch::Hit::ProjectTarget>) {
                    return QStringLiteral("project ") + Json::uuidText(t.source) + QLatin1Char(' ') + t.path;
                } else {
                    // Folder searches never make tool or shell hits.
                    return QStringLiteral("other");
                }
            },
            hit.target);
        lines.append(hit.id + QStringLiteral(" | ") + hit.title + QStringLiteral(" | ") + hit.detail +
                     QStringLiteral(" | ") + target);
    }
    return lines;
}

class FolderSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QString one = QStringLiteral("/data/报告库");
        m_sources.append(sourceAt(one,
                                {entry(QStringLiteral("报告/2024年度报告.pdf"), {QStringLiteral("第一季度 销售额 Quarterly")}),
                                 entry(QStringLiteral("资料/季度总结.docx")),
                                 entry(QStringLiteral("Ｑ4/ＲＥＰＯＲＴ.txt")),
                                 entry(QStringLiteral("docs/plain.txt"), {QStringLiteral("仅在正文中出现的词 报表")}),
                                 entry(QStringLiteral("app/package.json")),
                                 entry(QStringLiteral("app/node_modules/x/package.json")),
                                 entry(QStringLiteral("package.json"))},
                                {{QStringLiteral("报告合集"), {QStringLiteral("报告/2024年度报告.pdf")}},
                                 {QStringLiteral("other"), {}}}));
        const QString two = QStringLiteral("/data/second");
        m_sources.append(sourceAt(two, {entry(QStringLiteral("季度/报表.xlsx")), entry(QStringLiteral("a/b.txt")),
                                      entry(QStringLiteral("report/Cargo.toml"), {QStringLiteral("季度 report")})}));
        // A source the window holds no snapshot of: only the store knows it.
        const QString three = QStringLiteral("/data/unloaded");
        InventorySource unloaded = sourceAt(three, {entry(QStringLiteral("报告.txt"))},
                                          {{QStringLiteral("报告旧集"), {QStringLiteral("报告.txt")}}});
        InventoryStore store(databasePath());
        for (const InventorySource& s : m_sources) {
            store.save(s);
        }
        store.save(unloaded);
        unloaded.snapshot.reset();
        m_sources.append(unloaded);
    }

    QString databasePath() const { return m_dir.filePath(QStringLiteral("inventory.sqlite")); }

    QTemporaryDir m_dir;
    QList<InventorySource> m_sources;
};

TEST_F(FolderSearchTest, FindsTheStoresHitsInItsOrderAndFirstPagesAreItsHead) {
    const QStringList queries{QStringLiteral("报"),     QStringLiteral("季度"),   QStringLiteral("报告"),
                              QStringLiteral("report"), QStringLiteral("q4"),     QStringLiteral("正文"),
                              QStringLiteral("a/b"),    QStringLiteral("app"),    QStringLiteral("季度 report"),
                              QStringLiteral("不存在"), QStringLiteral("报告 2024")};
    FullTextArenas arenas;
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        const QStringList expected =
            described(InventoryStore::globalSearch(query, m_sources, databasePath()).hits);
        const GlobalSearch::FolderHits all = GlobalSearch::folderHits(m_sources, query, arenas, databasePath());
        EXPECT_TRUE(all.complete);
        EXPECT_EQ(described(all.toList()), expected);
        for (qsizetype page : {1, 2, 3, 5}) {
            SCOPED_TRACE(page);
            const GlobalSearch::FolderHits first =
                GlobalSearch::folderHits(m_sources, query, arenas, databasePath(), page);
            const QStringList shown = described(first.toList());
            EXPECT_EQ(shown, expected.mid(0, shown.size())) << "the head of the whole list";
            EXPECT_GE(shown.size(), std::min<qsizetype>(page, expected.size()));
            if (first.complete) {
                EXPECT_EQ(shown, expected);
            }
        }
    }
    EXPECT_TRUE(GlobalSearch::folderHits(m_sources, QStringLiteral("报"), arenas, std::nullopt).isEmpty())
        << "nothing without a database, as the store's search";
}

TEST_F(FolderSearchTest, ASnapshotIsFoldedOnceAndAChangedOneAgain) {
    FullTextArenas arenas;
    const FileInventory::Entries entries = m_sources.first().snapshot->entries();
    const FullTextArena first = arenas.arena(m_sources.first().id, entries);
    EXPECT_TRUE(arenas.arena(m_sources.first().id, entries).isOf(entries));
    const FileInventory changed = m_sources.first().snapshot->metadataOnly();
    EXPECT_TRUE(arenas.arena(m_sources.first().id, changed.entries()).isOf(changed.entries()));
    EXPECT_FALSE(first.isOf(changed.entries()));
}

} // namespace
} // namespace veldmark
