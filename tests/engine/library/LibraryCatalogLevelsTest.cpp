// The indexed catalogue against the plain one on generated folders, and after levels were read again: what a
// build keeps with the levels it read must never show in a later build's results.
#include "ReferenceCatalog.h"

#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/library/LibraryCatalog.h"
#include "support/TestSupport.h"

#include <random>

namespace veldmark::test {
namespace {

// A fixed moment handed to the builds as their clock, so that rules such as "近一周" do not depend on
// the day the tests run.
const Date kNow = Date::fromDateTime(QDateTime(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc()));

QString nameOf(int i, std::mt19937& random) {
    // The moduli below, 15 and 11, are the lengths of these two lists and must change with them.
    static const char* const kStems[] = {"周报", "方案", "会议纪要", "合同", "IMG_", "report", "Budget", "旅行",
                                         "setup", "Cafe\u0301", "Café", "数据", "截图", "notes", "x"};
    static const char* const kExtensions[] = {"pdf", "docx", "txt", "png", "jpg", "mov", "xlsx", "zip", "md", "dmg", "deb"};
    // Drawn in statements of their own: the order in which a call's arguments are evaluated is not
    // fixed, and another order would give other names from the same seed.
    const QString stem = QString::fromUtf8(kStems[random() % 15]);
    const QString extension = QString::fromLatin1(kExtensions[random() % 11]);
    switch (i % 5) {
    case 0:
        return QStringLiteral("%1-%2.%3").arg(stem).arg(i % 37).arg(extension);
    case 1:
        return QStringLiteral("%1_v%2.%3").arg(stem).arg(i % 5).arg(extension);
    case 2:
        return QStringLiteral("%1 %2.%3").arg(stem).arg(i).arg(extension);
    case 3:
        return QStringLiteral("%1%2（%3）.%4").arg(stem).arg(i % 31).arg(i % 3).arg(extension);
    default:
        return QStringLiteral("%1%2.%3").arg(stem).arg(QChar(0x4E00 + int(random() % 40))).arg(extension);
    }
}

// Six places in turn: the root, three fixed folders and two generated ones, as dir0/sub4 for i = 4
// and dir1/sub5 for i = 5. No file is put directly in 文档/2026 or src, so these are folders with
// levels below them but no records of their own.
QString levelOf(int i) {
    switch (i % 6) {
    case 0:
        return QString();
    case 1:
        return QStringLiteral("文档");
    case 2:
        return QStringLiteral("文档/2026/项目");
    case 3:
        return QStringLiteral("src/node_modules/pkg");
    default:
        return QStringLiteral("dir%1/sub%2").arg(i % 4).arg(i % 7);
    }
}

FileEntry record(const QString& root, const QString& relativePath, std::mt19937& random) {
    FileEntry entry;
    entry.relativePath = relativePath;
    entry.url = root + QLatin1Char('/') + relativePath;
    if (random() % 17 != 0)
        entry.size = qint64(random() % 3'000'000'000LL);
    // The remainder is unsigned, so it is made a double before the minus; negated first it would
    // wrap round to a huge positive number. Dates lie within three years before kNow.
    if (random() % 13 != 0)
        entry.modifiedAt = kNow.addingSeconds(-double(random() % (3 * 365 * 86400)));
    return entry;
}

// Records of distinct paths, as a scan gives them (a name met again is left out).
QList<FileEntry> records(const QString& root, int first, int count, std::mt19937& random) {
    QList<FileEntry> made;
    QSet<QString> paths;
    // A name is drawn for each i, even one that is then left out, but record() draws only for
    // those kept. The list may be shorter than count.
    for (int i = first; i < first + count; ++i) {
        const QString level = levelOf(i);
        const QString name = nameOf(i, random);
        const QString path = level.isEmpty() ? name : level + QLatin1Char('/') + name;
        if (!paths.contains(path)) {
            paths.insert(path);
            made << record(root, path, random);
        }
    }
    return made;
}

InventorySource folder(const QString& root, QList<FileEntry> entries) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = root;
    QMap<QString, QSet<QString>> collections;
    // Collection c takes records c, c + 41, c + 82 and so on, by their place in the list as given,
    // and one path that no record has.
    for (int c = 0; c < 3; ++c) {
        QSet<QString>& paths = collections[QStringLiteral("目录合集%1").arg(c)];
        for (qsizetype k = c; k < entries.size(); k += 41)
            paths.insert(entries.at(k).relativePath);
        paths.insert(QStringLiteral("gone/never.txt"));
    }
    source.collections = collections;
    // Moved in last, since the loop above still reads the list.
    source.snapshot = FileInventory(std::move(entries));
    return source;
}

// sources must not be empty: the index below is taken modulo its size, and one rule is tied to its
// last source. Six hand-made albums come first, then ten with rules, 智能0 to 智能9. A caller that
// changes albums[0] relies on that order.
QList<LibraryAlbum> albumsOver(const QList<InventorySource>& sources) {
    QList<LibraryAlbum> albums;
    const char* const kNames[] = {"周报", "旅行", "x", "Cafe\u0301", "项目 7", "数据"};
    for (int a = 0; a < 6; ++a) {
        QSet<LibraryReference> members;
        const InventorySource& source = sources.at(a % sources.size());
        const FileInventory::Entries entries = source.snapshot->entries();
        for (qsizetype k = a; k < entries.size(); k += 53)
            members.insert(LibraryReference{source.id, entries.at(k).relativePath});
        members.insert(LibraryReference{QUuid::createUuid(), QStringLiteral("elsewhere.txt")});
        albums << LibraryAlbum::make(QString::fromUtf8(kNames[a]), members);
    }
    const auto rule = [](const char* phrase) { return LibraryRule::parse(QString::fromUtf8(phrase)); };
    QList<LibraryRule> rules{rule("近一周"), rule("本月表格"), rule("超过 1GB 的视频"), rule("安装包"),
                             rule("周报"), rule("最近修改的PDF")};
    LibraryRule typed;
    typed.type = QStringLiteral("md");
    typed.location = QStringLiteral("文档");
    rules << typed;
    LibraryRule direct = rule("大文件");
    direct.directParent = QString();
    rules << direct;
    LibraryRule project;
    project.project = QStringLiteral("src");
    project.filters.sort = InventoryFileFilters::Sort::oldest;
    project.source = sources.constLast().id;
    rules << project;
    LibraryRule below;
    below.filters.directory = QStringLiteral("dir1");
    below.filters.sort = InventoryFileFilters::Sort::smallest;
    rules << below;
    for (qsizetype r = 0; r < rules.size(); ++r)
        albums << LibraryAlbum::make(QStringLiteral("智能%1").arg(r), {}, rules.at(r));
    return albums;
}

void expectSame(const LibraryCatalog& built, const ReferenceCatalog& plain) {
    // With equal sizes, finding every expected reference also shows that built has no others.
    ASSERT_EQ(built.files.size(), plain.files.size());
    for (auto it = plain.files.cbegin(); it != plain.files.cend(); ++it) {
        const FileEntry* found = built.files.find(it.key());
        ASSERT_TRUE(found) << it.key().path.toStdString();
        EXPECT_EQ(found->url, it->url);
    }
    const auto compare = [](const QList<LibraryGroup>& a, const QList<LibraryGroup>& b, const char* list) {
        ASSERT_EQ(a.size(), b.size()) << list;
        // Groups are compared by place, so their order counts too. The equality is the full check;
        // the two comparisons before it say what differs when it fails.
        for (qsizetype i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(b.at(i).id.toStdString());
            EXPECT_EQ(a.at(i).id, b.at(i).id);
            EXPECT_EQ(a.at(i).refs.size(), b.at(i).refs.size());
            EXPECT_TRUE(a.at(i) == b.at(i));
        }
    };
    compare(built.groups, plain.groups, "groups");
    compare(built.review, plain.review, "review");
}

LibraryCatalog build(const QList<InventorySource>& sources, const QList<LibraryAlbum>& albums,
                     const QHash<QUuid, QString>& errors = {}, LibraryCatalog::Memory* memory = nullptr,
                     Date now = kNow) {
    // The clock is a function that gives one fixed time, however often a build asks. With memory
    // null a build may still find what earlier builds kept with the levels' chunks, which is why
    // readAfresh() exists.
    return LibraryCatalog::build(sources, errors, albums, CancellationToken::none(), [now] { return now; }, {}, memory);
}

ReferenceCatalog plainBuild(const QList<InventorySource>& sources, const QList<LibraryAlbum>& albums,
                            const QHash<QUuid, QString>& errors = {}, Date now = kNow) {
    return ReferenceCatalog::build(sources, errors, albums, [now] { return now; });
}

// The same records in chunks of their own, so that nothing kept with the earlier chunks is read.
QList<InventorySource> readAfresh(QList<InventorySource> sources) {
    for (InventorySource& source : sources)
        source.snapshot = FileInventory(source.snapshot->entries().toList());
    return sources;
}

TEST(LibraryCatalogLevels, TheIndexedBuildGivesThePlainOnesCatalogue) {
    // A fixed seed gives the same records in each run; drawing once more anywhere would change
    // those made after it.
    std::mt19937 random(7);
    const InventorySource documents = folder(QStringLiteral("/home/u/文稿"), records(QStringLiteral("/home/u/文稿"), 0, 1800, random));
    const InventorySource desktop = folder(QStringLiteral("/home/u/Desktop"), records(QStringLiteral("/home/u/Desktop"), 1800, 1200, random));
    // The desktop's records once more under another root and identifier. The collections copied
    // along stay valid, because the relative paths do not change.
    InventorySource unsorted = desktop;
    unsorted.id = QUuid::createUuid();
    unsorted.directory = QStringLiteral("/home/u/Music");
    QList<FileEntry> sorted;
    for (FileEntry entry : desktop.snapshot->entries()) {
        entry.url = QStringLiteral("/home/u/Music/") + entry.relativePath;
        sorted << entry;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const FileEntry& a, const FileEntry& b) {
        return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
    });
    unsorted.snapshot = FileInventory(sorted);
    // A folder inside another: the same file may come through both.
    InventorySource inner;
    inner.id = QUuid::createUuid();
    inner.directory = QStringLiteral("/home/u/文稿/文档");
    QList<FileEntry> innerRecords;
    for (const FileEntry& entry : documents.snapshot->entries()) {
        if (entry.relativePath.startsWith(QStringLiteral("文档/"))) {
            FileEntry copy = entry;
            // "文档/" is three UTF-16 units long, so "文档/2026/项目/x" becomes "2026/项目/x". The url is
            // left as it was, so both folders lead to the same file.
            copy.relativePath = entry.relativePath.mid(3);
            innerRecords << copy;
        }
    }
    inner.snapshot = FileInventory(innerRecords);

