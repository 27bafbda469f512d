/*
 * Plans archive batches over a small real folder tree and checks what comes back: which entries
 * become items, and their destinations, selection, state and identity. The fixture writes the tree
 * afresh for each test. plan() scans it and hands the entries to preview(), and conflict() then
 * judges single items against the batch and the disk as they are at that moment. System calls go
 * through one ScriptedSystem, whose hook can refuse a call or change a file just before it is
 * read, so it has to be set before the preview it is meant to affect.
 */
#include "engine/archive/ArchiveJournal.h"

#include "ArchiveTestSupport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace veldmark;
using test::ScriptedSystem;
using Call = ScriptedSystem::Call;
using State = ArchiveBatch::State;

namespace {

class ArchivePlanningTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // canonical() creates the folder and resolves links in its path, so m_root can be compared
        // directly with the root a batch reports.
        m_root = test::canonical(path(QStringLiteral("scan")));
        write(QStringLiteral("a/报告.pdf"), "report");
        write(QStringLiteral("a/notes.md"), "notes");
        // Shares its file name with a/报告.pdf: moved into one target, both would become 归档/报告.pdf,
        // which the conflict test relies on.
        write(QStringLiteral("b/报告.pdf"), "another report");
        write(QStringLiteral("top.txt"), "top");
        write(QStringLiteral("photo.jpg"), "jpeg");
        write(QStringLiteral("empty.txt"), "");
        test::makeFolder(at(QStringLiteral("归档/old")));
        write(QStringLiteral("归档/kept.txt"), "kept");
    }

    QString at(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    void write(const QString& relative, const QByteArray& data) const { test::writeFile(at(relative), data); }

    // Each call makes a new journal object over the same m_system, so call counts and a hook carry
    // over from one to the next.
    ArchiveJournal journal() const { return ArchiveJournal(path(QStringLiteral("journal")), m_system); }
    // Scans again on each call, so files a test adds after SetUp() are seen. The token reaches
    // preview() alone; the scan does not stop for it.
    ArchiveBatch plan(const QString& folder, const CancellationToken& token = CancellationToken::none()) const {
        return journal().preview(m_root, test::scanAll(m_root), folder, token);
    }

    QString m_root;
    std::shared_ptr<ScriptedSystem> m_system = std::make_shared<ScriptedSystem>();
};

} // namespace

TEST_F(ArchivePlanningTest, DocumentsGoSideBySideIntoTheTargetWithTheirIdentities) {
    const ArchiveBatch batch = plan(QStringLiteral("归档"));
    EXPECT_EQ(batch.root, m_root);
    EXPECT_FALSE(batch.id.isNull());
    QStringList sources;
    for (const ArchiveBatch::Item& item : batch.items) {
        sources << item.source;
    }
    // Scan order, documents only.
    const QStringList documents{QStringLiteral("empty.txt"), QStringLiteral("top.txt"),
                                QStringLiteral("a/notes.md"), QStringLiteral("a/报告.pdf"),
                                QStringLiteral("b/报告.pdf"), QStringLiteral("归档/kept.txt")};
    // Compared as sets, so this checks which documents were taken and not their order. photo.jpg
    // is in the folder but must be absent here.
    EXPECT_EQ(QSet<QString>(sources.begin(), sources.end()), QSet<QString>(documents.begin(), documents.end()));

    const ArchiveBatch::Item& report = test::itemOf(batch, QStringLiteral("a/报告.pdf"));
    EXPECT_EQ(report.destination, QStringLiteral("归档/报告.pdf"));
    EXPECT_TRUE(report.selected);
    EXPECT_EQ(report.state, State::ready);
    ASSERT_TRUE(report.identity);
    // The expected identity is worked out separately: device and inode from an lstat of the
    // source, and SHA-256 of the six bytes that SetUp() wrote.
    const struct stat st = FileSystem::lstatOrThrow(at(QStringLiteral("a/报告.pdf")));
    EXPECT_EQ(report.identity->volume, static_cast<quint64>(st.st_dev));
    EXPECT_EQ(report.identity->inode, static_cast<quint64>(st.st_ino));
    EXPECT_EQ(report.identity->digest, QCryptographicHash::hash("report", QCryptographicHash::Sha256));

    // A document already in the target stays where it is, unselected and without a conflict.
    const ArchiveBatch::Item& kept = test::itemOf(batch, QStringLiteral("归档/kept.txt"));
    // 归档 plus kept.txt is the path the file already has. Its own presence there must not count as
    // a taken target, so conflict() has to answer nullopt.
    EXPECT_EQ(kept.destination, kept.source);
    EXPECT_FALSE(kept.selected);
    EXPECT_EQ(kept.state, State::ready);
    EXPECT_EQ(journal().conflict(batch, kept), std::nullopt);

    // Planning writes nothing.
    EXPECT_EQ(m_system->count(Call::journal), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("journal"))));
}

