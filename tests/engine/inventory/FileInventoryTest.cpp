#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <random>

using namespace veldmark;

namespace {

FileEntry entry(const QString& relativePath, std::optional<DocumentText> document = std::nullopt) {
    FileEntry e;
    e.url = QStringLiteral("/root/") + relativePath;
    e.relativePath = relativePath;
    e.document = std::move(document);
    return e;
}

template <typename Entries> QStringList paths(const Entries& entries) {
    QStringList out;
    for (const auto& e : entries) {
        out.append(e.relativePath);
    }
    return out;
}

// Every level's records, in the snapshot order one sort gives them.
QList<FileEntry> inSnapshotOrder(const QMap<QString, QList<FileEntry>>& levels) {
    QList<FileEntry> all;
    for (const QList<FileEntry>& files : levels) {
        all.append(files);
    }
    std::sort(all.begin(), all.end(), [](const FileEntry& a, const FileEntry& b) {
        return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
    });
    return all;
}

// Each level's positions in `inventory` hold that level's records, in order.
void expectPositions(const FileInventory& inventory, const QMap<QString, QList<FileEntry>>& levels) {
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QList<qsizetype> positions = inventory.positionsIn(it.key());
        ASSERT_EQ(positions.size(), it.value().size());
        for (qsizetype i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(inventory.entries().at(positions[i]).relativePath, it.value()[i].relativePath);
        }
    }
}

} // namespace

TEST(FileInventory, MinimalEntryDecodesWithEverythingElseAbsent) {
    const QJsonObject object{{QStringLiteral("url"), QStringLiteral("file:///root/a%20b.txt")},
                             {QStringLiteral("relativePath"), QStringLiteral("a b.txt")}};
    const FileEntry decoded = fileEntryFromJson(object);
    EXPECT_EQ(decoded.url, QStringLiteral("/root/a b.txt"));
    EXPECT_EQ(decoded.name(), QStringLiteral("a b.txt"));
    EXPECT_FALSE(decoded.size || decoded.modifiedAt || decoded.typeDescription || decoded.allocatedSize ||
                 decoded.filesystemID || decoded.observedAvailability || decoded.changedAt || decoded.document);
    EXPECT_EQ(decoded.availability(), FileAvailability::unavailable);
    EXPECT_FALSE(decoded.documentStatus().has_value());
    EXPECT_EQ(toJson(decoded), object);
}

TEST(FileInventory, FullEntryRoundTripsAndRejectsBadValues) {
    FileEntry e = entry(QStringLiteral("Docs/报告.pdf"),
                        DocumentText::searchable({{QStringLiteral("第一页"), 1, std::nullopt}}));
    e.size = 1234;
    e.modifiedAt = Date{700000000.25};
    e.typeDescription = QStringLiteral("PDF 文档");
    e.allocatedSize = 4096;
    e.filesystemID = QStringLiteral("ABCD:42");
    e.observedAvailability = FileAvailability::cloudOnly;
    e.changedAt = Date::fromUnix(1700000000.123456789);
    const QJsonObject json = toJson(e);
    EXPECT_EQ(json.value(QStringLiteral("observedAvailability")).toString(), QStringLiteral("仅云端"));
    const FileEntry back = fileEntryFromJson(Json::parseObject(Json::compact(json)));
    EXPECT_EQ(toJson(back), json);
    EXPECT_EQ(back.changedAt, e.changedAt);

    struct Bad {
        const char* name;
        QString key;
        QJsonValue value;
    };
    for (const Bad& c : QList<Bad>{{"english availability", QStringLiteral("observedAvailability"),
                                    QStringLiteral("cloudOnly")},
                                   {"size as text", QStringLiteral("size"), QStringLiteral("12")},
                                   {"fractional size", QStringLiteral("size"), 12.5},
                                   {"size beyond 64 bits", QStringLiteral("size"), 1e19},
                                   {"missing path", QStringLiteral("relativePath"), QJsonValue::Undefined}}) {
        SCOPED_TRACE(c.name);
        QJsonObject broken = json;
        if (c.value.isUndefined()) {
            broken.remove(c.key);
        } else {
            broken.insert(c.key, c.value);
        }
        EXPECT_THROW(fileEntryFromJson(broken), DecodingError);
    }
}

