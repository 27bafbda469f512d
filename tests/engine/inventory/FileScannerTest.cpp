/*
 * Tests reading a folder tree one level at a time, against real files, folders, links and a pipe
 * made in a temporary folder. A test builds its tree, scans a level with the inventory of the scan
 * before it, and checks the returned inventory: its sorted entries, the map from loaded levels to
 * their sub-folders, and its issues. Chained scans matter because a rescan must replace one
 * level's records and carry the others over. Ordering tests sort the result again with TextRules
 * and expect no change. Two tests use no fixture and work on paths that are never created.
 */
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;

namespace {

using test::makeFolder;
using test::writeFile;

// Arguments go in the order of symlink(2): first what the link points to, then where the link is
// made. ASSERT_EQ returns from this helper alone, so after a failure the calling test is marked
// failed but runs on.
void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(link).constData()), 0);
}

// Keeps the inventory's own order, so comparing the result with a list checks the sorting as well
// as the contents.
QStringList relativePaths(const FileInventory& inventory) {
    QStringList out;
    for (const FileEntry& entry : inventory.entries()) {
        out.append(entry.relativePath);
    }
    return out;
}

QStringList issuePaths(const FileInventory& inventory) {
    QStringList out;
    for (const ScanIssue& issue : inventory.issues) {
        out.append(issue.path);
    }
    return out;
}

QStringList levelKeys(const FileInventory& inventory) {
    return inventory.loadedDirectories() ? inventory.loadedDirectories()->keys()
                                       : QStringList{QStringLiteral("<none>")};
}

// A temporary folder whose path is already canonical, so expected paths can be spelled from it.
class ScannerFixture : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and QTemporaryDir removes its folder on
    // destruction, so no test sees another's files.
    QTemporaryDir dir;
    // The scanned root is a sub-folder of the temporary folder. That leaves room beside it for
    // things that must lie outside the root, such as the parentLink some tests make.
    QString root() const { return FileSystem::realPath(dir.path()) + QStringLiteral("/root"); }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        makeFolder(root());
    }
    QString at(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    // Scans the levels in the given order and hands each result to the next scan, so the last
    // inventory holds them together. With {"", "A"} the root is read from nothing and A is read on
    // top of the root's result.
    FileInventory scanAll(const QStringList& levels, std::optional<FileInventory> previous = std::nullopt) {
        for (const QString& level : levels) {
            previous = FileScanner::scanLevel(root(), level, previous);
        }
        // Needs at least one level or a given previous inventory; with neither, the optional is
        // empty and must not be dereferenced.
        return *previous;
    }
};

// The parent of a top-level name is the empty string, which is also the key of the root's level,
// so a file's parent path can be used directly as the key of the level that holds it.
TEST(FileScannerPaths, ParentPath) {
    struct Case {
        const char* name;
        QString path;
        QString parent;
    } cases[] = {
        {"top-level name", QStringLiteral("a.txt"), QString()},
        {"nested", QStringLiteral("A/B/c.txt"), QStringLiteral("A/B")},
        {"empty", QString(), QString()},
        {"one folder", QStringLiteral("A/b"), QStringLiteral("A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSystem::parentPath(c.path), c.parent);
    }
}

// A link in the middle of a path is followed, but the last component must itself be a real folder:
// "link/inner" resolves to "real/inner", while "link" alone is refused although it points to a
// folder.
TEST_F(ScannerFixture, CanonicalDirectory_ResolvesLinksAndRefusesNonFolders) {
    makeFolder(at(QStringLiteral("real/inner")));
    makeLink(at(QStringLiteral("real")), at(QStringLiteral("link")));
    writeFile(at(QStringLiteral("file.txt")));
    makeLink(at(QStringLiteral("file.txt")), at(QStringLiteral("fileLink")));

    // Each row picks one of three outcomes. A filled expected path means success, an empty one
    // with a code means FileError, and an empty one with code 0 means SystemError.
    struct Case {
        const char* name;
        QString input;
        QString expected;  // empty: an error
        int fileErrorCode; // 0: a SystemError
        QString errorPath;
    } cases[] = {
        {"plain folder", root(), root(), 0, {}},
        {"dot and dot-dot removed",
         root() + QStringLiteral("/./real/inner/.."),
         at(QStringLiteral("real")),
         0,
         {}},
        {"link inside the path resolved",
         at(QStringLiteral("link/inner")),
         at(QStringLiteral("real/inner")),
         0,
         {}},
        {"final link refused",
         at(QStringLiteral("link")),
         {},
         FileError::ReadUnsupportedScheme,
         at(QStringLiteral("link"))},
        {"file refused",
         at(QStringLiteral("file.txt")),
         {},
         FileError::ReadUnsupportedScheme,
         at(QStringLiteral("file.txt"))},
        {"link to a file refused",
         at(QStringLiteral("fileLink")),
         {},
         FileError::ReadUnsupportedScheme,
         at(QStringLiteral("fileLink"))},
        {"missing folder", at(QStringLiteral("missing")), {}, 0, {}},
        {"NUL in the path",
         root() + QStringLiteral("/a") + QChar(u'\0') + QStringLiteral("b"),
         {},
         FileError::ReadInvalidFileName,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(FileScanner::canonicalDirectory(c.input), c.expected);
        } else if (c.fileErrorCode != 0) {
            try {
                // ADD_FAILURE records a failure without throwing, so a call that wrongly succeeds
                // is reported and the loop goes on. An exception of another type is not caught
                // here and ends the test as failed.
                FileScanner::canonicalDirectory(c.input);
                ADD_FAILURE() << "no error";
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), c.fileErrorCode);
                // The NUL row names no error path, so there just the code is checked.
                if (!c.errorPath.isEmpty()) {
                    EXPECT_EQ(error.path(), c.errorPath);
                }
            }
        } else {
            try {
                FileScanner::canonicalDirectory(c.input);
                ADD_FAILURE() << "no error";
            } catch (const SystemError& error) {
                EXPECT_EQ(error.errnum(), ENOENT);
            }
        }
    }
}

