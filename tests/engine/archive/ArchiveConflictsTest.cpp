#include "engine/archive/ArchiveJournal.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace veldmark;
using State = ArchiveBatch::State;

namespace {

class ArchiveConflictsTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_root = test::canonical(path(QStringLiteral("scan")));
        test::writeFile(m_root + QStringLiteral("/Reports/taken.pdf"), "taken");
        test::writeFile(m_root + QStringLiteral("/plain.txt"), "a file where a folder is expected");
        test::makeFolder(path(QStringLiteral("outside")));
        ASSERT_EQ(::symlink(FileSystem::encode(path(QStringLiteral("outside"))).constData(),
                            FileSystem::encode(m_root + QStringLiteral("/link")).constData()),
                  0);
    }

    ArchiveJournal journal() const { return ArchiveJournal(path(QStringLiteral("journal"))); }

    QString m_root;
};

ArchiveBatch::Item item(const char* source, const char* destination, bool selected = true) {
    ArchiveBatch::Item i;
    i.source = QString::fromUtf8(source);
    i.destination = QString::fromUtf8(destination);
    i.selected = selected;
    return i;
}

} // namespace

// The pass gives, for every item, exactly what conflict() gives for it alone.
TEST_F(ArchiveConflictsTest, Pass_AnswersAsConflictDoesForEveryItem) {
    ArchiveBatch batch;
    batch.id = QUuid::createUuid();
    batch.root = m_root;
    ArchiveBatch::Item failed = item("a/x.pdf", "a/x.pdf", false);
    failed.state = State::failed;
    failed.issue = QStringLiteral("无法读取");
    batch.items = {
        failed,
        item("a/here.pdf", "a/here.pdf", false), // already in place
        item("a/kind.pdf", "Reports/kind.txt"),  // another extension
        item("a/CASE.PDF", "Reports/CASE.pdf"),  // the same extension in other letters
        item("a/dup.pdf", "Reports/dup.pdf"),    // two selected, one target
        item("b/dup.pdf", "Reports/dup.pdf"),
        item("c/dup.pdf", "Reports/dup.pdf", false),      // not selected: only the disk is asked
        item("a/caf\u00e9.pdf", "Reports/caf\u00e9.pdf"), // the same target in two normal forms
        item("b/cafe\u0301.pdf", "Reports/cafe\u0301.pdf"),
        item("a/taken.pdf", "Reports/taken.pdf"), // something is there
        item("a/free.pdf", "Reports/free.pdf"),
        item("a/top.pdf", "top.pdf"),                 // at the top
        item("a/missing.pdf", "Nowhere/missing.pdf"), // no such folder
        item("a/file.pdf", "plain.txt/file.pdf"),     // a file in the way
        item("a/linked.pdf", "link/linked.pdf"),      // a link on the way
        item("a/hidden.pdf", "Reports/.hidden.pdf"),  // a hidden name
        item("a/dir.pdf", ".hid/dir.pdf"),            // a hidden folder
        item("a/slash.pdf", "/slash.pdf"),            // an empty first component
        item("a/double.pdf", "Reports//double.pdf"),
    };
    const ArchiveJournal j = journal();
    ArchiveJournal::Conflicts pass = ArchiveJournal::plainConflicts(batch);
    for (const qsizetype index : std::as_const(pass.unchecked)) {
        EXPECT_EQ(pass.texts[index], std::nullopt) << "left to the disk";
    }
    j.lookUpConflicts(batch, pass);
    EXPECT_TRUE(pass.unchecked.isEmpty());
    ASSERT_EQ(pass.texts.size(), batch.items.size());
    for (qsizetype i = 0; i < batch.items.size(); ++i) {
        SCOPED_TRACE(batch.items[i].source.toStdString());
        EXPECT_EQ(pass.texts[i], j.conflict(batch, batch.items[i]));
    }
    // The cases the table is about, spelled out.
    EXPECT_EQ(pass.texts[2], QStringLiteral("扩展名须与原件一致"));
    EXPECT_EQ(pass.texts[3], std::nullopt);
    EXPECT_EQ(pass.texts[4], QStringLiteral("批次中目标路径重复"));
    EXPECT_EQ(pass.texts[6], std::nullopt);
    EXPECT_EQ(pass.texts[7], QStringLiteral("批次中目标路径重复"));
    EXPECT_EQ(pass.texts[9], QStringLiteral("目标路径已存在"));
    EXPECT_EQ(pass.texts[15], QStringLiteral("路径必须位于所选扫描目录内"));
}

TEST_F(ArchiveConflictsTest, Pass_CancelledLeavesTheRestUnchecked) {
    ArchiveBatch batch;
    batch.root = m_root;
    batch.items = {item("a/one.pdf", "Reports/one.pdf"), item("a/two.pdf", "Other/two.pdf")};
    ArchiveJournal::Conflicts pass = ArchiveJournal::plainConflicts(batch);
    ASSERT_EQ(pass.unchecked.size(), 2);
    CancellationToken token;
    token.cancel();
    journal().lookUpConflicts(batch, pass, token);
    EXPECT_EQ(pass.unchecked.size(), 2);
}
