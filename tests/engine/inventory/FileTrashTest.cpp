#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "engine/inventory/FileTrash.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace veldmark;
using FileScanner::TrashError;

namespace {

// The ASSERT returns from this helper only, so the calling test goes on with a recorded failure.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(at).constData()), 0);
}

// The leading :: is needed: an unqualified rename would find this helper and convert the C strings
// back to QString.
void rename(const QString& from, const QString& to) {
    ASSERT_EQ(::rename(FileSystem::encode(from).constData(), FileSystem::encode(to).constData()), 0);
}

// Records what it is asked to move and moves nothing.
class RecordingTrash : public FileScanner::Trash {
public:
    // Kept in call order, so a test can compare both which files arrived and when.
    QStringList asked;
    std::optional<QString> trashItem(const FileScanner::HeldFile& file) override {
        asked.append(file.path);
        return QStringLiteral("/trash/") + file.name;
    }
};

class FileTrashTest : public test::TemporaryHome {
protected:
    // A fresh source folder with docs/a.txt and docs/sub/b.txt, scanned; returns the scanned entries by path.
    QHash<QString, FileEntry> makeSource(const QString& root) {
        test::writeFile(root + QStringLiteral("/docs/a.txt"), "a");
        test::writeFile(root + QStringLiteral("/docs/sub/b.txt"), "b");
        test::writeFile(root + QStringLiteral("/other.txt"), "other");
        std::optional<FileInventory> snapshot;
        // Scans one level per call, parent before child, and feeds each result into the next call,
        // so the last snapshot holds the files of all three levels.
        for (const QString& level : {QString(), QStringLiteral("docs"), QStringLiteral("docs/sub")}) {
            snapshot = FileScanner::scanLevel(root, level, snapshot);
        }
        QHash<QString, FileEntry> byPath;
        for (const FileEntry& entry : snapshot->entries()) {
            byPath.insert(entry.relativePath, entry);
        }
        return byPath;
    }
};