// Hidden names, packages, links and the pipe are left out without an issue, since they are
// ordinary things to skip and not errors. "Letter.PAGES" shows that the package check ignores
// case, and Docs/inner.txt stays out because one scan reads one level.
TEST_F(ScannerFixture, LevelScan_ListsOnlyPlainFilesAndFolders) {
    writeFile(at(QStringLiteral("notes.txt")), "hello");
    writeFile(at(QStringLiteral(".hidden.txt")));
    writeFile(at(QStringLiteral(".secret/inside.txt")));
    writeFile(at(QStringLiteral("Tool.app/Contents/Info.plist")));
    writeFile(at(QStringLiteral("Letter.PAGES/index.xml")));
    writeFile(at(QStringLiteral("Docs/inner.txt")));
    makeFolder(at(QStringLiteral("Empty")));
    makeLink(at(QStringLiteral("notes.txt")), at(QStringLiteral("fileLink.txt")));
    makeLink(at(QStringLiteral("Docs")), at(QStringLiteral("folderLink")));
    // Opening a pipe for reading can block until a writer appears, so the scan has to tell it from
    // a file by its type.
    ASSERT_EQ(::mkfifo(FileSystem::encode(at(QStringLiteral("pipe"))).constData(), 0600), 0);

    // The root is reached through a linked parent: records are formed below the canonical root.
    makeLink(FileSystem::realPath(dir.path()), dir.path() + QStringLiteral("/parentLink"));
    // The scan gets the spelling through the link, while the expected URL further down is built
    // from the real path. They match only if the root is resolved before the records are formed.
    const FileInventory result =
        FileScanner::scanLevel(dir.path() + QStringLiteral("/parentLink/root"), QString(), std::nullopt);

    EXPECT_EQ(relativePaths(result), QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(result.issues.isEmpty());
    ASSERT_TRUE(result.loadedDirectories());
    // The empty key stands alone: Docs and Empty are listed as sub-folders of the root but have
    // not been loaded themselves.
    EXPECT_EQ(result.loadedDirectories()->keys(), QStringList{QString()});
    EXPECT_EQ(result.loadedDirectories()->value(QString()),
              (QStringList{QStringLiteral("Docs"), QStringLiteral("Empty")}));

    const FileEntry& entry = result.entries().first();
    // Taken after the scan, with nothing touching the file in between, so its size, inode and
    // times must equal what the scanner saw.
    const struct stat st = FileSystem::lstatOrThrow(at(QStringLiteral("notes.txt")));
    EXPECT_EQ(entry.url, at(QStringLiteral("notes.txt")));
    EXPECT_EQ(entry.size, 5);
    // st_blocks counts units of 512 bytes whatever the block size of the file system, hence the
    // fixed factor.
    EXPECT_EQ(entry.allocatedSize, static_cast<qint64>(st.st_blocks) * 512);
    EXPECT_EQ(entry.filesystemID,
              filesystemIdentity(volumeIdentifier(st.st_dev), static_cast<quint64>(st.st_ino)));
    EXPECT_EQ(entry.observedAvailability, FileAvailability::local);
    EXPECT_EQ(entry.changedAt, Date::fromUnix(FileSystem::changeTime(st)));
    EXPECT_EQ(entry.modifiedAt, Date::fromUnix(FileSystem::modificationTime(st)));
    EXPECT_EQ(entry.typeDescription, QStringLiteral("纯文本文档"));
    EXPECT_FALSE(entry.document);
}

// The expected list comes from isPackageName itself, so the test checks that the level scan, which
// may decide by other means, agrees with that rule on each name.
TEST_F(ScannerFixture, LevelScan_ListsTheFoldersThatAreNoPackagesAsTheRuleTellsThem) {
    // Case, the longest extension and one unit more, a name ending in a dot, several dots, and extensions
    // that are not ASCII (the Kelvin sign lowers to "k").
    const QStringList names{QStringLiteral("Tool.APP"),          QStringLiteral("a.SystemExtension"),
                            QStringLiteral("a.systemextensions"), QStringLiteral("b."),
                            QStringLiteral("lib.so.1.app"),      QStringLiteral("app"),
                            QStringLiteral("c.\u212Aext"),       QStringLiteral("d.\u00e4pp"),
                            QStringLiteral("python3.11")};
    for (const QString& name : names) {
        makeFolder(at(name));
    }
    QStringList expected;
    for (const QString& name : names) {
        if (!FileScanner::isPackageName(name)) {
            expected.append(name);
        }
    }
    // Pins the rule, so that the comparison cannot pass with a rule that accepts or refuses
    // everything. Of nine names four are packages: Tool.APP, a.SystemExtension, lib.so.1.app and
    // the one with the Kelvin sign. "app" has no extension, and "b." has an empty one.
    EXPECT_EQ(expected.size(), 5);
    QStringList listed = FileScanner::scanLevel(root(), QString(), std::nullopt).loadedDirectories()->value(QString());
    // Both lists are put in plain string order, because this test is about which folders are
    // listed and not about their order.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    // A level below a package is refused with the package's path, whatever the case of its extension.
    makeFolder(at(QStringLiteral("c.\u212Aext/in")));
    try {
        FileScanner::scanLevel(root(), QStringLiteral("c.\u212Aext/in"), std::nullopt);
        ADD_FAILURE() << "read below a package";
    } catch (const FileError& error) {
        // The error names the package, not the level asked for, so the check must look at each
        // component on the way down and not just at the last one.
        EXPECT_EQ(error.path(), at(QStringLiteral("c.\u212Aext")));
    }
}

// Contents are never the source of the type: text inside report.pdf still gives the PDF
// description, and README starts with a PDF header but has no extension and gets none.
TEST_F(ScannerFixture, LevelScan_TypeDescriptionFollowsTheExtensionOnly) {
    writeFile(at(QStringLiteral("report.pdf")), "not really a pdf");
    writeFile(at(QStringLiteral("README")), "%PDF-1.4");
    writeFile(at(QStringLiteral("data.zzqq")));
    const FileInventory result = FileScanner::scanLevel(root(), QString(), std::nullopt);
    // Fatal on purpose: the indexes below rely on exactly these three entries in this order.
    ASSERT_EQ(relativePaths(result), (QStringList{QStringLiteral("data.zzqq"), QStringLiteral("README"),
                                                  QStringLiteral("report.pdf")}));
    EXPECT_EQ(result.entries()[0].typeDescription, std::nullopt);
    EXPECT_EQ(result.entries()[1].typeDescription, std::nullopt);
    EXPECT_EQ(result.entries()[2].typeDescription, QStringLiteral("PDF 文档"));
}

// The package rule applies to what lies below the root, not to the root itself. The same kind of
// folder is refused as a level in the test of malformed levels.
TEST_F(ScannerFixture, LevelScan_RootThatIsAPackageIsStillRead) {
    const QString package = root() + QStringLiteral("/Tool.app");
    writeFile(package + QStringLiteral("/Contents/Info.plist"));
    writeFile(package + QStringLiteral("/readme.txt"));
    const FileInventory result = FileScanner::scanLevel(package, QString(), std::nullopt);
    EXPECT_EQ(relativePaths(result), QStringList{QStringLiteral("readme.txt")});
    EXPECT_EQ(result.loadedDirectories()->value(QString()), QStringList{QStringLiteral("Contents")});
}

// Two kinds of refusal are told apart. A badly spelled level gives ReadInvalidFileName without a
// path; a well-spelled one that leads to a file, a link or a package gives ReadUnsupportedScheme
// with the offending path.
TEST_F(ScannerFixture, LevelScan_RefusesMalformedAndUnplainLevels) {
    writeFile(at(QStringLiteral("A/file.txt")));
    writeFile(at(QStringLiteral("A/Tool.app/x")));
    makeLink(at(QStringLiteral("A")), at(QStringLiteral("L")));
    // Neither A/B nor .git exists on disk. A lookup would end in ENOENT, so the expected
    // ReadInvalidFileName shows that the spelling is judged before the disk is asked.
    struct Case {
        const char* name;
        QString path;
        int code;          // FileError code; 0 for a SystemError
        QString errorPath; // checked when not empty
    } cases[] = {
        {"leading slash", QStringLiteral("/A"), FileError::ReadInvalidFileName, {}},
        {"trailing slash", QStringLiteral("A/"), FileError::ReadInvalidFileName, {}},
        {"doubled slash", QStringLiteral("A//B"), FileError::ReadInvalidFileName, {}},
        {"dot component", QStringLiteral("A/./B"), FileError::ReadInvalidFileName, {}},
        {"dot-dot component", QStringLiteral("A/.."), FileError::ReadInvalidFileName, {}},
        {"hidden component", QStringLiteral(".git"), FileError::ReadInvalidFileName, {}},
        {"NUL", QStringLiteral("A") + QChar(u'\0'), FileError::ReadInvalidFileName, {}},
        {"a file", QStringLiteral("A/file.txt"), FileError::ReadUnsupportedScheme,
         at(QStringLiteral("A/file.txt"))},
        {"a link", QStringLiteral("L"), FileError::ReadUnsupportedScheme, at(QStringLiteral("L"))},
        {"a package", QStringLiteral("A/Tool.app"), FileError::ReadUnsupportedScheme,
         at(QStringLiteral("A/Tool.app"))},
        {"missing", QStringLiteral("A/missing"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileScanner::scanLevel(root(), c.path, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
            // A malformed level has no meaningful place below the root, so the error must carry no
            // path at all.
            if (c.code == FileError::ReadInvalidFileName) {
                EXPECT_TRUE(error.path().isEmpty());
            }
            if (!c.errorPath.isEmpty()) {
                EXPECT_EQ(error.path(), c.errorPath);
            }
        } catch (const SystemError& error) {
            // Also catches the wrong exception type: a row that expects a FileError has a code
            // other than 0 and fails here.
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(error.errnum(), ENOENT);
        }
    }
    EXPECT_THROW(FileScanner::scanLevel(at(QStringLiteral("A/file.txt")), QString(), std::nullopt),
                 FileError);
}

// Rescanning A finds A/B gone, so the levels A/B and A/B/C must go with their entries and issues,
// although neither is read. A/Bz shares the letters "A/B" but is another folder and must stay, so
// the match has to end at a slash.
TEST_F(ScannerFixture, LevelScan_DeletedSubfolderDropsItsLevelsEntriesAndIssues) {
    for (const char* file :
         {"A/a1.txt", "A/B/b1.txt", "A/B/C/c1.txt", "A/Bz/z1.txt", "A/D/d1.txt", "top.txt"}) {
        writeFile(at(QString::fromUtf8(file)));
    }
    FileInventory before = scanAll({QString(), QStringLiteral("A"), QStringLiteral("A/B"),
                                    QStringLiteral("A/B/C"), QStringLiteral("A/Bz"), QStringLiteral("A/D")});
    // Issues written by hand, one for each way of belonging. Only A/D/broken survives: the first
    // lies in the deleted folder, "A/old" and "A/" belong to the level being read again, and the
    // last is outside the root.
    before.issues = {{at(QStringLiteral("A/B/C/broken")), QStringLiteral("x")},
                     {at(QStringLiteral("A/D/broken")), QStringLiteral("y")},
                     {at(QStringLiteral("A/old")), QStringLiteral("level's own")},
                     {at(QStringLiteral("A/")), QStringLiteral("the level's folder, spelled with a slash")},
                     {dir.path() + QStringLiteral("/elsewhere"), QStringLiteral("outside")}};
    ASSERT_TRUE(QDir(at(QStringLiteral("A/B"))).removeRecursively());

    const FileInventory after = FileScanner::scanLevel(root(), QStringLiteral("A"), before);
    EXPECT_EQ(levelKeys(after),
              (QStringList{QString(), QStringLiteral("A"), QStringLiteral("A/Bz"), QStringLiteral("A/D")}));
    EXPECT_EQ(after.loadedDirectories()->value(QStringLiteral("A")),
              (QStringList{QStringLiteral("A/Bz"), QStringLiteral("A/D")}));
    EXPECT_EQ(relativePaths(after), (QStringList{QStringLiteral("A/a1.txt"), QStringLiteral("A/Bz/z1.txt"),
                                                 QStringLiteral("A/D/d1.txt"), QStringLiteral("top.txt")}));
    EXPECT_EQ(issuePaths(after), QStringList{at(QStringLiteral("A/D/broken"))});
    // Reading a level the issues do not belong to keeps every one.
    EXPECT_EQ(issuePaths(FileScanner::scanLevel(root(), QStringLiteral("A/Bz"), after)),
              QStringList{at(QStringLiteral("A/D/broken"))});
}

// A rescan of A picks up changes directly in A and nothing deeper: a1 is replaced by a2, while
// b2.txt exists on disk but stays unknown until A/B is read.
TEST_F(ScannerFixture, LevelScan_RescanReplacesOnlyTheLevelsOwnEntries) {
    writeFile(at(QStringLiteral("A/a1.txt")));
    writeFile(at(QStringLiteral("A/B/b1.txt")));
    writeFile(at(QStringLiteral("a.txt")));
    const FileInventory before = scanAll({QString(), QStringLiteral("A"), QStringLiteral("A/B")});

    writeFile(at(QStringLiteral("A/a2.txt")));
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("A/a1.txt"))));
    writeFile(at(QStringLiteral("A/B/b2.txt"))); // A/B is not read again
    const FileInventory after = FileScanner::scanLevel(root(), QStringLiteral("A"), before);
    EXPECT_EQ(relativePaths(after), (QStringList{QStringLiteral("a.txt"), QStringLiteral("A/a2.txt"),
                                                 QStringLiteral("A/B/b1.txt")}));
    EXPECT_EQ(levelKeys(after), (QStringList{QString(), QStringLiteral("A"), QStringLiteral("A/B")}));
}