TEST_F(ArchivePlanningTest, RootAsTargetGivesBareNamesAndLeavesTopLevelDocumentsUnselected) {
    // An empty folder stands for the root itself, so a destination is the bare file name without a
    // leading slash. top.txt then maps to itself and is left unselected, yet it is still
    // identified.
    const ArchiveBatch batch = plan(QString());
    EXPECT_EQ(test::itemOf(batch, QStringLiteral("a/notes.md")).destination, QStringLiteral("notes.md"));
    const ArchiveBatch::Item& top = test::itemOf(batch, QStringLiteral("top.txt"));
    EXPECT_EQ(top.destination, QStringLiteral("top.txt"));
    EXPECT_FALSE(top.selected);
    EXPECT_EQ(top.state, State::ready);
    EXPECT_TRUE(top.identity);
}

TEST_F(ArchivePlanningTest, UnacceptableTargetFoldersAreRefused) {
    write(QStringLiteral("plain"), "file");
    // The link leads to a real folder that would be accepted under its own name, so a refusal can
    // only come from its being a link.
    ASSERT_EQ(::symlink(FileSystem::encode(at(QStringLiteral("归档"))).constData(),
                        FileSystem::encode(at(QStringLiteral("link"))).constData()),
              0);
    // Targets with invalidPath set are wrong by their form; the others are well formed and only
    // the disk shows the trouble. The NUL case matters because a C string would end there and
    // silently name a different folder.
    struct Case {
        const char* name;
        QString folder;
        bool invalidPath; // else a system error
    } cases[] = {
        {"trailing slash", QStringLiteral("归档/"), true},
        {"empty component", QStringLiteral("a//b"), true},
        {"hidden component", QStringLiteral("归档/.private"), true},
        {"parent reference", QStringLiteral("../elsewhere"), true},
        {"NUL", QStringLiteral("归") + QChar(u'\0'), true},
        {"missing folder", QStringLiteral("归档/nope"), false},
        {"a file in the way", QStringLiteral("plain"), false},
        {"a link", QStringLiteral("link"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.invalidPath) {
            EXPECT_THROW_MESSAGE(plan(c.folder), ArchiveError, "路径必须位于所选扫描目录内");
        } else {
            EXPECT_THROW(plan(c.folder), SystemError);
        }
    }
    EXPECT_NO_THROW(plan(QStringLiteral("归档/old")));
    // The entry list is empty, so the error has to come from the missing root and not from a file.
    EXPECT_THROW(journal().preview(path(QStringLiteral("missing")), {}, QString()), Error);
}

TEST_F(ArchivePlanningTest, FilesThatCannotBeIdentifiedFailAloneAndPlanningGoesOn) {
    write(QStringLiteral("locked.txt"), "secret");
    write(QStringLiteral("swapped.txt"), "first");
    write(QStringLiteral("grown.txt"), "grows");
    write(QStringLiteral("elsewhere.txt"), "other");
    QList<FileEntry> entries = test::scanAll(m_root);
    // A link among the entries, as a stale list might hold.
    ASSERT_EQ(::symlink("top.txt", FileSystem::encode(at(QStringLiteral("linked.txt"))).constData()), 0);
    FileEntry link;
    link.url = at(QStringLiteral("linked.txt"));
    link.relativePath = QStringLiteral("linked.txt");
    entries.append(link);

    // The name of the file being read decides what happens to it.
    bool grown = false;
    bool swapped = false;
    // A read carries only a descriptor, so the hook takes the name from lastName, which the
    // preceding openFile set. The failure is injected because permission bits would not stop a
    // test run as root.
    m_system->before = [&](Call call, int) {
        const QByteArray& name = m_system->lastName;
        if (call == Call::openFile && name == "locked.txt") {
            return EACCES;
        }
        // exchange() returns the old flag and sets it, so the file is rewritten before its first
        // read only. It grows from 5 to 16 bytes under the reader.
        if (call == Call::read && name == "grown.txt" && !std::exchange(grown, true)) {
            test::writeFile(at(QStringLiteral("grown.txt")), "grows while read");
        }
        // The open descriptor still leads to the old file after this rename, while the name leads
        // to another one. elsewhere.txt may be gone by its own turn, so nothing is asserted about
        // it.
        if (call == Call::read && name == "swapped.txt" && !std::exchange(swapped, true)) {
            test::renamePath(at(QStringLiteral("elsewhere.txt")), at(QStringLiteral("swapped.txt")));
        }
        return 0;
    };
    const ArchiveBatch batch = journal().preview(m_root, entries, QStringLiteral("归档"));

    struct Expected {
        const char* source;
        QString issue;
    } failures[] = {
        {"locked.txt", SystemError(EACCES).message()},
        {"grown.txt", QStringLiteral("文件已变化或无法核实原件")},
        {"swapped.txt", QStringLiteral("文件已变化或无法核实原件")},
        {"linked.txt", SystemError(ELOOP).message()},
    };
    // A refused open is reported in the system's words, a file altered during reading with a fixed
    // text. ELOOP is what an open that does not follow links gives for linked.txt, although
    // top.txt behind it exists.
    for (const Expected& e : failures) {
        SCOPED_TRACE(e.source);
        const ArchiveBatch::Item& item = test::itemOf(batch, QString::fromUtf8(e.source));
        EXPECT_EQ(item.state, State::failed);
        EXPECT_FALSE(item.selected);
        EXPECT_EQ(item.issue, e.issue);
        EXPECT_FALSE(item.identity);
    }
    const ArchiveBatch::Item& fine = test::itemOf(batch, QStringLiteral("a/notes.md"));
    EXPECT_EQ(fine.state, State::ready);
    EXPECT_TRUE(fine.selected);
    EXPECT_TRUE(fine.identity);
}

TEST_F(ArchivePlanningTest, CancelledPlanningStillReturnsAndOnlyEmptyDocumentsAreIdentified) {
    CancellationToken token;
    token.cancel();
    const ArchiveBatch batch = plan(QStringLiteral("归档"), token);
    for (const ArchiveBatch::Item& item : batch.items) {
        SCOPED_TRACE(item.source.toStdString());
        // With no content to read, empty.txt is still identified under a cancelled token. The
        // others fail one by one inside a returned batch, even 归档/kept.txt, which would not move
        // anyway.
        if (item.source == QStringLiteral("empty.txt")) {
            EXPECT_EQ(item.state, State::ready);
            EXPECT_TRUE(item.identity);
        } else {
            EXPECT_EQ(item.state, State::failed);
            EXPECT_EQ(item.issue, Cancelled().message());
        }
    }
}

TEST_F(ArchivePlanningTest, ConflictsInTheirOrder) {
    ArchiveBatch batch = plan(QStringLiteral("归档"));
    const ArchiveJournal j = journal();
    const auto index = [&](const char* source) {
        for (qsizetype i = 0; i < batch.items.size(); ++i) {
            if (batch.items[i].source == QString::fromUtf8(source)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    const qsizetype a = index("a/报告.pdf");
    const qsizetype b = index("b/报告.pdf");
    const qsizetype notes = index("a/notes.md");
    const qsizetype top = index("top.txt");

    // Same file name from two folders: both conflict while both are selected.
    EXPECT_EQ(j.conflict(batch, batch.items[a]), QStringLiteral("批次中目标路径重复"));
    EXPECT_EQ(j.conflict(batch, batch.items[b]), QStringLiteral("批次中目标路径重复"));
    // Only selected items compete for a path, so leaving b out frees the shared destination for a.
    batch.items[b].selected = false;
    EXPECT_EQ(j.conflict(batch, batch.items[a]), std::nullopt);
    write(QStringLiteral("归档/报告.pdf"), "already there");
    EXPECT_EQ(j.conflict(batch, batch.items[a]), QStringLiteral("目标路径已存在"));

    // A link at the target counts as taken.
    ASSERT_EQ(::symlink("nowhere", FileSystem::encode(at(QStringLiteral("归档/notes.md"))).constData()), 0);
    EXPECT_EQ(j.conflict(batch, batch.items[notes]), QStringLiteral("目标路径已存在"));

    batch.items[top].destination = QStringLiteral("归档/top.md");
    EXPECT_EQ(j.conflict(batch, batch.items[top]), QStringLiteral("扩展名须与原件一致"));
    // The extension is compared without regard to case: TXT passes for txt, where md did not.
    batch.items[top].destination = QStringLiteral("归档/TOP.TXT");
    EXPECT_EQ(j.conflict(batch, batch.items[top]), std::nullopt);

    // A target folder removed after planning is reported by the system's words.
    batch.items[top].destination = QStringLiteral("gone/top.txt");
    // A missing folder is a conflict, whereas a missing file name inside an existing folder is
    // what a move needs.
    EXPECT_EQ(j.conflict(batch, batch.items[top]), SystemError(ENOENT).message());
    batch.items[top].destination = QStringLiteral(".hidden/top.txt");
    // .hidden does not exist either, so this message instead of ENOENT shows that the form of the
    // path is judged before the folder is looked up.
    EXPECT_EQ(j.conflict(batch, batch.items[top]), QStringLiteral("路径必须位于所选扫描目录内"));

    // An issue already recorded comes first.
    batch.items[top].issue = QStringLiteral("早先的问题");
    // The destination is still the hidden one, which has a conflict of its own, so the recorded
    // issue really does take precedence.
    EXPECT_EQ(j.conflict(batch, batch.items[top]), QStringLiteral("早先的问题"));
}
