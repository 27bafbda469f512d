/*
 * Runs LibraryCatalog::build on inventories and albums made in memory and checks the catalogue it
 * returns. The helpers turn file names and ages into sources, and build() pins the clock, so that
 * ages and rule windows give the same answer on any day. Tests then look groups up by id:
 * collections and albums are in groups, while suggestions are in review under tagged ids such as
 * family: or add:. The tests share nothing but constants, so they can run in any order.
 */
#include "engine/core/Json.h"
#include "engine/library/LibraryCatalog.h"
#include "support/TestSupport.h"

namespace veldmark {
namespace {

const QUuid kA = QUuid(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
// File ages are counted back from this moment. It lies mid-month, so a file 1 or 2 days old is
// still from June, and one 400 days old dates from 11 May 2025.
const Date kNow = Date::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()));

// Without an age, modifiedAt stays as FileEntry leaves it, which the version family test needs for
// its undated file. The url includes the source id, so equal paths in two sources still get
// different urls.
FileEntry file(const QUuid& source, const QString& relativePath, std::optional<double> daysAgo = std::nullopt) {
    FileEntry entry;
    entry.url = QStringLiteral("/roots/") + source.toString(QUuid::WithoutBraces) + QLatin1Char('/') + relativePath;
    entry.relativePath = relativePath;
    entry.size = 10;
    // Tests the optional and not its value, so an age of 0 would still set a date. An age of 2
    // gives kNow minus 172800 seconds.
    if (daysAgo)
        entry.modifiedAt = Date{kNow.seconds - *daysAgo * 86400};
    return entry;
}

// The folder ends up in group details: as the full path /data/good for a named collection, and as
// the bare name two for a rule limited to that source.
InventorySource source(const QUuid& id, const QString& folder, QList<FileEntry> entries,
                       QMap<QString, QSet<QString>> collections = {}) {
    InventorySource result;
    result.id = id;
    result.directory = QStringLiteral("/data/") + folder;
    result.snapshot = FileInventory(std::move(entries));
    if (!collections.isEmpty())
        result.collections = std::move(collections);
    return result;
}

// Takes albums before errors, while LibraryCatalog::build takes errors first. The lambda is the
// clock that rule windows are measured from.
LibraryCatalog build(const QList<InventorySource>& sources, const QList<LibraryAlbum>& albums = {},
                     const QHash<QUuid, QString>& errors = {}) {
    return LibraryCatalog::build(sources, errors, albums, CancellationToken::none(), [] { return kNow; });
}

// Gives null when no group has the id, so one call serves to prove presence or absence. The
// pointer reaches into the list passed in: with a temporary list it can be compared with null in
// the same expression, but not kept.
const LibraryGroup* group(const QList<LibraryGroup>& groups, const QString& id) {
    for (const LibraryGroup& g : groups) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

// Keeps the order and drops the source, so comparing the result checks the sorting as well as the
// members.
QStringList paths(const LibraryReferenceList& refs) {
    QStringList result;
    for (const LibraryReference& r : refs)
        result << r.path;
    return result;
}

// Having no sources is valid input: nothing is thrown, and neither a loose group nor a preset rule
// turns up in review.
TEST(LibraryCatalog, EmptyInputsGiveAnEmptyCatalogue) {
    const LibraryCatalog catalog = build({});
    EXPECT_TRUE(catalog.files.isEmpty());
    EXPECT_TRUE(catalog.groups.isEmpty());
    EXPECT_TRUE(catalog.review.isEmpty());
}

TEST(LibraryCatalog, NamedCollectionsInPlainOrderAndThoseOfAFailedSourceMarkedUnavailable) {
    const InventorySource good = source(kA, QStringLiteral("good"), {file(kA, QStringLiteral("x.txt")), file(kA, QStringLiteral("y.txt"))},
                                        {{QStringLiteral("b"), {QStringLiteral("y.txt"), QStringLiteral("gone.txt")}},
                                         {QStringLiteral("B"), {}},
                                         {QStringLiteral("a"), {QStringLiteral("x.txt")}}});
    // What makes a source failed is its entry in the errors map, not a lack of data: this one has
    // a file and two collections.
    const InventorySource failed = source(kB, QStringLiteral("failed"), {file(kB, QStringLiteral("z.txt"))},
                                          {{QStringLiteral("一"), {QStringLiteral("z.txt")}}, {QStringLiteral("二"), {}}});
    const LibraryCatalog catalog = build({good, failed}, {}, {{kB, QStringLiteral("目录不可用")}});

    QStringList ids;
    for (const LibraryGroup& g : catalog.groups)
        ids << g.id;
    const QString a = Json::uuidText(kA), b = Json::uuidText(kB);
    // A collection's group id is the source id followed by the collection name. B (0x42) comes
    // before a (0x61) and b (0x62), so the order goes by character code, with no case folding or
    // locale.
    EXPECT_EQ(ids, (QStringList{a + QStringLiteral("B"), a + QStringLiteral("a"), a + QStringLiteral("b"),
                                b + QStringLiteral("一"), b + QStringLiteral("二")}));
    // gone.txt is listed in the collection but not in the snapshot, so it yields no reference.
    EXPECT_EQ(paths(catalog.groups.at(2).refs), QStringList{QStringLiteral("y.txt")});
    EXPECT_EQ(catalog.groups.at(0).detail, QStringLiteral("/data/good"));
    EXPECT_TRUE(catalog.groups.at(0).refs.isEmpty());
    // Index 3 is 一, the first group after the three of kA. A failed source keeps its groups and
    // their references, but the error text takes the place of the directory in detail.
    EXPECT_TRUE(catalog.groups.at(3).unavailable);
    EXPECT_EQ(catalog.groups.at(3).detail, QStringLiteral("目录不可用"));
    EXPECT_EQ(paths(catalog.groups.at(3).refs), QStringList{QStringLiteral("z.txt")});
    EXPECT_EQ(catalog.files.size(), 2); // nothing of the failed source
    // Goes through whatever suggestions exist instead of looking up known ids, so a new kind of
    // suggestion is covered as well.
    for (const LibraryGroup& suggestion : catalog.review) {
        for (const LibraryReference& r : suggestion.refs)
            EXPECT_NE(r.source, kB) << suggestion.id.toStdString();
    }
}

TEST(LibraryCatalog, LibraryCollectionDetailsAndOrder) {
    const InventorySource one = source(kA, QStringLiteral("one"), {file(kA, QStringLiteral("r10.pdf"), 1)});
    const InventorySource two = source(kB, QStringLiteral("two"), {file(kB, QStringLiteral("r2.pdf"), 1)});
    LibraryAlbum handMade = LibraryAlbum::make(QStringLiteral("报告"), {{kA, QStringLiteral("r10.pdf")}, {kB, QStringLiteral("r2.pdf")}});
    LibraryAlbum empty = LibraryAlbum::make(QStringLiteral("空"), {});
    LibraryAlbum smart = LibraryAlbum::make(QStringLiteral("近期"), {}, LibraryRule::parse(QStringLiteral("近一周")));
    // Parsing a phrase leaves the source unset, so limiting the rule to one directory takes a
    // separate assignment.
    LibraryRule inTwo = LibraryRule::parse(QStringLiteral("近一周"));
    inTwo.source = kB;
    LibraryAlbum smartTwo = LibraryAlbum::make(QStringLiteral("二号"), {}, inTwo);
    const LibraryCatalog catalog = build({one, two}, {handMade, empty, smart, smartTwo});

    const LibraryGroup* hand = group(catalog.groups, Json::uuidText(handMade.id));
    ASSERT_TRUE(hand);
    // Counts the directories that the album's references come from, not those in the catalogue: 2
    // here, and 0 for the empty album, although both catalogue sources are the same.
    EXPECT_EQ(hand->detail, QStringLiteral("跨目录 · 2 个目录"));
    EXPECT_EQ(paths(hand->refs), (QStringList{QStringLiteral("r2.pdf"), QStringLiteral("r10.pdf")})); // numbers by value
    EXPECT_EQ(group(catalog.groups, Json::uuidText(empty.id))->detail, QStringLiteral("跨目录 · 0 个目录"));
    const LibraryGroup* all = group(catalog.groups, Json::uuidText(smart.id));
    ASSERT_TRUE(all);
    // A rule without a source reaches across both directories. Each holds a file 1 day old, inside
    // the week, hence two references.
    EXPECT_TRUE(all->detail.startsWith(QStringLiteral("全部目录 · ")));
    EXPECT_EQ(all->refs.size(), 2);
    EXPECT_TRUE(group(catalog.groups, Json::uuidText(smartTwo.id))->detail.startsWith(QStringLiteral("two · ")));
}

// A family is named by what is left once the extension and a version ending are removed.
// 方案_v1.docx, 方案_v2.docx and 方案.pdf therefore meet under 方案, although their types differ.
TEST(LibraryCatalog, VersionFamiliesOfDocumentsNewestFirst) {
    const InventorySource s = source(kA, QStringLiteral("s"),
                                     {file(kA, QStringLiteral("方案_v1.docx"), 10), file(kA, QStringLiteral("方案_v2.docx"), 2),
                                      file(kA, QStringLiteral("方案.pdf")), file(kA, QStringLiteral("单独.docx"), 1),
                                      file(kA, QStringLiteral("pic_v1.png"), 1), file(kA, QStringLiteral("pic_v2.png"), 1)});
    const LibraryCatalog catalog = build({s});
    const LibraryGroup* family = group(catalog.review, QStringLiteral("family:方案"));
    ASSERT_TRUE(family);
    // The undated one counts as the oldest.
    EXPECT_EQ(paths(family->refs),
              (QStringList{QStringLiteral("方案_v2.docx"), QStringLiteral("方案_v1.docx"), QStringLiteral("方案.pdf")}));
    // One file is not enough for a family. The two pic files would be enough by name, but they are
    // images, not documents.
    EXPECT_FALSE(group(catalog.review, QStringLiteral("family:单独")));
    EXPECT_FALSE(group(catalog.review, QStringLiteral("family:pic")));
}

TEST(LibraryCatalog, AddSuggestionsNeedTwoCharactersAndSkipMembers) {
    const InventorySource s = source(kA, QStringLiteral("s"),
                                     {file(kA, QStringLiteral("旅行-照片.txt")), file(kA, QStringLiteral("旅行计划.txt")),
                                      file(kA, QStringLiteral("x-日.txt"))});
    const LibraryAlbum travel = LibraryAlbum::make(QStringLiteral("旅行"), {{kA, QStringLiteral("旅行计划.txt")}});
    const LibraryAlbum day = LibraryAlbum::make(QStringLiteral("日"), {});
    const LibraryCatalog catalog = build({s}, {travel, day});
    const LibraryGroup* add = group(catalog.review, QStringLiteral("add:") + Json::uuidText(travel.id));
    ASSERT_TRUE(add);
    // 旅行计划.txt contains the album name too, but is already a member.
    EXPECT_EQ(paths(add->refs), QStringList{QStringLiteral("旅行-照片.txt")});
    EXPECT_EQ(add->target, travel.id);
    // 日 does occur in x-日.txt, so it is the length of the album name that prevents this
    // suggestion.
    EXPECT_FALSE(group(catalog.review, QStringLiteral("add:") + Json::uuidText(day.id)));
}

// A beginning is the part of a name before a stopping character, and it needs two characters and
// two files. 周报-01 and 周报-02 stop at the hyphen and give 周报. A-1 and A-2 give A, which is too
// short. 周报.docx and 周报.txt have no stop before the extension and give nothing.
TEST(LibraryCatalog, SharedBeginningsAndTheLooseGroup) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList albumNames;
        QStringList prefixes; // expected "prefix:" titles
    } cases[] = {
        {"two weekly reports", {QStringLiteral("周报-01.docx"), QStringLiteral("周报-02.docx")}, {}, {QStringLiteral("周报")}},
        {"a single one", {QStringLiteral("周报-01.docx"), QStringLiteral("other.txt")}, {}, {}},
        {"one-character beginning", {QStringLiteral("A-1.txt"), QStringLiteral("A-2.txt")}, {}, {}},
        {"no stopping character", {QStringLiteral("周报.docx"), QStringLiteral("周报.txt")}, {}, {}},
        {"ideographic space and numerals stop", {QStringLiteral("会议\u3000纪要.txt"), QStringLiteral("会议三.txt")}, {}, {QStringLiteral("会议")}},
        {"suppressed by a collection name", {QStringLiteral("周报-01.docx"), QStringLiteral("周报-02.docx")}, {QStringLiteral("周报")}, {}},
        {"canonically equal beginnings are one", {QStringLiteral("Caf\u00e9-1.txt"), QStringLiteral("Cafe\u0301-2.txt")}, {}, {QStringLiteral("Caf\u00e9")}},
        {"suppressed by the same name in another form", {QStringLiteral("Caf\u00e9-1.txt"), QStringLiteral("Caf\u00e9-2.txt")}, {QStringLiteral("Cafe\u0301")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FileEntry> entries;
        for (const QString& f : c.files)
            entries << file(kA, f);
        QList<LibraryAlbum> albums;
        // These albums matter for their names alone. Their rule finds installers and no case
        // contains one, so they hold no files and cannot shrink the loose group checked below.
        for (const QString& n : c.albumNames)
            albums << LibraryAlbum::make(n, {}, LibraryRule::parse(QStringLiteral("安装包")));
        const LibraryCatalog catalog = build({source(kA, QStringLiteral("s"), entries)}, albums);
        QStringList prefixes;
        for (const LibraryGroup& g : catalog.review) {
            if (g.id.startsWith(QLatin1String("prefix:")))
                prefixes << g.title;
        }
        // QString equality goes by code unit, so for the two spellings of Café the title has to
        // come out in the composed form.
        EXPECT_EQ(prefixes, c.prefixes);
        const LibraryGroup* loose = group(catalog.review, QStringLiteral("loose"));
        ASSERT_TRUE(loose);
        // Being part of a suggestion does not make a file collected: the loose group still holds
        // all files of the case.
        EXPECT_EQ(loose->refs.size(), c.files.size());
    }
    // Everything collected: no loose group.
    const InventorySource s = source(kA, QStringLiteral("s"), {file(kA, QStringLiteral("a.txt")), file(kA, QStringLiteral("b.txt"))},
                                     {{QStringLiteral("c"), {QStringLiteral("a.txt")}}});
    // Either kind of membership counts: a.txt is in the source's own collection, b.txt in the
    // album.
    const LibraryAlbum album = LibraryAlbum::make(QStringLiteral("m"), {{kA, QStringLiteral("b.txt")}});
    EXPECT_FALSE(group(build({s}, {album}).review, QStringLiteral("loose")));
}

TEST(LibraryCatalog, LooseFilesFollowCodePointsAndCollectionNamesMatchFolded) {
    // U+FF41 comes before U+1D400 by code point, though its UTF-16 unit sorts above the surrogate pair.
    const InventorySource s = source(kA, QStringLiteral("s"),
                                     {file(kA, QStringLiteral("\U0001D400.txt")), file(kA, QStringLiteral("\uFF41.txt")),
                                      file(kA, QStringLiteral("b.txt")), file(kA, QStringLiteral("TRAVEL-notes.txt"))});
    const LibraryAlbum travel = LibraryAlbum::make(QStringLiteral("travel"), {});
    const LibraryCatalog catalog = build({s}, {travel});
    const LibraryGroup* loose = group(catalog.review, QStringLiteral("loose"));
    ASSERT_TRUE(loose);
    // T (0x54) comes before b (0x62), so case is not folded for sorting, whereas the album name
    // travel does match TRAVEL-notes.txt below. That file is in both groups, because a suggested
    // addition is not yet a member.
    EXPECT_EQ(paths(loose->refs), (QStringList{QStringLiteral("TRAVEL-notes.txt"), QStringLiteral("b.txt"),
                                               QStringLiteral("\uFF41.txt"), QStringLiteral("\U0001D400.txt")}));
    const LibraryGroup* add = group(catalog.review, QStringLiteral("add:") + Json::uuidText(travel.id));
    ASSERT_TRUE(add);
    EXPECT_EQ(paths(add->refs), QStringList{QStringLiteral("TRAVEL-notes.txt")});
}

TEST(LibraryCatalog, PresetRulesAreOfferedWhenTheyFindFiles) {
    // new.txt is 1 day old and satisfies 近一周. setup.dmg satisfies two presets, 安装包 by its type and
    // 一年前 by its 400 days. Neither file is a sheet, so 本月表格 finds nothing and is not offered.
    const InventorySource s = source(kA, QStringLiteral("s"), {file(kA, QStringLiteral("new.txt"), 1), file(kA, QStringLiteral("setup.dmg"), 400)});
    const LibraryCatalog catalog = build({s});
    EXPECT_TRUE(group(catalog.review, QStringLiteral("rule:近一周")));
    EXPECT_TRUE(group(catalog.review, QStringLiteral("rule:安装包")));
    EXPECT_TRUE(group(catalog.review, QStringLiteral("rule:一年前")));
    EXPECT_FALSE(group(catalog.review, QStringLiteral("rule:本月表格")));
    EXPECT_EQ(group(catalog.review, QStringLiteral("rule:近一周"))->suggestion, LibraryRule::parse(QStringLiteral("近一周")));
}

TEST(LibraryCatalog, CancellationGivesNoCatalogue) {
    CancellationToken token;
    token.cancel();
    const InventorySource s = source(kA, QStringLiteral("s"), {file(kA, QStringLiteral("a.txt"))});
    // Calls LibraryCatalog::build directly, because the helper has no parameter for a token. A
    // token cancelled beforehand must end in the exception, not in an empty or partial catalogue.
    EXPECT_THROW(LibraryCatalog::build({s}, {}, {}, token), Cancelled);
}

} // namespace
} // namespace veldmark