TEST_F(ScannerFixture, LevelScan_RescanSharesEveryOtherLevelsRecords) {
    for (const char* name : {"a.txt", "A/a1.txt", "A/B/b1.txt", "A/B/b2.txt", "C/c1.txt"}) {
        writeFile(at(QString::fromUtf8(name)));
    }
    const FileInventory before = scanAll({QString(), QStringLiteral("A"), QStringLiteral("A/B"), QStringLiteral("C")});
    writeFile(at(QStringLiteral("A/a2.txt")));
    const FileInventory after = FileScanner::scanLevel(root(), QStringLiteral("A"), before);

    // The empty string stands for the root's level. An empty and a null QString compare equal, so
    // it finds the level stored under QString().
    for (const char* level : {"", "A/B", "C"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(after.filesIn(QString::fromUtf8(level)), before.filesIn(QString::fromUtf8(level)));
    }
    EXPECT_NE(after.filesIn(QStringLiteral("A")), before.filesIn(QStringLiteral("A")));
    const auto differing = FileInventory::differingLevels(before, after);
    // Exactly one differing level is expected, so a caller that compares two snapshots has to look
    // at A alone.
    ASSERT_EQ(differing.size(), 1);
    EXPECT_EQ(differing.first().path, QStringLiteral("A"));
    // The carried records are the very same objects, not copies.
    QHash<QString, const FileEntry*> old;
    // Collects the addresses of the old records by relative path. The pointers stay valid because
    // before is const and outlives the loop below.
    for (const FileEntry& entry : before.entries()) {
        old.insert(entry.relativePath, &entry);
    }
    for (const FileEntry& entry : after.entries()) {
        // Skips the files directly in A, which were read again. "A/B/b1.txt" has the parent "A/B"
        // and is therefore still checked. A path missing from before would give a null pointer and
        // fail.
        if (FileSystem::parentPath(entry.relativePath) != QStringLiteral("A")) {
            EXPECT_EQ(&entry, old.value(entry.relativePath)) << entry.relativePath.toStdString();
        }
    }
}

// Without a level map the previous inventory counts as nothing: the entry of A and the old issue
// both disappear, and the new map holds just the root. Folder A must be scanned again to come
// back.
TEST_F(ScannerFixture, LevelScan_PreviousWithoutLevelMapKeepsNothing) {
    writeFile(at(QStringLiteral("A/a1.txt")));
    FileInventory previous = scanAll({QString(), QStringLiteral("A")});
    previous.issues.append({at(QStringLiteral("x")), QStringLiteral("old")});
    previous.setLoadedDirectories(std::nullopt);
    writeFile(at(QStringLiteral("new.txt")));

    const FileInventory result = FileScanner::scanLevel(root(), QString(), previous);
    EXPECT_EQ(relativePaths(result), QStringList{QStringLiteral("new.txt")});
    EXPECT_TRUE(result.issues.isEmpty());
    EXPECT_EQ(levelKeys(result), QStringList{QString()});
}

// Digits compare as numbers, so file2 comes before file10. "File2.txt" and "file2.txt" are equal
// apart from case, and the code point decides: F (0x46) before f (0x66). b/x.txt stands between
// a.txt and c.txt because whole relative paths are sorted, without grouping by folder.
TEST_F(ScannerFixture, LevelScan_EntryOrderIsFinderLikeWithCodePointTieBreak) {
    for (const char* name : {"file10.txt", "file2.txt", "File2.txt", "b/x.txt", "c.txt", "a.txt"}) {
        writeFile(at(QString::fromUtf8(name)));
    }
    const QStringList expected{QStringLiteral("a.txt"),     QStringLiteral("b/x.txt"),
                               QStringLiteral("c.txt"),     QStringLiteral("File2.txt"),
                               QStringLiteral("file2.txt"), QStringLiteral("file10.txt")};
    FileInventory once = scanAll({QString(), QStringLiteral("b")});
    EXPECT_EQ(relativePaths(once), expected);
    // Reading the root again merges its files around the carried-over entry of b.
    EXPECT_EQ(relativePaths(FileScanner::scanLevel(root(), QString(), once)), expected);
}

TEST_F(ScannerFixture, LevelScan_NestedLevelOrdersLikeItsWholeRelativePaths) {
    // Inside a level only the names are keyed; the level's own path (ending in a digit, with an accent and a
    // space) comes before each of them alike, so files and sub-folders stand as whole relative paths sort.
    const QString level = QStringLiteral("v2/Ü 3");
    for (const char* name : {"10.txt", "9.txt", "É.txt", "e.txt", "e1.txt", "e 1.txt", "_x.txt", "中文.txt",
                             "Ab.txt", "ab.txt", "3.txt", "03.txt"}) {
        writeFile(at(level + QLatin1Char('/') + QString::fromUtf8(name)));
    }
    for (const char* name : {"10", "9", "b", "B c", "ä"}) {
        makeFolder(at(level + QLatin1Char('/') + QString::fromUtf8(name)));
    }
    const FileInventory snapshot = scanAll({QString(), QStringLiteral("v2"), level});
    QStringList files = relativePaths(snapshot);
    // With the tie-break no two different paths compare equal, so there is one correct order and
    // std::sort need not be stable.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return TextRules::compareWithTieBreak(a, b) < 0;
    });
    EXPECT_EQ(relativePaths(snapshot), files);
    const QStringList folders = snapshot.loadedDirectories()->value(level);
    QStringList sorted = folders;
    // Starts from the scanner's own order and compares without the tie-break. Being stable, the
    // sort moves nothing among equal names, so their order is left open and any real misplacement
    // shows up.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return TextRules::compare(a, b) < 0; });
    EXPECT_EQ(folders, sorted);
    // Guards against passing on an empty or incomplete folder list.
    EXPECT_EQ(folders.size(), 5);
}