TEST(FileInventory, SnapshotWithoutLevelMapKeepsItAbsent) {
    const QJsonObject object{{QStringLiteral("entries"), QJsonArray{}}, {QStringLiteral("issues"), QJsonArray{}}};
    const FileInventory decoded = fileInventoryFromJson(object);
    EXPECT_FALSE(decoded.loadedDirectories().has_value());
    EXPECT_EQ(toJson(decoded), object);

    FileInventory withLevels;
    withLevels.setLoadedDirectories(QMap<QString, QStringList>{{QString(), {QStringLiteral("A")}},
                                                               {QStringLiteral("A"), {}}});
    withLevels.issues = {{QStringLiteral("/root/x"), QStringLiteral("无法读取")}};
    const FileInventory back = fileInventoryFromJson(toJson(withLevels));
    EXPECT_EQ(back.loadedDirectories()->toMap(), withLevels.loadedDirectories()->toMap());
    EXPECT_EQ(back.issues, withLevels.issues);
}

TEST(FileInventory, SearchMatchesEveryTermInPathOrSearchableText) {
    const FileInventory inventory({
        entry(QStringLiteral("Reports/Résumé.PDF"),
              DocumentText::searchable({{QStringLiteral("cover"), 1, std::nullopt},
                                        {QStringLiteral("quarterly budget"), 2, std::nullopt}})),
        entry(QStringLiteral("Reports/resume-notes.txt")),
        entry(QStringLiteral("Other/budget.txt"), DocumentText::unavailable(QStringLiteral("无可搜索文本"))),
        entry(QStringLiteral("Other/locked.pdf"), DocumentText::unavailable(QStringLiteral("resume budget"))),
    });
    struct Case {
        const char* name;
        QString query;
        QStringList expected;
    };
    const QList<Case> cases{
        {"blank query keeps all", QStringLiteral("  \n"), paths(inventory.entries())},
        {"accent and case insensitive", QStringLiteral("resume"),
         {QStringLiteral("Reports/Résumé.PDF"), QStringLiteral("Reports/resume-notes.txt")}},
        {"second term only in page text", QStringLiteral("resume budget"), {QStringLiteral("Reports/Résumé.PDF")}},
        {"unavailable text never matches", QStringLiteral("locked budget"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths(inventory.search(c.query)), c.expected);
    }
}

TEST(FileInventory, MetadataOnlyDropsDocumentsAndNeedsIndexingAgain) {
    const FileInventory inventory({entry(QStringLiteral("a.pdf"), DocumentText::unavailable(QStringLiteral("加密"))),
                                   entry(QStringLiteral("b.zip"))},
                                  {{QStringLiteral("/root/c"), QStringLiteral("x")}},
                                  QMap<QString, QStringList>{{QString(), {}}});
    EXPECT_FALSE(inventory.needsDocumentIndexing());
    const FileInventory stripped = inventory.metadataOnly();
    EXPECT_FALSE(stripped.entries().at(0).document.has_value());
    EXPECT_EQ(stripped.issues, inventory.issues);
    EXPECT_EQ(stripped.loadedDirectories()->toMap(), inventory.loadedDirectories()->toMap());
    EXPECT_TRUE(stripped.needsDocumentIndexing());

    // The extension is lower-cased before the look-up.
    const FileInventory upper({entry(QStringLiteral("A.PDF"))});
    EXPECT_TRUE(upper.needsDocumentIndexing());
}

TEST(FileInventory, IdentityNeedsBothParts) {
    EXPECT_EQ(filesystemIdentity(QStringLiteral("VOL"), 42u), QStringLiteral("VOL:42"));
    EXPECT_FALSE(filesystemIdentity(std::nullopt, 42u).has_value());
    EXPECT_FALSE(filesystemIdentity(QStringLiteral("VOL"), std::nullopt).has_value());
}

TEST(FileInventory, KeepsTheGivenOrderWhileHoldingRecordsPerLevel) {
    const QStringList given{QStringLiteral("b/x.txt"), QStringLiteral("a.txt"), QStringLiteral("b/y.txt"),
                            QStringLiteral("c/d/z.txt"), QStringLiteral("0.txt")};
    QList<FileEntry> records;
    for (const QString& path : given) {
        records.append(entry(path));
    }
    const FileInventory inventory(records, {}, QMap<QString, QStringList>{{QString(), {QStringLiteral("b")}},
                                                                          {QStringLiteral("e"), {}}});
    EXPECT_EQ(paths(inventory.entries()), given);
    EXPECT_EQ(paths(inventory.filesIn(QStringLiteral("b"))->entries()),
              (QStringList{QStringLiteral("b/x.txt"), QStringLiteral("b/y.txt")}));
    EXPECT_EQ(inventory.filesIn(QStringLiteral("e")), nullptr) << "a read level without files holds no records";
    EXPECT_EQ(inventory.levelPaths(),
              (QStringList{QString(), QStringLiteral("b"), QStringLiteral("c/d"), QStringLiteral("e")}));
    EXPECT_EQ(inventory.loadedDirectories()->keys(), (QStringList{QString(), QStringLiteral("e")}));
    EXPECT_FALSE(inventory.loadedDirectories()->contains(QStringLiteral("b")));

    // Replacing one level's records keeps the order and shares the rest.
    QList<FileEntry> changed = inventory.filesIn(QStringLiteral("b"))->entries();
    changed[1].size = 7;
    const auto chunk = std::make_shared<const FileInventory::LevelFiles>(changed);
    const FileInventory replaced = inventory.replacingFiles({{inventory.filesIn(QStringLiteral("b")).get(), chunk}});
    EXPECT_EQ(paths(replaced.entries()), given);
    EXPECT_EQ(replaced.entries().at(2).size, 7);
    EXPECT_EQ(&replaced.entries().at(1), &inventory.entries().at(1));
    const auto differing = FileInventory::differingLevels(inventory, replaced);
    ASSERT_EQ(differing.size(), 1);
    EXPECT_EQ(differing.first().path, QStringLiteral("b"));
    EXPECT_EQ(differing.first().after, chunk);
}

TEST(FileInventory, TagsPatchedAsLevelsGoIntoBlocksAreThoseMadeFromTheBlocks) {
    // The order's blocks get a level's records put in with their tags patched, and are cut in parts when
    // they outgrow a block: levels small and large (more than a block) land before, between, inside and
    // after the records of others, are read again and go; after each read every block's tag is the one made
    // from its records, and the snapshot holds what one build holds.
    std::mt19937 random(3);
    QMap<QString, QList<FileEntry>> expected;
    FileInventory inventory;
    const auto read = [&](const QString& level, int count, const QSet<QString>& removed = {}) {
        QList<FileEntry> files;
        for (int f = 0; f < count; ++f) {
            // Names that sort around the sub-folders' ("m" between "d…/a" and "d…/z"), so that a level
            // lands inside the records of the level above.
            const QString name = QStringLiteral("%1%2.txt").arg(QLatin1Char("amz"[f % 3])).arg(f);
            files.append(entry(level.isEmpty() ? name : level + QLatin1Char('/') + name));
        }
        std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
            return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
        });
        inventory = inventory.replacingLevel(level, files, {}, removed, CancellationToken::none());
        expected[level] = files;
        for (const QString& folder : removed) {
            expected.removeIf([&](const auto& it) {
                return it.key() == folder || it.key().startsWith(folder + QLatin1Char('/'));
            });
        }
        const FileInventory::Entries entries = inventory.entries();
        for (qsizetype b = 0; b < entries.blockCount(); ++b) {
            const FileInventory::OrderTag made(*entries.blockPtr(b));
            ASSERT_EQ(entries.blockTag(b).runs, made.runs) << "block " << b << " after reading " << level.toStdString();
        }
    };
    QStringList levels{QString()};
    for (int i = 0; i < 40; ++i) {
        levels.append(QStringLiteral("d%1").arg(i));
        levels.append(QStringLiteral("d%1/m").arg(i));
    }
    std::shuffle(levels.begin(), levels.end(), random);
    for (const QString& level : std::as_const(levels)) {
        read(level, level.size() % 7 == 2 ? 2500 : 1 + int(random() % 60));
    }
    for (int i = 0; i < 40; i += 3) {
        read(QStringLiteral("d%1").arg(i), 1 + int(random() % 300), i % 2 ? QSet<QString>{} : QSet{QStringLiteral("d%1/m").arg(i)});
    }
    read(QString(), 5000);

    const QList<FileEntry> all = inSnapshotOrder(expected);
    EXPECT_EQ(paths(inventory.entries()), paths(all));
    expectPositions(inventory, expected);
}