    // Folders whose names are canonically equal: their records interleave in the plain order.
    QList<FileEntry> twinRecords;
    // Two spellings of one name, and the second inside the first. The lone Café.txt added
    // afterwards has the folders' name as its stem.
    for (const char* folderName : {"Café", "Cafe\u0301", "Café/Cafe\u0301"}) {
        for (const char* name : {"a.txt", "b.txt", "Café-1.docx", "c"}) {
            const QString path = QString::fromUtf8(folderName) + QLatin1Char('/') + QString::fromUtf8(name);
            twinRecords << record(QStringLiteral("/home/u/Twins"), path, random);
        }
    }
    twinRecords << record(QStringLiteral("/home/u/Twins"), QStringLiteral("Café.txt"), random);
    const InventorySource twins = folder(QStringLiteral("/home/u/Twins"), twinRecords);

    // Names at the edges of a beginning: one character of two units, control and other white space, numerals.
    QList<FileEntry> edgeRecords;
    // "ab\x1f" and "cd" are separate literals because a \x escape takes in all hexadecimal digits
    // that follow, and c and d are such digits.
    for (const char* stem : {"😀", "ก้", "ab\vcd", "ab\x1f" "cd", "ab\u00a0cd", "周一会", "Ⅻab", "x\u200dy", "e\u0301", "ab"}) {
        for (const char* rest : {" 1.txt", "-2.md", "3.png"})
            edgeRecords << record(QStringLiteral("/home/u/Edges"), QString::fromUtf8(stem) + QString::fromUtf8(rest), random);
    }
    const InventorySource edges = folder(QStringLiteral("/home/u/Edges"), edgeRecords);
    // More records than one block of the snapshot's order holds: the first members of a list are found by the
    // places of the blocks before any record is placed.
    const InventorySource large = folder(QStringLiteral("/home/u/Large"), records(QStringLiteral("/home/u/Large"), 3000, 6000, random));

