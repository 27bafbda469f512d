/*
 * Checks how a query's terms are matched against fields, and how one source becomes hits for its
 * collections, files and projects. The sources are built in memory from lists of relative paths.
 * Each gets a random id, which starts the ids of its hits; a helper cuts it off so that results
 * can be compared with fixed strings. File hits depend on a set of paths passed in beside the
 * query, while collections and projects are matched by the query itself.
 */
#include "engine/search/GlobalSearch.h"

#include "engine/core/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace veldmark {
namespace {

FileEntry entry(const QString& relativePath) {
    FileEntry result;
    result.url = QStringLiteral("/home/me/Work/") + relativePath;
    result.relativePath = relativePath;
    return result;
}

InventorySource source(const QStringList& paths) {
    InventorySource result;
    result.id = QUuid::createUuid();
    result.directory = QStringLiteral("/home/me/Work");
    result.bookmark = QByteArrayLiteral("b");
    QList<FileEntry> entries;
    for (const QString& path : paths) {
        entries.append(entry(path));
    }
    result.snapshot = FileInventory{entries, {}, std::nullopt};
    return result;
}

QStringList ids(const QList<GlobalSearch::Hit>& hits, const QUuid& sourceID) {
    QStringList result;
    const QString prefix = Json::uuidText(sourceID);
    for (const GlobalSearch::Hit& hit : hits) {
        // An id that does not start with the source's stays whole, so a hit with a wrong prefix
        // shows up as a difference.
        result.append(hit.id.startsWith(prefix) ? hit.id.mid(prefix.size()) : hit.id);
    }
    return result;
}

TEST(GlobalSearchTest, Matches) {
    struct Case {
        const char* name;
        QString query;
        QStringList fields;
        bool expected;
    };
    // Each term must occur inside some field, at any place in it: a and z are both found in "za",
    // and 季度 within 第三季度. A query of white space has no terms, so nothing can fail and it matches.
    const Case cases[] = {
        {"empty query, no fields", QString(), {}, true},
        {"white space only", QStringLiteral(" \t"), {QStringLiteral("x")}, true},
        {"a term never matches no fields", QStringLiteral("a"), {}, false},
        {"both terms in one field", QStringLiteral("quarter report"), {QStringLiteral("report of the quarter")}, true},
        {"terms in different fields", QStringLiteral("quarter report"),
         {QStringLiteral("quarter"), QStringLiteral("report")}, true},
        {"one term nowhere", QStringLiteral("quarter memo"), {QStringLiteral("quarter report")}, false},
        {"case and accents ignored", QStringLiteral("CAFE"), {QStringLiteral("café")}, true},
        {"ideographic space separates", QStringLiteral("季度\u3000报告"), {QStringLiteral("报告：第三季度")}, true},
        {"line break separates", QStringLiteral("a\nz"), {QStringLiteral("za")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlobalSearch::matches(c.query, c.fields), c.expected);
    }
}

TEST(GlobalSearchTest, DirectoryHits) {
    // A project is the folder of a marker file, listed once however many markers it has: tools/cli
    // has two and gives one hit. The seven paths give three projects, as those under node_modules
    // and vendor are left out.
    InventorySource work = source({
        QStringLiteral("package.json"),                        // the source's own folder is a project
        QStringLiteral("notes.txt"),
        QStringLiteral("tools/cli/Cargo.toml"),
        QStringLiteral("tools/cli/go.mod"),                    // already a project
        QStringLiteral("node_modules/left-pad/package.json"),  // inside dependencies
        QStringLiteral("app/vendor/lib/composer.json"),        // a dependency root at any depth
        QStringLiteral("Alpha/App.csproj"),
    });
    // The names are chosen to show the order: capitals come before small letters, so the result is
    // Beta, Zeta, alpha.
    work.collections = QMap<QString, QSet<QString>>{{QStringLiteral("Zeta"), {}},
                                                     {QStringLiteral("alpha"), {}},
                                                     {QStringLiteral("Beta"), {}}};
    // missing.txt is not in the snapshot, so it must give no hit even though it is passed in.
    const QSet<QString> paths{QStringLiteral("notes.txt"), QStringLiteral("missing.txt")};

    const QList<GlobalSearch::Hit> all = GlobalSearch::directoryHits(work, QString(), paths);
    EXPECT_EQ(ids(all, work.id),
              (QStringList{QStringLiteral(":collection:Beta"), QStringLiteral(":collection:Zeta"),
                           QStringLiteral(":collection:alpha"), QStringLiteral(":file:notes.txt"),
                           QStringLiteral(":project:"), QStringLiteral(":project:Alpha"),
                           QStringLiteral(":project:tools/cli")}));

    const GlobalSearch::Hit& file = all.at(3);
    EXPECT_EQ(file.title, QStringLiteral("notes.txt"));
    EXPECT_EQ(file.detail, QStringLiteral("/home/me/Work · notes.txt"));
    ASSERT_TRUE(std::holds_alternative<GlobalSearch::Hit::FileTarget>(file.target));
    EXPECT_EQ(std::get<GlobalSearch::Hit::FileTarget>(file.target).entry.relativePath, QStringLiteral("notes.txt"));

    // The source's own folder has an empty path in its id but "." in its target, and it takes its
    // title from the last part of the directory. Its detail is the directory alone.
    const GlobalSearch::Hit& own = all.at(4);
    EXPECT_EQ(own.title, QStringLiteral("Work"));
    EXPECT_EQ(own.detail, QStringLiteral("/home/me/Work"));
    ASSERT_TRUE(std::holds_alternative<GlobalSearch::Hit::ProjectTarget>(own.target));
    EXPECT_EQ(std::get<GlobalSearch::Hit::ProjectTarget>(own.target).path, QStringLiteral("."));
    const GlobalSearch::Hit& nested = all.at(6);
    EXPECT_EQ(nested.title, QStringLiteral("cli"));
    EXPECT_EQ(nested.detail, QStringLiteral("/home/me/Work · tools/cli"));

    // Collections and projects are matched by name; files only through the paths the index found.
    EXPECT_EQ(ids(GlobalSearch::directoryHits(work, QStringLiteral("ALPHA"), paths), work.id),
              (QStringList{QStringLiteral(":collection:alpha"), QStringLiteral(":file:notes.txt"),
                           QStringLiteral(":project:Alpha")}));
    // The nested projects show the same directory in their details but are not found by it; only
    // the source's own folder has Work as its title.
    EXPECT_EQ(ids(GlobalSearch::directoryHits(work, QStringLiteral("work"), {}), work.id),
              QStringList{QStringLiteral(":project:")});
    // notes.txt is in the snapshot and its name holds the query, but with no paths passed in there
    // is no file hit.
    EXPECT_EQ(ids(GlobalSearch::directoryHits(work, QStringLiteral("notes"), {}), work.id), QStringList());
}

TEST(GlobalSearchTest, DirectoryHitsWithoutSnapshotAndCancelled) {
    InventorySource empty;
    empty.id = QUuid::createUuid();
    empty.directory = QStringLiteral("/x");
    // Without a snapshot there are no entries to look the path up in, so even a given path yields
    // nothing and the call does not fail.
    EXPECT_TRUE(GlobalSearch::directoryHits(empty, QString(), {QStringLiteral("a")}).isEmpty());

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(GlobalSearch::directoryHits(source({QStringLiteral("a.txt")}), QString(), {}, token), Cancelled);
}

} // namespace
} // namespace veldmark