TEST(FileInventory, ManyLevelEditsHoldWhatOneBuildOfTheSameRecordsHolds) {
    // Levels read one after another in path order (each lands after every other, in blocks of its own until
    // they are packed again), then nested ones in a scattered order, then folders removed from their parent:
    // however the blocks were split and joined on the way, the snapshot holds what one build holds.
    const auto records = [](const QString& level, int count) {
        QList<FileEntry> files;
        for (int f = 0; f < count; ++f) {
            const QString name = QStringLiteral("f%1.txt").arg(f, 2, 10, QLatin1Char('0'));
            files.append(entry(level.isEmpty() ? name : level + QLatin1Char('/') + name));
        }
        return files;
    };
    QMap<QString, QList<FileEntry>> expected;
    FileInventory inventory;
    const auto read = [&](const QString& level, int count, const QSet<QString>& removed = {}) {
        inventory = inventory.replacingLevel(level, records(level, count), {}, removed, CancellationToken::none());
        expected[level] = records(level, count);
        for (const QString& folder : removed) {
            expected.removeIf([&](const auto& it) {
                return it.key() == folder || it.key().startsWith(folder + QLatin1Char('/'));
            });
        }
    };
    std::mt19937 random(33);
    QStringList nested;
    for (int i = 0; i < 600; ++i) {
        const QString level = QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'));
        read(level, 1 + int(random() % 3));
        nested.append(level + QStringLiteral("/e"));
    }
    std::shuffle(nested.begin(), nested.end(), random);
    for (const QString& level : nested) {
        read(level, 1 + int(random() % 4));
    }
    for (int i = 0; i < 600; i += 7) {
        const QString level = QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 2 == 0) {
            read(level, 2, {level + QStringLiteral("/e")});
        } else {
            read(QString(), 3, {level});
        }
    }

    const QList<FileEntry> all = inSnapshotOrder(expected);
    const FileInventory built(all, {}, std::nullopt);
    EXPECT_EQ(paths(inventory.entries()), paths(built.entries()));
    EXPECT_EQ(inventory.levelPaths(), built.levelPaths());
    EXPECT_EQ(inventory.levelPaths(), expected.keys());
    expectPositions(inventory, expected);
}