TEST_F(ScannerFixture, LevelScan_ALargeLevelOrdersLikeItsWholeRelativePaths) {
    // Enough names that the sort leaves its insertion pass: long shared beginnings, case pairs, numbers with
    // leading zeros, names that differ after their first eight key bytes; plain ASCII in one level (keyed by
    // the table), with some names that are not ASCII in the other (keyed by the collator).
    std::mt19937 random(5);
    // Fixed seed, and plain remainders instead of library distributions, so the same set of names
    // is drawn in each run.
    const QStringList stems{QStringLiteral("libboost_"), QStringLiteral("LibBoost_"), QStringLiteral("x"),
                            QStringLiteral("python3-"), QStringLiteral("a")};
    QSet<QString> names;
    while (names.size() < 400) {
        QString name = stems[qsizetype(random() % stems.size())];
        for (int n = 1 + int(random() % 3); n > 0; --n) {
            // Appends a number or a letter from a to c. The number is padded to a width of 0 to 2:
            // 7 becomes "7" or "07", while 119 is longer than the width and stays as it is.
            name += random() % 2 ? QString::number(random() % 120).rightJustified(int(random() % 3), QLatin1Char('0'))
                                 : QString(QChar(char16_t(u'a' + random() % 3)));
        }
        if (random() % 20 == 0) {
            name += QStringLiteral("é");
        }
        names.insert(name + (random() % 2 ? QStringLiteral(".so") : QString()));
    }
    for (const QString& name : names) {
        // A name with an accent always goes to share, and about a third of the others join it, so
        // lib holds nothing but ASCII names.
        const QString level = name.contains(QStringLiteral("é")) || random() % 3 == 0 ? QStringLiteral("share/")
                                                                                      : QStringLiteral("lib/");
        if (random() % 4 == 0) {
            // The suffix keeps folders and files apart: no drawn name ends in ".d", so a folder
            // cannot take the name of a file.
            makeFolder(at(level + name + QStringLiteral(".d")));
        } else {
            writeFile(at(level + name));
        }
    }
    const FileInventory snapshot = scanAll({QString(), QStringLiteral("lib"), QStringLiteral("share")});
    QStringList files = relativePaths(snapshot);
    // A lower bound and not an exact count: QSet's iteration order can vary between runs, and the
    // draws that choose level and kind are used up in that order. About three quarters of 400
    // names, some 300, become files.
    EXPECT_GT(files.size(), 250);
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return TextRules::compareWithTieBreak(a, b) < 0; });
    EXPECT_EQ(relativePaths(snapshot), files);
    for (const QString& level : {QStringLiteral("lib"), QStringLiteral("share")}) {
        const QStringList folders = snapshot.loadedDirectories()->value(level);
        QStringList sorted = folders;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString& a, const QString& b) { return TextRules::compare(a, b) < 0; });
        EXPECT_GT(folders.size(), 16);
        EXPECT_EQ(folders, sorted);
    }
}

