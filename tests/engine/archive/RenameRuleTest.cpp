/*
 * Checks how a rename rule turns a file entry into a new relative path, and how previewRename()
 * turns a list of entries into a batch. The first part needs no files: a table of rules goes
 * straight to destination(), which either gives a path or throws FileError. The second part works
 * on real files, with a ScriptedSystem to count, refuse or time the calls. Bad names, taken
 * targets and unreadable files become failed items, while cancellation and a missing root throw
 * and leave no batch. The last test also executes its batches, to see the new names on disk.
 */
#include "engine/archive/RenameRule.h"

#include "ArchiveTestSupport.h"
#include "engine/inventory/FileTrash.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldmark;
using test::ScriptedSystem;
using Call = ScriptedSystem::Call;
using State = ArchiveBatch::State;

namespace {

// The path under /scan need not exist, because destination() is given the entry alone. Pass
// nullopt for an entry whose modification date is unknown.
FileEntry entryAt(const QString& relativePath, std::optional<Date> modifiedAt = Date{0}) {
    FileEntry entry;
    entry.url = QStringLiteral("/scan/") + relativePath;
    entry.relativePath = relativePath;
    entry.modifiedAt = modifiedAt;
    return entry;
}

// The process's time zone for the life of the value.
class ZoneForTest {
public:
    // Both members are read before TZ is overwritten. m_had is needed because qgetenv() gives an
    // empty value for an unset variable as well as for an empty one. tzset() makes the C library
    // take up the change.
    explicit ZoneForTest(const char* zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ZoneForTest() {
        if (m_had) {
            qputenv("TZ", m_saved);
        } else {
            // Putting back an empty TZ would not be the same as having none: an empty value
            // selects UTC, an unset one the system's own zone.
            qunsetenv("TZ");
        }
        ::tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

const QString kInvalidName = FileError(FileError::WriteInvalidFileName, QString()).message();

} // namespace

TEST(RenameRuleTest, DestinationByTheRule) {
    // In this POSIX notation the sign is reversed, so -8 lies east of UTC. The object has to be
    // named: a temporary would restore the old zone at the end of the statement.
    const ZoneForTest zone("CST-8"); // eight hours east of UTC, no daylight saving
    const auto rule = [](auto edit) {
        RenameRule r;
        edit(r);
        return r;
    };
    const RenameRule defaults;
    // 2024-03-04 16:30 UTC is already 2024-03-05 in the zone.
    const Date lateOnTheFourth = Date::fromDateTime(QDateTime(QDate(2024, 3, 4), QTime(16, 30), QTimeZone::utc()));
    // The limit counts UTF-8 bytes and not characters. Each of these characters takes 3, so 84 of
    // them make 252, and ".md" brings the name to exactly 255.
    const QString chinese84 = QString(84, QChar(u'文')); // 252 bytes
    // The stem is built from the kept or replaced old name, with prefix and suffix around it, and
    // the folder and extension stay. A suffix ".v2" is therefore fine on a.txt, giving a.v2.txt,
    // but refused on README, which would gain an extension it never had.
    struct Case {
        const char* name;
        RenameRule rule;
        FileEntry entry;
        // Counted from 0, while the number in the name starts at 1 and is padded to at least three
        // digits: 0 gives 001, 99 gives 100, and 999 gives 1000 without being cut.
        qsizetype index;
        QString expected; // empty: the rule gives no valid name
        // Looked at only when expected is empty. A date prefix on an entry without a date is the
        // one case here with another code.
        int code = FileError::WriteInvalidFileName;
    } cases[] = {
        {"defaults keep the path", defaults, entryAt(QStringLiteral("x/y/a.JPG")), 4,
         QStringLiteral("x/y/a.JPG")},
        {"defaults on a name without extension", defaults, entryAt(QStringLiteral("Makefile")), 0,
         QStringLiteral("Makefile")},
        {"no old name and nothing else", rule([](RenameRule& r) { r.keepName = false; }),
         entryAt(QStringLiteral("a.txt")), 0, QString()},
        {"IMG numbered, first in a folder", rule([](RenameRule& r) {
             r.prefix = QStringLiteral("IMG");
             r.keepName = false;
             r.numbered = true;
         }),
         entryAt(QStringLiteral("x/a.jpg")), 0, QStringLiteral("x/IMG001.jpg")},
        {"IMG numbered, tenth", rule([](RenameRule& r) {
             r.prefix = QStringLiteral("IMG");
             r.keepName = false;
             r.numbered = true;
         }),
         entryAt(QStringLiteral("x/a.jpg")), 9, QStringLiteral("x/IMG010.jpg")},
        {"number of three digits", rule([](RenameRule& r) { r.numbered = true; }),
         entryAt(QStringLiteral("a.jpg")), 99, QStringLiteral("a100.jpg")},
        {"number past three digits", rule([](RenameRule& r) { r.numbered = true; }),
         entryAt(QStringLiteral("a.jpg")), 999, QStringLiteral("a1000.jpg")},
        {"every occurrence replaced, prefix and suffix not searched", rule([](RenameRule& r) {
             // The stem abcabab splits into ab, c, ab, ab and becomes XcXX. Prefix and suffix are
             // added after the replacement, so the "ab" in each of them survives.
             r.find = QStringLiteral("ab");
             r.replacement = QStringLiteral("X");
             r.prefix = QStringLiteral("ab-");
             r.suffix = QStringLiteral("-ab");
         }),
         entryAt(QStringLiteral("abcabab.txt")), 0, QStringLiteral("ab-XcXX-ab.txt")},
        {"replacing is case-sensitive", rule([](RenameRule& r) {
             r.find = QStringLiteral("a");
             r.replacement = QStringLiteral("b");
         }),
         entryAt(QStringLiteral("Aa.txt")), 0, QStringLiteral("Ab.txt")},
        {"tidy", rule([](RenameRule& r) { r.tidy = true; }), entryAt(QStringLiteral("one__two   three .md")),
         0, QStringLiteral("one two three.md")},
        {"tidy takes line breaks and wide spaces", rule([](RenameRule& r) { r.tidy = true; }),
         entryAt(QString::fromUtf8("\u3000a\n_b\t.md")), 0, QStringLiteral("a b.md")},
        {"date in front of the prefix", rule([](RenameRule& r) {
             // The order is date, space, prefix, old name. 16:30 UTC is 00:30 on the next day in
             // the zone set above, so the local day, the fifth, is written.
             r.datePrefix = true;
             r.prefix = QStringLiteral("P-");
         }),
         entryAt(QStringLiteral("d/a.pdf"), lateOnTheFourth), 0, QStringLiteral("d/2024-03-05 P-a.pdf")},
        {"date without a modification date", rule([](RenameRule& r) { r.datePrefix = true; }),
         entryAt(QStringLiteral("a.pdf"), std::nullopt), 0, QString(), FileError::ReadUnknown},
        {"suffix with a dot on a name with extension",
         rule([](RenameRule& r) { r.suffix = QStringLiteral(".v2"); }), entryAt(QStringLiteral("a.txt")), 0,
         QStringLiteral("a.v2.txt")},
        {"suffix with a dot on a name without extension",
         rule([](RenameRule& r) { r.suffix = QStringLiteral(".v2"); }), entryAt(QStringLiteral("README")), 0,
         QString()},
        {"255 bytes pass", rule([&](RenameRule& r) {
             r.keepName = false;
             r.prefix = chinese84;
         }),
         entryAt(QStringLiteral("a.md")), 0, chinese84 + QStringLiteral(".md")},
        {"256 bytes do not", rule([&](RenameRule& r) {
             // One byte more than the case before: 252 + 1 + 3 = 256.
             r.keepName = false;
             r.prefix = chinese84 + QLatin1Char('x');
         }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"leading dot", rule([](RenameRule& r) { r.prefix = QStringLiteral("."); }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"slash", rule([](RenameRule& r) { r.suffix = QStringLiteral("/b"); }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"colon", rule([](RenameRule& r) {
             // The colon arrives through the replacement, so checking only the prefix and suffix
             // of a rule would miss it.
             r.find = QStringLiteral("a");
             r.replacement = QStringLiteral("a:");
         }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"control character", rule([](RenameRule& r) { r.prefix = QStringLiteral("\a"); }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"format character", rule([](RenameRule& r) { r.suffix = QString(QChar(0x200B)); }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"only white space", rule([](RenameRule& r) {
             // White space alone is no name even with .md behind it, while the next case keeps a
             // leading space because a letter follows.
             r.keepName = false;
             r.prefix = QStringLiteral(" \n");
         }),
         entryAt(QStringLiteral("a.md")), 0, QString()},
        {"white space kept inside the name", rule([](RenameRule& r) { r.prefix = QStringLiteral(" "); }),
         entryAt(QStringLiteral("a.md")), 0, QStringLiteral(" a.md")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(c.rule.destination(c.entry, c.index), c.expected);
            continue;
        }
        // Written out instead of using EXPECT_THROW because the error's code matters too. If a
        // path is returned after all, it is shown in the failure.
        try {
            const QString made = c.rule.destination(c.entry, c.index);
            ADD_FAILURE() << "gave " << made.toStdString();
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

namespace {

// Starts from an empty folder, so a scan finds just what the test itself has written.
class RenamePlanningTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_root = test::canonical(path(QStringLiteral("scan")));
    }

    QString at(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    void write(const QString& relative, const QByteArray& data = "data") const { test::writeFile(at(relative), data); }
    // The journal's path lies beside the scanned folder, so nothing written there can turn up as
    // an entry in a later scan.
    ArchiveJournal journal() const { return ArchiveJournal(path(QStringLiteral("journal")), m_system); }

    static RenameRule prefixed(const char* prefix) {
        RenameRule rule;
        rule.prefix = QString::fromUtf8(prefix);
        return rule;
    }

    QString m_root;
    std::shared_ptr<ScriptedSystem> m_system = std::make_shared<ScriptedSystem>();
};

} // namespace

TEST_F(RenamePlanningTest, UnchangedNamesAreLeftOutWithoutReadingTheFiles) {
    write(QStringLiteral("a.txt"));
    write(QStringLiteral("sub/b.jpg"));
    const ArchiveBatch batch = journal().previewRename(m_root, test::scanAll(m_root), RenameRule());
    EXPECT_EQ(batch.root, m_root);
    ASSERT_EQ(batch.items.size(), 2);
    for (const ArchiveBatch::Item& item : batch.items) {
        EXPECT_EQ(item.destination, item.source);
        EXPECT_FALSE(item.selected);
        EXPECT_EQ(item.state, State::ready);
        EXPECT_FALSE(item.issue);
        // Unlike preview(), which identifies even a document that stays in place, an unchanged
        // name gets no identity. That spares reading and hashing the file, as the count of zero
        // opened files confirms.
        EXPECT_FALSE(item.identity);
    }
    EXPECT_EQ(m_system->count(Call::openFile), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("journal"))));
}

TEST_F(RenamePlanningTest, EveryFileIsTakenInListOrderAndRenamedInItsFolder) {
    write(QStringLiteral("notes.jpg"));
    write(QStringLiteral("sub/deep/report.pdf"));
    QList<FileEntry> entries = test::scanAll(m_root);
    // Reversing the list separates its order from the scan's. The number follows the position in
    // the list, so report.pdf comes first and gets 001, and notes.jpg gets 002.
    std::reverse(entries.begin(), entries.end());
    RenameRule rule;
    rule.numbered = true;
    const ArchiveBatch batch = journal().previewRename(m_root, entries, rule);
    ASSERT_EQ(batch.items.size(), 2);
    EXPECT_EQ(batch.items[0].source, entries[0].relativePath);
    for (qsizetype i = 0; i < 2; ++i) {
        const ArchiveBatch::Item& item = batch.items[i];
        SCOPED_TRACE(item.source.toStdString());
        // The position in the batch is also the index given to the rule, so the two lists must
        // stay in step. A .jpg is taken here too, although preview() leaves it out.
        EXPECT_EQ(item.destination, rule.destination(entries[i], i));
        EXPECT_TRUE(item.selected);
        EXPECT_EQ(item.state, State::ready);
        ASSERT_TRUE(item.identity);
        EXPECT_EQ(item.identity->digest, QCryptographicHash::hash("data", QCryptographicHash::Sha256));
    }
    EXPECT_EQ(test::itemOf(batch, QStringLiteral("sub/deep/report.pdf")).destination,
              QStringLiteral("sub/deep/report001.pdf"));
}

TEST_F(RenamePlanningTest, FilesThatCannotBeRenamedFailWithTheirReasons) {
    for (const char* name : {"gone.txt", "replaced.txt", "locked.txt", "ok.txt", ".hidden"}) {
        write(QString::fromUtf8(name));
    }
    // Taken before the changes below, so the list is deliberately out of date for gone.txt and
    // replaced.txt.
    const QList<FileEntry> entries = test::scanAll(m_root);
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("gone.txt"))));
    // Made while the old one still exists, so it cannot get the old inode number.
    write(QStringLiteral("newcomer"), "new file, same name");
    test::renamePath(at(QStringLiteral("newcomer")), at(QStringLiteral("replaced.txt")));
    // A copy to build the hidden entries from: their url and relativePath are replaced later, and
    // the other fields remain those of ok.txt.
    FileEntry stale = test::scanned(entries, QStringLiteral("ok.txt"));
    m_system->before = [&](Call call, int) {
        return call == Call::openFile && m_system->lastName == "locked.txt" ? EACCES : 0;
    };
    const ArchiveBatch batch = journal().previewRename(m_root, entries, prefixed("new-"));

    // A failed item keeps its old path as destination, so no new name is offered for a file that
    // cannot be renamed. The reference returned points into the batch, which outlives its use.
    const auto failed = [&](const char* source) -> const ArchiveBatch::Item& {
        const ArchiveBatch::Item& item = test::itemOf(batch, QString::fromUtf8(source));
        EXPECT_EQ(item.state, State::failed) << source;
        EXPECT_FALSE(item.selected) << source;
        EXPECT_EQ(item.destination, item.source) << source;
        EXPECT_FALSE(item.identity) << source;
        return item;
    };
    EXPECT_EQ(failed("gone.txt").issue, QStringLiteral("文件已变化或无法核实原件"));
    // Something still exists under this name, but it is not the file the scan saw, and that has a
    // message of its own, apart from the one for a vanished file.
    EXPECT_EQ(failed("replaced.txt").issue, 
              FileScanner::TrashError(FileScanner::TrashError::Kind::fileChanged).message());
    EXPECT_EQ(failed("locked.txt").issue, SystemError(EACCES).message());
    const ArchiveBatch::Item& ok = test::itemOf(batch, QStringLiteral("ok.txt"));
    EXPECT_EQ(ok.destination, QStringLiteral("new-ok.txt"));
    EXPECT_TRUE(ok.selected);
    EXPECT_TRUE(ok.identity);
    // Scanning leaves hidden files out, so a stale list is the way such a name arrives.
    stale.url = at(QStringLiteral(".hidden"));
    stale.relativePath = QStringLiteral(".hidden");
    // Numbering leaves the leading dot in front, so the new name is still hidden. The prefix
    // "new-" used above would have covered the dot.
    RenameRule numbered;
    numbered.numbered = true;
    FileEntry inHidden = stale;
    write(QStringLiteral(".cache/a.txt"));
    inHidden.url = at(QStringLiteral(".cache/a.txt"));
    inHidden.relativePath = QStringLiteral(".cache/a.txt");
    const ArchiveBatch hidden = journal().previewRename(m_root, {stale, inHidden}, numbered);
    EXPECT_EQ(hidden.items.value(0).issue, kInvalidName);
    // Here a.txt itself is acceptable and the hidden folder is at fault, hence the message about
    // the path and not the one about the name.
    EXPECT_EQ(hidden.items.value(1).issue, QStringLiteral("路径必须位于所选扫描目录内"));
}

TEST_F(RenamePlanningTest, TargetsTakenOrSharedFail) {
    write(QStringLiteral("a.txt"));
    // Needs a file system that tells letter case apart; otherwise this would overwrite a.txt and
    // only one of the two would be scanned.
    write(QStringLiteral("A.txt"));
    write(QStringLiteral("b.txt"));
    write(QStringLiteral("c.txt"));
    write(QStringLiteral("new-c.txt"));
    write(QStringLiteral("x.md"));
    write(QStringLiteral("y.md"));
    const QList<FileEntry> all = test::scanAll(m_root);
    // Returns the entries in the order asked for, so the items of each batch can be addressed by
    // position.
    const auto only = [&](QStringList names) {
        QList<FileEntry> entries;
        for (const QString& name : names) {
            entries.append(test::scanned(all, name));
        }
        return entries;
    };
    // Names equal but for letter case: every one of them.
    const ArchiveBatch cased =
        journal().previewRename(m_root, only({QStringLiteral("a.txt"), QStringLiteral("A.txt"), QStringLiteral("b.txt")}),
                                prefixed("p"));
    // The new names pa.txt and pA.txt differ as bytes but count as the same target. Both fail, not
    // just the later one, while pb.txt is unaffected.
    EXPECT_EQ(cased.items[0].issue, QStringLiteral("批次中目标路径重复"));
    EXPECT_EQ(cased.items[1].issue, QStringLiteral("批次中目标路径重复"));
    EXPECT_EQ(cased.items[1].state, State::failed);
    EXPECT_FALSE(cased.items[1].selected);
    EXPECT_TRUE(cased.items[2].selected);

    // Something already at the new name, and a chain where one file's new name is another's old one.
    const ArchiveBatch taken = journal().previewRename(m_root, only({QStringLiteral("c.txt")}), prefixed("new-"));
    // new-c.txt is not among the entries given, so it can only have been found on the disk.
    EXPECT_EQ(taken.items[0].issue, QStringLiteral("目标路径已存在"));
    RenameRule chain;
    chain.find = QStringLiteral("x");
    chain.replacement = QStringLiteral("y");
    const ArchiveBatch chained = journal().previewRename(m_root, only({QStringLiteral("x.md"), QStringLiteral("y.md")}), chain);
    // x.md would become y.md, which is in the batch but stays where it is. An unselected item does
    // not compete for a path, so the reason is the existing file and not a duplicate.
    EXPECT_EQ(chained.items[0].issue, QStringLiteral("目标路径已存在"));
    EXPECT_FALSE(chained.items[1].selected); // "y.md" keeps its name under this rule
    EXPECT_EQ(chained.items[1].state, State::ready);
}

TEST_F(RenamePlanningTest, CancellingThrowsAndGivesNoBatch) {
    // Large enough that the content is not expected to arrive in a single read, which leaves a
    // point between chunks where cancellation can be noticed.
    write(QStringLiteral("a.txt"), QByteArray(300000, 'a'));
    write(QStringLiteral("b.txt"));
    const QList<FileEntry> entries = test::scanAll(m_root);
    CancellationToken before;
    before.cancel();
    // Unlike preview(), which records cancellation in its items, previewRename() throws and
    // returns nothing.
    EXPECT_THROW(journal().previewRename(m_root, entries, prefixed("p"), before), Cancelled);
    // Cancelled while a file is read: between its chunks.
    CancellationToken during;
    // The hook cancels before the first read and returns 0, so that read still goes through and
    // the token has to be noticed afterwards.
    m_system->before = [&](Call call, int) {
        if (call == Call::read) {
            during.cancel();
        }
        return 0;
    };
    EXPECT_THROW(journal().previewRename(m_root, entries, prefixed("p"), during), Cancelled);
    EXPECT_THROW(journal().previewRename(path(QStringLiteral("missing")), entries, prefixed("p")), Error);
}

TEST_F(RenamePlanningTest, TidyingANameWithKeptBytesCollapsesTheTextAroundThem) {
    // Names that are not UTF-8: each byte that is not stays in the new name where it stood.
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // In the first case the two spaces before the kept byte shrink to one but are not trimmed,
    // because the byte still follows them. In the second, each mixed run of spaces and underscores
    // becomes one space, and the space before the extension goes. When adding cases, note that a
    // hex escape swallows any hex digits that follow it.
    const QList<Case> cases{
        {"byte at the end", "a__b  \xFF.txt", "a b \xFF.txt"},
        {"byte between runs", "\xFE_ x  _\xFD_ y .md", "\xFE x \xFD y.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray folder = FileSystem::encode(m_root);
        // Created through the raw bytes, so the name on disk does not depend on the decoding under
        // test. O_EXCL makes a file left from an earlier case fail here.
        const int fd = ::open((folder + '/' + c.before).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        RenameRule rule;
        rule.tidy = true;
        ArchiveBatch batch = journal().previewRename(m_root, test::scanAll(m_root), rule);
        ASSERT_EQ(batch.items.size(), 1);
        EXPECT_EQ(batch.items[0].destination, FileSystem::decode(c.after));
        // Carrying the batch out shows that the odd bytes survive the way from disk to text and
        // back: the lstat below looks for the new name by its raw bytes.
        journal().execute(batch);
        EXPECT_EQ(batch.items[0].state, State::moved);
        struct stat st {};
        EXPECT_EQ(::lstat((folder + '/' + c.after).constData(), &st), 0);
        // Each case expects exactly one item, so the renamed file has to go before the next scan.
        ASSERT_EQ(::unlink((folder + '/' + c.after).constData()), 0);
    }
}