// Each case begins with a good record from its own tree, changes the disk, the record or neither,
// and expects exactly one outcome.
TEST_F(FileTrashTest, ValidationChecksTheRebuiltLocationAndTheIdentity) {
    enum Outcome { Valid, FileChanged, FileErrorCode, SystemErrorCode };
    using Mutate = std::function<void(const QString& root)>;
    using Edit = std::function<void(FileEntry&, const QString& root)>;
    // These two do nothing, so the loop can call both hooks without testing for empty functions.
    const Mutate nothing = [](const QString&) {};
    const Edit same = [](FileEntry&, const QString&) {};
    struct Case {
        const char* name;
        QString relativePath; // the scanned file the record comes from
        Mutate mutate;
        Edit edit;
        Outcome outcome;
        int code = 0;                  // FileError code or errno
        QString errorPath = QString(); // relative to the root; checked for FileError 513 and 262
    } cases[] = {
        {"unchanged file", QStringLiteral("docs/a.txt"), nothing, same, Valid},
        {"file replaced by another", QStringLiteral("docs/a.txt"),
         [](const QString& root) {
             // The content and path stay the same and only the file behind them differs. Writing
             // into a.txt directly would keep its identity and the case would prove nothing.
             test::writeFile(root + QStringLiteral("/docs/new.txt"), "a");
             rename(root + QStringLiteral("/docs/new.txt"), root + QStringLiteral("/docs/a.txt"));
         },
         same, FileChanged},
        {"no recorded identity", QStringLiteral("docs/a.txt"), nothing,
         [](FileEntry& e, const QString&) { e.filesystemID.reset(); }, FileChanged},
        {"folder at the path", QStringLiteral("docs/a.txt"),
         [](const QString& root) {
             // The file has to go first, since a folder cannot be created under a name that is
             // taken.
             QFile::remove(root + QStringLiteral("/docs/a.txt"));
             test::makeFolder(root + QStringLiteral("/docs/a.txt"));
         },
         same, FileChanged},
        {"link to the recorded file at the path", QStringLiteral("docs/a.txt"),
         [](const QString& root) {
             // Following the link would reach the recorded file with its recorded identity. The
             // expected FileChanged shows that the link itself is judged, not its target.
             rename(root + QStringLiteral("/docs/a.txt"), root + QStringLiteral("/moved.txt"));
             link(root + QStringLiteral("/moved.txt"), root + QStringLiteral("/docs/a.txt"));
         },
         same, FileChanged},
        {"dot-dot component", QStringLiteral("docs/a.txt"), nothing,
         [](FileEntry& e, const QString& root) {
             // Path and URL are changed together and lead to an existing file, so the rejection
             // comes from the dot-dot component and not from a mismatch between the two.
             e.relativePath = QStringLiteral("docs/../other.txt");
             e.url = root + QStringLiteral("/docs/../other.txt");
         },
         FileErrorCode, FileError::WriteInvalidFileName},
        {"doubled slash", QStringLiteral("docs/a.txt"), nothing,
         [](FileEntry& e, const QString&) { e.relativePath = QStringLiteral("docs//a.txt"); }, FileErrorCode,
         FileError::WriteInvalidFileName},
        {"empty relative path", QStringLiteral("docs/a.txt"), nothing,
         [](FileEntry& e, const QString&) { e.relativePath.clear(); }, FileErrorCode,
         FileError::WriteInvalidFileName},
        {"stored URL elsewhere", QStringLiteral("docs/a.txt"), nothing,
         [](FileEntry& e, const QString& root) { e.url = root + QStringLiteral("/other.txt"); },
         FileErrorCode, FileError::WriteNoPermission, QStringLiteral("docs/a.txt")},
        {"source folder replaced by a link", QStringLiteral("docs/a.txt"),
         [](const QString& root) {
             // The same files stay reachable through the link, yet the root itself is now a link,
             // and the error names the root.
             rename(root, root + QStringLiteral("-real"));
             link(root + QStringLiteral("-real"), root);
         },
         same, FileErrorCode, FileError::ReadUnsupportedScheme, QStringLiteral("<root>")},
        {"holding folder replaced by a link", QStringLiteral("docs/a.txt"),
         [](const QString& root) {
             // Here the link is the direct parent of the file, so the error names that folder and
             // not the file.
             rename(root + QStringLiteral("/docs"), root + QStringLiteral("/docs-real"));
             link(root + QStringLiteral("/docs-real"), root + QStringLiteral("/docs"));
         },
         same, FileErrorCode, FileError::ReadUnsupportedScheme, QStringLiteral("docs")},
        {"folder further up replaced by a link", QStringLiteral("docs/sub/b.txt"),
         [](const QString& root) {
             // The same change on disk as in the case before, but the record lies one level
             // deeper. Its direct parent docs/sub is a real folder reached through a link, which
             // gives a different code and names the file.
             rename(root + QStringLiteral("/docs"), root + QStringLiteral("/docs-real"));
             link(root + QStringLiteral("/docs-real"), root + QStringLiteral("/docs"));
         },
         same, FileErrorCode, FileError::WriteNoPermission, QStringLiteral("docs/sub/b.txt")},
        {"file gone", QStringLiteral("docs/a.txt"),
         [](const QString& root) { QFile::remove(root + QStringLiteral("/docs/a.txt")); }, same,
         SystemErrorCode, ENOENT},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case keeps leftovers such as docs-real or a linked root
        // from reaching the next one.
        test::makeFolder(path(QStringLiteral("case%1").arg(index)));
        // Resolving links in the temporary path first leaves the case's own links as the only ones
        // that matter. The index advances here, after both uses, so both calls name the same
        // folder.
        const QString root =
            FileSystem::realPath(path(QStringLiteral("case%1").arg(index++))) + QStringLiteral("/src");
        FileEntry entry = makeSource(root).value(c.relativePath);
        // A path missing from the scan yields a default entry with an empty URL; stopping here
        // keeps a broken setup from looking like a validation result.
        ASSERT_FALSE(entry.url.isEmpty());
        c.mutate(root);
        c.edit(entry, root);
        // Cases without an errorPath get the root plus a slash here, which is harmless because
        // they never compare it.
        const QString expectedPath =
            c.errorPath == QStringLiteral("<root>") ? root : root + QLatin1Char('/') + c.errorPath;
        // Every way out checks the expected outcome first, so a path returned where an error was
        // due fails as well. EXPECT lets the remaining cases run.
        try {
            const QString checked = FileScanner::validatedTrashURL(entry, root);
            EXPECT_EQ(c.outcome, Valid);
            EXPECT_EQ(checked, root + QLatin1Char('/') + c.relativePath);
        } catch (const TrashError& error) {
            EXPECT_EQ(c.outcome, FileChanged);
            EXPECT_EQ(error.kind(), TrashError::Kind::fileChanged);
            EXPECT_EQ(
                error.message(),
                QStringLiteral(
                    "文件可能已被替换，或清单缺少身份记录。重新扫描后，请核对文件再决定是否移到回收站。"));
        } catch (const FileError& error) {
            EXPECT_EQ(c.outcome, FileErrorCode) << error.message().toStdString();
            EXPECT_EQ(error.code(), c.code);
            // A malformed relative path is reported without any path, while the other FileError
            // cases must name the offending item.
            if (c.code == FileError::WriteInvalidFileName) {
                EXPECT_TRUE(error.path().isEmpty());
            } else {
                EXPECT_EQ(error.path(), expectedPath);
            }
        } catch (const SystemError& error) {
            EXPECT_EQ(c.outcome, SystemErrorCode) << error.message().toStdString();
            EXPECT_EQ(error.errnum(), c.code);
        }
    }
}