TEST_F(ScannerFixture, LevelScan_OneReaderReadsTheRootAgainAndMakesTheOneFileRecords) {
    // A name that is not UTF-8 (the byte 0xFF), Chinese, digits; one reader reads the root, a level and the
    // root again, as a pass over levels does.
    const QString odd = QStringLiteral("bad-") + QChar(0xDCFF) + QStringLiteral(".txt");
    for (const QString& name : {QStringLiteral("a10.txt"), QStringLiteral("报告 2.pdf"), QStringLiteral("A/b.txt")}) {
        writeFile(at(name));
    }
    // Creates the file from the encoded bytes, so that the name on disk really holds the byte
    // 0xFF.
    const int made = ::open(FileSystem::encode(at(odd)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    ::close(made);
    const FileScanner::LevelReader reader(root());
    const FileInventory first = reader.scanLevel(QString(), std::nullopt);
    // The inner call adds level A to the first result, and the outer one reads the root again on
    // top of it. The entry of A must survive that second pass, with the same reader used
    // throughout.
    const FileInventory again = reader.scanLevel(QString(), reader.scanLevel(QStringLiteral("A"), first));
    EXPECT_EQ(relativePaths(first), (QStringList{QStringLiteral("报告 2.pdf"), QStringLiteral("a10.txt"), odd}));
    EXPECT_EQ(relativePaths(again), (QStringList{QStringLiteral("报告 2.pdf"), QStringLiteral("A/b.txt"),
                                                 QStringLiteral("a10.txt"), odd}));
    // Each record as the general path makes it from the file's own lstat record.
    for (const FileEntry& entry : again.entries()) {
        SCOPED_TRACE(entry.relativePath.toStdString());
        // Looks the file up again by the recorded URL, which for the odd name works only if the
        // byte 0xFF survived the way from disk to string and back.
        const auto st = FileSystem::lstat(entry.url);
        ASSERT_TRUE(st);
        FileScanner::Batch batch;
        FileScanner::append(entry.url, &*st, root(), batch);
        ASSERT_EQ(batch.entries.size(), 1);
        // Compares whole records, so a field that the level reader fills differently from append
        // is caught here.
        EXPECT_EQ(batch.entries.first(), entry);
        EXPECT_TRUE(entry.filesystemID && entry.filesystemID->startsWith(volumeIdentifier(st->st_dev) + QLatin1Char(':')));
    }
}

TEST_F(ScannerFixture, LevelScan_RescanMergesLikeAFullSort) {
    // Many carried-over entries with the level's own files falling into many different gaps between them.
    for (int i = 1; i <= 40; i += 2) {
        writeFile(at(QStringLiteral("n%1.txt").arg(i)));
    }
    const QStringList folders{QStringLiteral("n3"), QStringLiteral("N17"), QStringLiteral("n30")};
    for (const QString& folder : folders) {
        for (const char* name : {"a.txt", "n2.txt", "Z.txt"}) {
            writeFile(at(folder + QLatin1Char('/') + QString::fromUtf8(name)));
        }
    }
    FileInventory snapshot = scanAll(QStringList{QString()} + folders);
    // The seven new names fall before, between and after the carried-over entries. "n4" and "N4"
    // differ only in case and so need the tie-break.
    for (const char* name : {"n0.txt", "n18.txt", "n4.txt", "N4.txt", "zz.txt", "n3 b.txt", "n30.txt"}) {
        writeFile(at(QString::fromUtf8(name)));
    }
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("n11.txt"))));
    writeFile(at(QStringLiteral("N17/n1.txt")));
    // The counts follow from the changes: 20 files, less n11, plus 7 new ones, plus three folders
    // with 3 files each, make 35. N17/n1.txt is already on disk during the first case but counts
    // only once N17 itself is read, giving 36.
    struct Case {
        QString level;
        qsizetype entries;
    } cases[] = {
        {QString(), 20 - 1 + 7 + 3 * 3}, // the root's own files changed
        {QStringLiteral("N17"), 20 - 1 + 7 + 3 * 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.toStdString());
        // Each case continues from the snapshot of the one before, so the order of the cases
        // matters.
        snapshot = FileScanner::scanLevel(root(), c.level, snapshot);
        // Sorting the result's own paths checks the order alone; the entry count below guards
        // against lost or doubled records.
        QStringList expected = relativePaths(snapshot);
        std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return TextRules::compareWithTieBreak(a, b) < 0;
        });
        EXPECT_EQ(relativePaths(snapshot), expected);
        EXPECT_EQ(snapshot.entries().size(), c.entries);
    }
}