TEST(FileInventory, LevelsReadInAnyOrderHoldWhatOneBuildHolds) {
    // Names that sort one way by collation and another by code unit (case, punctuation), so the records of
    // neighbouring levels interleave, and levels without records between the others. Read breadth first (as
    // folders are opened one after another), by path, backwards and scattered, the records land where one
    // build of them puts them, from wherever the look for each level's place starts.
    const QStringList names{QStringLiteral("B"),   QStringLiteral("a"),   QStringLiteral("a.b"),
                            QStringLiteral("a-b"), QStringLiteral("a_b"), QStringLiteral("Ab"),
                            QStringLiteral("z")};
    struct Level {
        QString path;
        int files;
    };
    std::vector<Level> breadthFirst{{QString(), 3}};
    for (int i = 0; i < int(names.size()); ++i) {
        breadthFirst.push_back({names[i], i % 3 == 1 ? 0 : 2 + i % 3});
    }
    for (int i = 0; i < int(names.size()); ++i) {
        for (int j = 0; j < 4; ++j) {
            breadthFirst.push_back({names[i] + QLatin1Char('/') + names[j], (i + j) % 4 == 0 ? 0 : (i + j) % 5});
        }
    }
    const auto records = [&](const Level& level) {
        QList<FileEntry> files;
        for (int f = 0; f < level.files; ++f) {
            const QString name = names[(f * 3 + int(level.path.size())) % names.size()] + QStringLiteral(".txt");
            files.append(entry(level.path.isEmpty() ? name : level.path + QLatin1Char('/') + name));
        }
        std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
            return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
        });
        return files;
    };
    std::vector<Level> byPath = breadthFirst;
    std::sort(byPath.begin(), byPath.end(), [](const Level& a, const Level& b) { return a.path < b.path; });
    std::vector<Level> backwards(breadthFirst.rbegin(), breadthFirst.rend());
    std::vector<Level> scattered = breadthFirst;
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937(5));
    const std::vector<std::pair<const char*, std::vector<Level>>> orders{
        {"breadth first", breadthFirst}, {"by path", byPath}, {"backwards", backwards}, {"scattered", scattered}};
    for (const auto& [what, order] : orders) {
        SCOPED_TRACE(what);
        FileInventory inventory;
        QMap<QString, QList<FileEntry>> expected;
        for (const Level& level : order) {
            inventory = inventory.replacingLevel(level.path, records(level), {}, {}, CancellationToken::none());
            if (level.files > 0) {
                expected[level.path] = records(level);
            }
        }
        const FileInventory built(inSnapshotOrder(expected), {}, std::nullopt);
        EXPECT_EQ(paths(inventory.entries()), paths(built.entries()));
        expectPositions(inventory, expected);
    }
}

namespace {

// Whether `part` is held in `whole`'s buffer, `offset` characters from its start.
bool heldAt(const QString& part, const QString& whole, qsizetype offset) {
    return !part.isEmpty() && !whole.isEmpty() && part.constData() == whole.constData() + offset;
}

} // namespace