    const struct {
        const char* name;
        QList<InventorySource> sources;
        QHash<QUuid, QString> errors;
    } cases[] = {
        {"canonically equal folder names", {twins, documents}, {}},
        {"names at the edges of a beginning", {edges}, {}},
        {"one folder", {documents}, {}},
        {"two folders", {documents, desktop}, {}},
        {"a folder of several blocks", {large, desktop}, {}},
        {"records in the scanner's order", {unsorted, documents}, {}},
        {"a folder with an error", {documents, desktop}, {{desktop.id, QStringLiteral("目录不可用")}}},
        {"a folder inside another", {documents, inner}, {}},
        {"no records", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // albumsOver() needs a source, so the case without any goes without albums.
        const QList<LibraryAlbum> albums = c.sources.isEmpty() ? QList<LibraryAlbum>{} : albumsOver(c.sources);
        expectSame(build(c.sources, albums, c.errors), plainBuild(c.sources, albums, c.errors));
    }
}

// Held: each catalogue lives on past the next build (as while the window shows it), so the next build copies what
// the two share; otherwise each one goes before the next build, which may then take over what it kept.
void expectLevelsReadAgainAsAFreshBuild(bool held) {
    // The run below keeps one memory through changes to two folders and compares each incremental
    // build with one from fresh chunks and with the plain catalogue.
    std::mt19937 random(11);
    // A braced list evaluates its elements in order, so the records of /srv/a are drawn before
    // those of /srv/b.
    QList<InventorySource> sources{
        folder(QStringLiteral("/srv/a"), records(QStringLiteral("/srv/a"), 0, 1500, random)),
        folder(QStringLiteral("/srv/b"), records(QStringLiteral("/srv/b"), 1500, 900, random))};
    QList<LibraryAlbum> albums = albumsOver(sources);
    // Half of one level's files named after a hand-made collection are in it: when that level is read again their
    // records move, and they must stay out of the collection's name suggestion.
    bool collect = true;
    for (const FileEntry& entry : sources.at(0).snapshot->filesIn(QStringLiteral("文档/2026/项目"))->entries()) {
        // collect flips at a matching record only, since && stops before it otherwise. The first
        // match turns it false and is passed over, the second turns it true and is inserted, and
        // so on.
        if (entry.relativePath.contains(QStringLiteral("周报")) && (collect = !collect))
            albums[0].members.insert(LibraryReference{sources.at(0).id, entry.relativePath});
    }
    // The incremental builds hand each other what they keep, as the window's do.
    LibraryCatalog::Memory memory;
    // This first catalogue is a temporary, gone at the end of the statement whether held or not;
    // memory lives on for the builds below.
    expectSame(build(sources, albums, {}, &memory), plainBuild(sources, albums));

    // Gives one level new records through replacingLevel, as a reading would. A negative count
    // keeps the old records, and the second loop then does not run; a count of 0 leaves the level
    // empty; removed names folders whose levels go as well.
    const auto reread = [&](qsizetype s, const QString& level, int first, int count, const QSet<QString>& removed,
                            bool tied) {
        InventorySource& source = sources[s];
        QList<FileEntry> files;
        if (count < 0) {
            // The level's records read again as they were, into a chunk of their own.
            const FileInventory::LevelFilesPtr was = source.snapshot->filesIn(level);
            files = QList<FileEntry>(was->entries().cbegin(), was->entries().cend());
        }
        QSet<QString> names;
        // With tied, i % 4 limits the names to v0 to v3: the three tied steps give v0 to v2, v0 to
        // v3 and v1 to v3, so v1 and v2 turn up in three levels.
        for (int i = first; i < first + count; ++i) {
            // Tied: versions of one document modified at one moment, in every level read so.
            const QString name = tied ? QStringLiteral("版本合同_v%1.docx").arg(i % 4) : nameOf(i, random);
            if (!names.contains(name)) {
                names.insert(name);
                files << record(source.directory, level.isEmpty() ? name : level + QLatin1Char('/') + name, random);
                if (tied)
                    files.last().modifiedAt = kNow.addingSeconds(-3600);
            }
        }
        source.snapshot = source.snapshot->replacingLevel(level, files, {}, removed, CancellationToken::none());
    };
    // One change and the build after it. The parts take effect in a fixed order: the clock moves,
    // the level is read, `then` is applied, dated records are added, and the catalogue is built.
    struct Step {
        const char* name;
        qsizetype source;
        QString level;
        int first;
        int count;
        QSet<QString> removed;
        bool tied = false;
        enum Then { none, swapSources, collectOne, intoFolderCollection, failFirst } then = none;
        // Records dated exactly on the rules' date edges at this build's moment or the next one's, which the
        // clock then moves into or out of their windows; the clock moves `clock` seconds before this build.
        enum Dated { undated, onTheseEdges, onTheNextEdges } dated = undated;
        double clock = 7 * 3600;
    };
    constexpr double kBack = -7 * 3600;
    // The steps run on one state, so their order counts. The step with swapSources reads its level
    // first and swaps afterwards; from the next step on, source 0 is /srv/b and source 1 is
    // /srv/a. Numbers from 9000 up lie above the first records' 0 to 2399, so names that hold i
    // itself are new.
    const Step steps[] = {
        {"a level read again as it was", 0, QStringLiteral("文档/2026/项目"), 0, -1, {}},
        {"a level with fewer records", 0, QStringLiteral("文档"), 9000, 40, {}},
        {"a level with more records", 1, QStringLiteral("dir1/sub4"), 9100, 300, {}},
        {"the root level", 0, QString(), 9500, 12, {}},
        {"a new level", 1, QStringLiteral("新建文件夹"), 9600, 25, {}},
        {"records dated on the next build's edges", 0, QStringLiteral("dir3/sub3"), 9650, 10, {}, false, Step::none,
         Step::onTheNextEdges},
        {"records dated on this build's edges", 1, QStringLiteral("dir2/sub2"), 9660, 10, {}, false, Step::none,
         Step::onTheseEdges},
        {"records dated on the edges of the next build, whose clock goes back", 1, QStringLiteral("dir3/sub1"), 9670,
         10, {}, false, Step::none, Step::onTheNextEdges},
        {"the clock set back, with records dated on its edges", 0, QStringLiteral("dir0/sub2"), 9680, 10, {}, false,
         Step::none, Step::onTheseEdges, kBack},
        {"the clock set back again", 0, QStringLiteral("dir1/sub5"), 9690, 10, {}, false, Step::none, Step::undated,
         kBack},
        {"a level emptied and a folder removed", 0, QStringLiteral("dir2/sub2"), 0, 0, {QStringLiteral("src")}},
        {"a level read again with its sub-folder's levels gone", 0, QStringLiteral("文档"), 9700, 30,
         {QStringLiteral("文档/2026")}},
        {"versions of one moment in one level", 0, QStringLiteral("dir1/sub1"), 0, 3, {}, true},
        {"the same versions in a level of another folder", 1, QStringLiteral("dir3/sub3"), 0, 4, {}, true},
        {"and in a second level of the first", 0, QStringLiteral("dir0/sub0"), 1, 3, {}, true},
        {"files moved out of their families", 0, QStringLiteral("dir1/sub1"), 9800, 20, {}},
        {"the folders in the other order", 1, QStringLiteral("dir2/sub5"), 9900, 10, {}, false, Step::swapSources},
        {"a file taken into a hand-made collection", 0, QStringLiteral("dir3/sub3"), 10000, 15, {}, false, Step::collectOne},
        {"a file moved into a named folder collection", 0, QStringLiteral("文档"), 10050, 15, {}, false,
         Step::intoFolderCollection},
        {"a level of the other folder emptied", 1, QStringLiteral("dir0/sub0"), 10050, 0, {}},
        {"a folder failing", 1, QStringLiteral("dir0/sub0"), 10100, 15, {}, false, Step::failFirst},
    };
    QHash<QUuid, QString> errors;
    // Each step's catalogue is compared after the next step's build: its lists, made when first read, are read
    // only once a later build has taken over what this one kept.
    struct Built {
        std::string step;
        LibraryCatalog incremental;
        LibraryCatalog full;
        ReferenceCatalog plain;
    };
    std::optional<Built> last;
    const auto compareLast = [&last] {
        // Nothing is kept before the first step, nor between steps when catalogues are not held.
        if (!last)
            return;
        SCOPED_TRACE(last->step);
        EXPECT_EQ(last->incremental.groups, last->full.groups);
        EXPECT_EQ(last->incremental.review, last->full.review);
        expectSame(last->incremental, last->plain);
    };
    // The clock moves by a few hours a build (twice backwards), so the rules' modification windows move with it.
    Date now = kNow;
    for (size_t at = 0; at < std::size(steps); ++at) {
        const Step& step = steps[at];
        // The first build here is 7 hours after kNow, the eighth 56; the next two go back to 49
        // and 42, and the last is at 119.
        now = now.addingSeconds(step.clock);
        reread(step.source, step.level, step.first, step.count, step.removed, step.tied);
        if (step.then == Step::swapSources)
            sources.swapItemsAt(0, 1);
        if (step.then == Step::collectOne)
            albums[0].members.insert(LibraryReference{sources.at(1).id, sources.at(1).snapshot->entries().at(3).relativePath});
        if (step.then == Step::intoFolderCollection) {
            (*sources[0].collections)[QStringLiteral("目录合集1")].insert(sources.at(0).snapshot->entries().at(5).relativePath);
            (*sources[0].collections)[QStringLiteral("目录合集2")].remove(sources.at(0).snapshot->entries().at(2).relativePath);
        }
        if (step.then == Step::failFirst)
            errors.insert(sources.at(0).id, QStringLiteral("目录不可用"));
        if (step.dated != Step::undated) {
            const bool next = step.dated == Step::onTheNextEdges && at + 1 < std::size(steps);
            // The step before the first backward one builds at 56 hours and the next at 49, so its
            // records are dated on the edges at 49.
            const Date moment = next ? now.addingSeconds(steps[at + 1].clock) : now;
            const QString root = sources.at(step.source).directory;
            const FileInventory::LevelFilesPtr was = sources.at(step.source).snapshot->filesIn(step.level);
            // The level is replaced a second time, so its records are copied first and the dated
            // ones added to them; without the copy the reading just made would be lost.
            QList<FileEntry> files(was->entries().cbegin(), was->entries().cend());
            QList<LibraryRule> rules;
            for (const QString& phrase : LibraryCatalog::presetPhrases())
                rules << LibraryRule::parse(phrase);
            for (const LibraryAlbum& album : std::as_const(albums)) {
                if (album.rule)
                    rules << *album.rule;
            }
            for (const LibraryRule& rule : std::as_const(rules)) {
                // Rules without a modification window have no date edge to try.
                if (rule.filters.modified == InventoryFileFilters::Modified::any)
                    continue;
                const InventoryFileFilters::Test test(rule.filters, moment, QTimeZone::systemTimeZone());
                for (const Date edge : test.edges()) {
                    // A spreadsheet and a PDF for each edge, since some rules take files of one
                    // type: "本月表格" wants the first and "最近修改的PDF" the second.
                    for (const char* extension : {"xlsx", "pdf"}) {
                        const QString name = QStringLiteral("边界%1.").arg(files.size()) + QLatin1String(extension);
                        files << record(root, step.level + QLatin1Char('/') + name, random);
                        files.last().modifiedAt = edge;
                    }
                }
            }
            sources[step.source].snapshot =
                sources.at(step.source).snapshot->replacingLevel(step.level, files, {}, {}, CancellationToken::none());
        }
        LibraryCatalog incremental = build(sources, albums, errors, &memory, now);
        // When held, last is still the step before, so its catalogue has lived through the build
        // just made.
        compareLast();
        // The full build gets no memory, so that what the incremental builds hand on is left
        // alone.
        last.emplace(Built{step.name, std::move(incremental), build(readAfresh(sources), albums, errors, nullptr, now),
                           plainBuild(sources, albums, errors, now)});
        // Compared at once and destroyed, so that the next build finds nothing else using what
        // this one kept.
        if (!held) {
            compareLast();
            last.reset();
        }
    }
    // When held, the last step has no later build to bring about its comparison.
    compareLast();
}

TEST(LibraryCatalogLevels, AfterLevelsAreReadAgainTheCatalogueIsThatOfAFreshBuild) {
    // Both runs start from the same seed and so see the same names, sizes and dates; the
    // identifiers are new.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "each catalogue held past the next build" : "each catalogue gone before the next build");
        expectLevelsReadAgainAsAFreshBuild(held);
    }
}

} // namespace
} // namespace veldmark::test