// One pass holds each folder once: over more folders than it keeps open, with a failing record in between and
// a folder visited again after it was let go, every record is judged as a check of its own would judge it.
TEST_F(FileTrashTest, OnePassJudgesEachRecordAsItsOwnCheck) {
    const QString root = FileSystem::realPath(path()) + QStringLiteral("/src");
    std::optional<FileInventory> snapshot;
    constexpr int kFolders = 70;
    for (int f = 0; f < kFolders; ++f) {
        test::writeFile(root + QStringLiteral("/d%1/f.txt").arg(f), "f");
    }
    // Root first, then d0 to d69, which makes 71 levels. The list is returned by value and lives
    // as long as the loop.
    for (const QString& level : [] {
             QStringList levels{QString()};
             for (int f = 0; f < kFolders; ++f) {
                 levels.append(QStringLiteral("d%1").arg(f));
             }
             return levels;
         }()) {
        snapshot = FileScanner::scanLevel(root, level, snapshot);
    }
    // Created after the scan, so the snapshot has no entry below it and the record for it is built
    // by hand.
    link(root + QStringLiteral("/d1"), root + QStringLiteral("/link"));
    QHash<QString, FileEntry> byPath;
    for (const FileEntry& entry : snapshot->entries()) {
        byPath.insert(entry.relativePath, entry);
    }
    QList<FileEntry> records;
    for (int f = 0; f < kFolders; ++f) {
        records.append(byPath.value(QStringLiteral("d%1/f.txt").arg(f)));
    }
    // Identity and size remain those of d1/f.txt, so only the route through the link can cause a
    // rejection.
    FileEntry throughLink = byPath.value(QStringLiteral("d1/f.txt"));
    throughLink.relativePath = QStringLiteral("link/f.txt");
    throughLink.url = root + QStringLiteral("/link/f.txt");
    FileEntry replaced = byPath.value(QStringLiteral("d2/f.txt"));
    // The reverse situation: the path is right and only the identity is wrong.
    replaced.filesystemID = QStringLiteral("elsewhere:1");
    // These land at indexes 70 to 73. The good d0 and d1 records follow a failing one each, and
    // both folders were first visited many records earlier.
    records << throughLink << byPath.value(QStringLiteral("d0/f.txt")) << replaced
            << byPath.value(QStringLiteral("d1/f.txt"));

    // Folds a path or an error message into one string, so two checks can be compared whichever
    // way they end.
    const auto judged = [](const std::function<QString()>& check) {
        try {
            return check();
        } catch (const Error& error) {
            return QStringLiteral("error: ") + error.message();
        }
    };
    // One object for all records, so whatever it keeps from one record is in play for the next.
    FileScanner::TrashCheck pass(root);
    for (const FileEntry& record : std::as_const(records)) {
        SCOPED_TRACE(record.relativePath.toStdString());
        // The reference verdict comes from a separate call that does not use the pass.
        const QString alone = judged([&] { return FileScanner::validatedTrashURL(record, root); });
        EXPECT_EQ(judged([&] { return pass.validated(record).path; }), alone);
        // Compares addresses, so only the elements at 70 and 72 are expected to fail. This relies
        // on the list not being shared: a copy would make the non-const operator[] detach and move
        // the elements.
        EXPECT_EQ(alone.startsWith(QStringLiteral("error: ")),
                  &record == &records[kFolders] || &record == &records[kFolders + 2]);
    }
}