// The token is cancelled before the scan starts, and even a level with a single file must end in
// Cancelled instead of a result.
TEST_F(ScannerFixture, LevelScan_StopsWhenCancelled) {
    writeFile(at(QStringLiteral("a.txt")));
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(FileScanner::scanLevel(root(), QString(), std::nullopt, token), Cancelled);
}

// The relative path must come from whole components. "/data/rootx" begins with the letters of
// "/data/root" but is not below it, and the root "/" already ends in the slash that other roots
// need added. The root itself has no relative path and becomes an issue.
TEST(FileScannerAppend, RecordsOnlyFilesBelowTheRoot) {
    struct Case {
        const char* name;
        QString file;
        QString root;
        QString relativePath; // empty: the issue instead
    } cases[] = {
        {"below the root", QStringLiteral("/data/root/A/b.txt"), QStringLiteral("/data/root"),
         QStringLiteral("A/b.txt")},
        {"root is /", QStringLiteral("/a.txt"), QStringLiteral("/"), QStringLiteral("a.txt")},
        {"doubled slash in the file path", QStringLiteral("/data//root/b.txt"), QStringLiteral("/data/root"),
         QStringLiteral("b.txt")},
        {"outside the root", QStringLiteral("/data/other/b.txt"), QStringLiteral("/data/root"), {}},
        {"name sharing the root's prefix",
         QStringLiteral("/data/rootx/b.txt"),
         QStringLiteral("/data/root"),
         {}},
        {"the root itself", QStringLiteral("/data/root"), QStringLiteral("/data/root"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileScanner::Batch batch;
        FileScanner::append(c.file, nullptr, c.root, batch);
        if (c.relativePath.isEmpty()) {
            EXPECT_TRUE(batch.entries.isEmpty());
            // The issue carries the path just as it was passed in, and no entry is made beside it.
            EXPECT_EQ(batch.issues, (QList<ScanIssue>{{c.file, QStringLiteral("无法确定相对路径")}}));
        } else {
            ASSERT_EQ(batch.entries.size(), 1);
            EXPECT_EQ(batch.entries[0].relativePath, c.relativePath);
            // The URL keeps the given spelling, doubled slash included, although the relative path
            // is worked out as if it were a single one.
            EXPECT_EQ(batch.entries[0].url, c.file);
            // Without an lstat record the file counts as unconfirmed and has no change time.
            EXPECT_EQ(batch.entries[0].observedAvailability, FileAvailability::unavailable);
            EXPECT_FALSE(batch.entries[0].changedAt);
        }
    }
}

// A changed path touches the level that holds it and, if it is a loaded folder, its own level too:
// A/B gives both A and A/B. Levels that were never loaded are not returned, because there is
// nothing to refresh.
TEST_F(ScannerFixture, LoadedLevelsAffected) {
    FileInventory snapshot;
    // A/X is listed under A but has no key of its own, so it stands for a folder seen but never
    // opened.
    snapshot.setLoadedDirectories(QMap<QString, QStringList>{
        {QString(), {QStringLiteral("A"), QStringLiteral("Z")}},
        {QStringLiteral("A"), {QStringLiteral("A/B"), QStringLiteral("A/X")}},
        {QStringLiteral("A/B"), {}},
        {QStringLiteral("Z"), {}},
    });
    FileInventory noMap;
    makeLink(FileSystem::realPath(dir.path()), dir.path() + QStringLiteral("/parentLink"));
    // Same order as the map's keys, because the result is expected sorted.
    const QString all[] = {QString(), QStringLiteral("A"), QStringLiteral("A/B"), QStringLiteral("Z")};
    const QStringList everyLevel(std::begin(all), std::end(all));

    using Paths = std::optional<QSet<QString>>;
    // A missing change set means that anything may have changed, so each loaded level is expected.
    // Without a snapshot or a level map just the root's level is returned, as the place to start
    // again.
    struct Case {
        const char* name;
        Paths changed;
        std::optional<FileInventory> snapshot;
        QString root;
        QStringList expected;
    } cases[] = {
        {"no snapshot", Paths{{at(QStringLiteral("A/f"))}}, std::nullopt, root(), {QString()}},
        {"no level map", std::nullopt, noMap, root(), {QString()}},
        {"no change set", std::nullopt, snapshot, root(), everyLevel},
        {"the root itself changed", Paths{{root()}}, snapshot, root(), everyLevel},
        {"file in a loaded level",
         Paths{{at(QStringLiteral("A/f.txt"))}},
         snapshot,
         root(),
         {QStringLiteral("A")}},
        {"loaded sub-folder changed",
         Paths{{at(QStringLiteral("A/B"))}},
         snapshot,
         root(),
         {QStringLiteral("A"), QStringLiteral("A/B")}},
        {"file in the root", Paths{{at(QStringLiteral("x.txt"))}}, snapshot, root(), {QString()}},
        {"inside a folder never opened", Paths{{at(QStringLiteral("A/X/deep.txt"))}}, snapshot, root(), {}},
        {"inside a hidden folder", Paths{{at(QStringLiteral("A/.git/index"))}}, snapshot, root(), {}},
        {"outside the root", Paths{{dir.path() + QStringLiteral("/other/A/f")}}, snapshot, root(), {}},
        {"several, deduplicated and sorted",
         Paths{{at(QStringLiteral("Z/1")), at(QStringLiteral("A/1")), at(QStringLiteral("A/2"))}},
         snapshot,
         root(),
         {QStringLiteral("A"), QStringLiteral("Z")}},
        {"root reached through a link",
         Paths{{at(QStringLiteral("Z/1"))}},
         snapshot,
         dir.path() + QStringLiteral("/parentLink/root"),
         {QStringLiteral("Z")}},
        {"root that cannot be resolved is used as given",
         Paths{{QStringLiteral("/gone/root/Z/1")}},
         snapshot,
         QStringLiteral("/gone/root"),
         {QStringLiteral("Z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed paths are spelled canonically even where the root goes through parentLink, so
        // that row passes only if the root is resolved first. /gone/root cannot be resolved, and
        // there the given spelling has to match instead.
        EXPECT_EQ(FileScanner::loadedLevelsAffected(c.changed, c.root, c.snapshot), c.expected);
    }
}

} // namespace