TEST(FileInventory, RecordTextsInOneBufferKeepTheirValuesThroughChanges) {
    const QString odd = FileSystem::decode(QByteArray("\xff\xc4 名")); // a name that is not UTF-8
    struct Case {
        const char* name;
        QString url;
        QString relativePath;
        std::optional<QString> filesystemID;
        bool sharesPath;     // the relative path is the end of the url's text
        bool sharesIdentity; // the identity follows the url in its buffer
    };
    const Case cases[] = {
        {"a file below a level", QStringLiteral("/r/季度/a.txt"), QStringLiteral("季度/a.txt"),
         QStringLiteral("dev:1:2"), true, true},
        {"a name that is not UTF-8", QStringLiteral("/r/") + odd + QStringLiteral("/") + odd,
         odd + QStringLiteral("/") + odd, QStringLiteral("8A1F-UUID:77"), true, true},
        {"a file in the root without an identity", QStringLiteral("/r/a"), QStringLiteral("a"), std::nullopt, true,
         false},
        {"an empty identity", QStringLiteral("/r/a"), QStringLiteral("a"), QString(), true, false},
        {"a relative path that is not the url's end", QStringLiteral("/r/a/b"), QStringLiteral("x/b"),
         QStringLiteral("v:1"), false, true},
        {"a url that only ends in the relative path", QStringLiteral("/r/ab"), QStringLiteral("b"), std::nullopt,
         false, false},
        {"an empty relative path", QStringLiteral("/r"), QString(), QStringLiteral("v:1"), false, true},
        {"no url", QString(), QStringLiteral("a"), QStringLiteral("v:1"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry original;
        original.url = c.url;
        if (!original.url.isEmpty()) {
            original.url.detach(); // a buffer of its own, as every path made at run time has
        }
        original.relativePath = c.relativePath;
        original.filesystemID = c.filesystemID;
        FileEntry shared = original;
        shared.shareText();
        EXPECT_EQ(shared, original);
        EXPECT_EQ(shared.url.isNull(), original.url.isNull());
        EXPECT_EQ(shared.relativePath.isNull(), original.relativePath.isNull());
        EXPECT_EQ(shared.filesystemID.has_value(), original.filesystemID.has_value());
        EXPECT_EQ(heldAt(shared.relativePath, shared.url, shared.url.size() - shared.relativePath.size()),
                  c.sharesPath);
        EXPECT_EQ(shared.filesystemID && heldAt(*shared.filesystemID, shared.url, shared.url.size() + 1),
                  c.sharesIdentity);

        // A copy outlives the record it came from, and a change to one text leaves the others as they were.
        FileEntry copy = shared;
        shared = FileEntry();
        EXPECT_EQ(copy, original);
        copy.url.append(QStringLiteral("x"));
        EXPECT_EQ(copy.relativePath, original.relativePath);
        EXPECT_EQ(copy.filesystemID, original.filesystemID);
        copy.relativePath.append(QStringLiteral("y"));
        copy.url = QString();
        EXPECT_EQ(copy.relativePath, original.relativePath + QStringLiteral("y"));
        EXPECT_EQ(copy.filesystemID, original.filesystemID);
        if (copy.filesystemID) {
            copy.filesystemID = QStringLiteral("z") + *copy.filesystemID;
            EXPECT_EQ(*copy.filesystemID, QStringLiteral("z") + *original.filesystemID);
        }
        EXPECT_EQ(copy.relativePath, original.relativePath + QStringLiteral("y"));
    }

    // A level read from the store holds every record's path and identity in one buffer, as shareText would.
    QList<FileEntry> level;
    QList<const Case*> kinds;
    for (const Case& c : cases) {
        if (!c.url.isEmpty()) {
            FileEntry made;
            made.url = c.url;
            made.relativePath = c.relativePath;
            made.filesystemID = c.filesystemID;
            level.append(made);
            kinds.append(&c);
        }
    }
    QList<FileEntry> decoded = decodeLevelEntries(encodeLevelEntries(level));
    ASSERT_EQ(decoded, level);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(kinds[i]->name);
        const FileEntry& read = decoded[i];
        EXPECT_EQ(heldAt(read.relativePath, read.url, read.url.size() - read.relativePath.size()),
                  kinds[i]->sharesPath);
        EXPECT_EQ(read.filesystemID && heldAt(*read.filesystemID, read.url, read.url.size() + 1),
                  kinds[i]->sharesIdentity);
    }
    const FileEntry kept = decoded[0];
    decoded[1].url.append(QStringLiteral("x"));
    decoded[2].relativePath.prepend(QStringLiteral("y"));
    EXPECT_EQ(decoded[1].url, level[1].url + QStringLiteral("x"));
    EXPECT_EQ(decoded[2].relativePath, QStringLiteral("y") + level[2].relativePath);
    decoded.clear();
    EXPECT_EQ(kept, level[0]);
}