// Good and bad records alternate, so a batch that stopped at the first failure would lose the
// later ones.
TEST_F(FileTrashTest, BatchTriesEveryRecordInOrder) {
    const QString root = FileSystem::realPath(path()) + QStringLiteral("/src");
    const QHash<QString, FileEntry> entries = makeSource(root);
    FileEntry malformed = entries.value(QStringLiteral("other.txt"));
    malformed.relativePath = QStringLiteral("../other.txt");
    FileEntry replaced = entries.value(QStringLiteral("docs/sub/b.txt"));
    replaced.filesystemID = QStringLiteral("elsewhere:1");
    const QList<FileEntry> request{entries.value(QStringLiteral("docs/a.txt")), replaced,
                                   entries.value(QStringLiteral("other.txt")), malformed};

    RecordingTrash trash;
    const FileScanner::TrashBatch batch = FileScanner::moveToTrash(request, root, trash);
    // Rejected records never reach the trash, and the accepted ones arrive in request order.
    EXPECT_EQ(trash.asked,
              (QStringList{root + QStringLiteral("/docs/a.txt"), root + QStringLiteral("/other.txt")}));
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(batch.moved.size(), 2);
    EXPECT_EQ(batch.moved[0].entry.relativePath, QStringLiteral("docs/a.txt"));
    EXPECT_EQ(batch.moved[0].destination, QStringLiteral("/trash/a.txt"));
    EXPECT_EQ(batch.moved[1].entry.relativePath, QStringLiteral("other.txt"));
    ASSERT_EQ(batch.failures.size(), 2);
    EXPECT_EQ(batch.failures[0].entry.relativePath, QStringLiteral("docs/sub/b.txt"));
    // The flag separates a changed file from other failures; the malformed path below leaves it
    // false.
    EXPECT_TRUE(batch.failures[0].fileChanged);
    EXPECT_EQ(batch.failures[0].message, TrashError(TrashError::Kind::fileChanged).message());
    EXPECT_EQ(batch.failures[1].entry.relativePath, QStringLiteral("../other.txt"));
    EXPECT_FALSE(batch.failures[1].fileChanged);
    EXPECT_EQ(batch.failures[1].message, FileError(FileError::WriteInvalidFileName, QString()).message());

    // An empty request is valid and gives an empty result, not an error.
    const FileScanner::TrashBatch empty = FileScanner::moveToTrash(QList<FileEntry>{}, root, trash);
    EXPECT_TRUE(empty.moved.isEmpty());
    EXPECT_TRUE(empty.failures.isEmpty());
}

} // namespace
