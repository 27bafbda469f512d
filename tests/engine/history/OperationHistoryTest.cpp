// The history's one list over the three real stores in a temporary home: entries and details of each kind, the
// order, the stores that fail alone, the filter, and restores routed to the journal, the archive and the copies.
#include "engine/history/OperationHistory.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/ArchiveTestSupport.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/search/GlobalSearch.h"
#include "platform/FreedesktopTrash.h"
#include "support/ShellFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace veldmark {
namespace {

using OperationHistory::Category;
using OperationHistory::Entry;
using State = ArchiveBatch::State;
using ShellDiagnostics::Shell;

class OperationHistoryTest : public ::testing::Test {
public:
    test::ShellFixtureHome machine;
    FreedesktopTrash trash{machine.home() + QStringLiteral("/.local/share")};
    QString data = machine.home() + QStringLiteral("/.local/share/Veldmark");
    OperationHistory::Stores stores{data + QStringLiteral("/.operation-history"), data + QStringLiteral("/Archive"),
                                    data + QStringLiteral("/ArchiveCopies")};
    QString root = test::canonical(machine.home() + QStringLiteral("/Docs"));

    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }
    ArchiveJournal archive() const { return ArchiveJournal(stores.archive); }
    OperationJournal journal() const { return OperationJournal(stores.journal); }

    // A batch of the given items, written as the archive journal writes it.
    ArchiveBatch batch(const QList<ArchiveBatch::Item>& items, Date created = Date{800'000'000}) const {
        ArchiveBatch made{QUuid::createUuid(), root, created, items};
        archive().persist(made);
        return made;
    }
    static ArchiveBatch::Item item(const char* source, State state, bool selected = true) {
        ArchiveBatch::Item made;
        made.source = QString::fromUtf8(source);
        made.destination = QStringLiteral("box/") + made.source;
        made.state = state;
        made.selected = selected;
        return made;
    }

    // A journal record of an edit planned but not applied ("restored"), dated `date`.
    OperationJournal::Record shellRecord(Date date = Date{800'000'000}) const {
        machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
        const ManagedVariableEdit edit = ManagedVariableEdit::plan(
            machine.directory(Shell::zsh), QStringLiteral("EDITOR"), QStringLiteral("vim"), Shell::zsh, std::nullopt, false);
        OperationJournal::Record record{QUuid::createUuid(), date, edit.file, QStringLiteral("环境变量 · EDITOR"),
                                        edit, std::nullopt, std::nullopt};
        writeRecord(record);
        return record;
    }
    void writeRecord(const OperationJournal::Record& record) const {
        FileSystem::makeMissingDirectories(stores.journal, 0700);
        FileSystem::writeAtomically(stores.journal + QLatin1Char('/') + Json::uuidText(record.id) + QStringLiteral(".json"),
                                    Json::compact(toJson(record)), 0600);
    }

    // A document copied into "Backup" and proven; set aside when `staged`.
    ArchiveCopy copied(const QString& name, bool staged) const {
        test::writeFile(at(name), "contract " + name.toUtf8());
        ArchiveCopy record(at(name), test::canonical(machine.home() + QStringLiteral("/Backup")));
        record.copy(stores.copies);
        if (staged) {
            record.stageSource(stores.copies);
        }
        return record;
    }

    static const Entry& only(const OperationHistory::Loaded& loaded) {
        EXPECT_EQ(loaded.entries.size(), 1);
        return loaded.entries.first();
    }
    static QStringList ids(const QList<Entry>& entries, const QList<qsizetype>& positions) {
        QStringList shown;
        for (const qsizetype i : positions) {
            shown << entries.at(i).id;
        }
        return shown;
    }
};

TEST_F(OperationHistoryTest, NoRecordsAnywhereGiveAnEmptyListAndMakeTheArchiveFolder) {
    const OperationHistory::Loaded loaded = OperationHistory::read(stores);
    EXPECT_TRUE(loaded.entries.isEmpty());
    EXPECT_TRUE(loaded.problems.isEmpty());
    EXPECT_TRUE(QFileInfo(stores.archive).isDir());
    EXPECT_FALSE(QFile::exists(stores.journal));
    EXPECT_FALSE(QFile::exists(stores.copies));
}

TEST_F(OperationHistoryTest, ArchiveBatchesGiveTheirCountsAndDetailLines) {
    struct Case {
        const char* name;
        QList<ArchiveBatch::Item> items;
        QStringList present; // files at the root before the load
        QString detail;
        bool recoverable;
        QStringList paths;
    };
    const QList<Case> cases{
        {"all reverted",
         {item("a.pdf", State::reverted), item("b.pdf", State::reverted), item("c.pdf", State::reverted)},
         {},
         u"3 个文件 · 0 项可恢复或待核对 · 0 项位置冲突"_qs,
         false,
         {u"[已撤销] a.pdf → box/a.pdf"_qs, u"[已撤销] b.pdf → box/b.pdf"_qs, u"[已撤销] c.pdf → box/c.pdf"_qs}},
        {"none selected, moved items listed back to front",
         {item("a.pdf", State::moved, false), item("b.pdf", State::reverted, false), item("c.pdf", State::moved, false)},
         {u"box/a.pdf"_qs, u"box/c.pdf"_qs},
         u"3 个文件 · 2 项可恢复或待核对 · 0 项位置冲突"_qs,
         true,
         {u"box/a.pdf → a.pdf"_qs, u"box/c.pdf → c.pdf"_qs}},
        {"a source name taken again",
         {item("a.pdf", State::moved), item("b.pdf", State::failed)},
         {u"a.pdf"_qs, u"box/a.pdf"_qs, u"b.pdf"_qs},
         u"2 个文件 · 1 项可恢复或待核对 · 1 项位置冲突"_qs,
         true,
         {u"[已归档] a.pdf → box/a.pdf"_qs, u"[失败] b.pdf → box/b.pdf"_qs}},
        {"interrupted",
         {item("a.pdf", State::moving), item("b.pdf", State::reverting), item("c.pdf", State::ready)},
         {u"a.pdf"_qs, u"box/b.pdf"_qs},
         u"3 个文件 · 2 项可恢复或待核对 · 0 项位置冲突"_qs,
         true,
         {u"[待核对] a.pdf → box/a.pdf"_qs, u"[待核对] b.pdf → box/b.pdf"_qs, u"[待确认] c.pdf → box/c.pdf"_qs}},
        {"nothing selected, nothing to restore", {item("a.pdf", State::ready, false)}, {}, u"1 个文件 · 0 项可恢复或待核对 · 0 项位置冲突"_qs, false, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(root).removeRecursively();
        QDir(stores.archive).removeRecursively();
        test::makeFolder(root);
        for (const QString& file : row.present) {
            test::writeFile(at(file), "x");
        }
        const ArchiveBatch made = batch(row.items);
        const OperationHistory::Loaded loaded = OperationHistory::read(stores);
        EXPECT_TRUE(loaded.problems.isEmpty()) << loaded.problems.join(u'\n').toStdString();
        const Entry& entry = only(loaded);
        EXPECT_EQ(entry.id, QStringLiteral("archive:") + Json::uuidText(made.id));
        EXPECT_EQ(entry.title, QStringLiteral("同目录归档"));
        EXPECT_EQ(entry.target, root);
        EXPECT_EQ(entry.detail, row.detail);
        EXPECT_EQ(entry.recoverable, row.recoverable);
        EXPECT_EQ(entry.paths, row.paths);
        EXPECT_EQ(std::get<OperationHistory::ArchiveOperation>(entry.operation).batch, made.id);
    }
}

TEST_F(OperationHistoryTest, CopiesAndJournalRecordsGiveTheirStates) {
    const ArchiveCopy verified = copied(QStringLiteral("合同.pdf"), false);
    const ArchiveCopy staged = copied(QStringLiteral("报价.pdf"), true);
    test::writeFile(at(QStringLiteral("草稿.pdf")), "draft");
    const ArchiveCopy pending(at(QStringLiteral("草稿.pdf")), staged.directory);
    pending.save(stores.copies);
    const OperationJournal::Record record = shellRecord(Date{700'000'000});

    const OperationHistory::Loaded loaded = OperationHistory::read(stores);
    EXPECT_TRUE(loaded.problems.isEmpty()) << loaded.problems.join(u'\n').toStdString();
    ASSERT_EQ(loaded.entries.size(), 4);
    QHash<QString, Entry> byID;
    for (const Entry& entry : loaded.entries) {
        byID.insert(entry.id, entry);
    }
    const Entry proven = byID.value(QStringLiteral("copy:") + Json::uuidText(verified.id));
    EXPECT_EQ(proven.title, QStringLiteral("跨目录归档"));
    EXPECT_EQ(proven.detail, QStringLiteral("内容与元数据已核验"));
    EXPECT_FALSE(proven.recoverable);
    EXPECT_EQ(proven.target, verified.source);
    EXPECT_EQ(proven.paths, QStringList({QStringLiteral("原件：") + verified.source,
                                          QStringLiteral("副本：") + staged.directory + QStringLiteral("/合同.pdf")}));
    const Entry aside = byID.value(QStringLiteral("copy:") + Json::uuidText(staged.id));
    EXPECT_EQ(aside.detail, QStringLiteral("原件已暂存"));
    EXPECT_TRUE(aside.recoverable);
    EXPECT_EQ(byID.value(QStringLiteral("copy:") + Json::uuidText(pending.id)).detail, QStringLiteral("副本待核验"));

    const Entry local = byID.value(QStringLiteral("local:") + Json::uuidText(record.id));
    EXPECT_EQ(local.title, QStringLiteral("环境变量 · EDITOR"));
    EXPECT_EQ(local.target, record.target);
    EXPECT_EQ(local.detail, QStringLiteral("原位置已恢复或操作尚未执行"));
    EXPECT_FALSE(local.recoverable);
    EXPECT_TRUE(local.paths.isEmpty());
    // Oldest last.
    EXPECT_EQ(loaded.entries.last().id, local.id);
}

TEST_F(OperationHistoryTest, EqualDatesKeepJournalArchiveCopyOrder) {
    const Date same{800'000'000};
    test::writeFile(at(QStringLiteral("a.pdf")), "a");
    ArchiveCopy copy(at(QStringLiteral("a.pdf")), test::canonical(machine.home() + QStringLiteral("/Backup")));
    copy.startedAt = same;
    copy.save(stores.copies);
    const ArchiveBatch made = batch({item("b.pdf", State::reverted)}, same);
    const OperationJournal::Record record = shellRecord(same);
    batch({item("c.pdf", State::reverted)}, Date{same.seconds + 1});

    const OperationHistory::Loaded loaded = OperationHistory::read(stores);
    ASSERT_EQ(loaded.entries.size(), 4);
    EXPECT_EQ(loaded.entries.at(0).date, Date{same.seconds + 1});
    EXPECT_EQ(loaded.entries.at(1).id, QStringLiteral("local:") + Json::uuidText(record.id));
    EXPECT_EQ(loaded.entries.at(2).id, QStringLiteral("archive:") + Json::uuidText(made.id));
    EXPECT_EQ(loaded.entries.at(3).id, QStringLiteral("copy:") + Json::uuidText(copy.id));
}

TEST_F(OperationHistoryTest, AStoreThatCannotBeReadHidesOnlyItself) {
    struct Case {
        const char* name;
        QString folder;
        QString prefix;
    };
    const QList<Case> cases{
        {"journal", stores.journal, QStringLiteral("配置与依赖记录 · ")},
        {"archive", stores.archive, QStringLiteral("归档记录 · ")},
        {"copies", stores.copies, QStringLiteral("跨目录记录 · ")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(data).removeRecursively();
        QDir(machine.home() + QStringLiteral("/Backup")).removeRecursively();
        test::makeFolder(root);
        shellRecord();
        batch({item("a.pdf", State::reverted)});
        copied(QStringLiteral("a.pdf"), false);
        FileSystem::writeAtomically(row.folder + QLatin1Char('/') + Json::uuidText(QUuid::createUuid()) +
                                        QStringLiteral(".json"),
                                    "{ not json", 0600);
        const OperationHistory::Loaded loaded = OperationHistory::read(stores);
        ASSERT_EQ(loaded.problems.size(), 1);
        EXPECT_TRUE(loaded.problems.first().startsWith(row.prefix)) << loaded.problems.first().toStdString();
        EXPECT_GT(loaded.problems.first().size(), row.prefix.size());
        EXPECT_EQ(loaded.entries.size(), 2);
    }
}

TEST_F(OperationHistoryTest, AJournalRecordWithoutAStateIsLeftOutWithItsTarget) {
    shellRecord();
    const OperationJournal::Record neither{QUuid::createUuid(), Date{1}, QStringLiteral("/home/user/app/node_modules"),
                                           QStringLiteral("暂存依赖 · node_modules"), std::nullopt, std::nullopt,
                                           std::nullopt};
    writeRecord(neither);
    const OperationHistory::Loaded loaded = OperationHistory::read(stores);
    ASSERT_EQ(loaded.problems.size(), 1);
    EXPECT_EQ(loaded.problems.first(), neither.target + QStringLiteral(" · ") +
                                           FileError(FileError::ReadCorruptFile, neither.target).message());
    EXPECT_EQ(loaded.entries.size(), 1);
}

TEST_F(OperationHistoryTest, TheFilterCombinesCategoryRecoverableAndQuery) {
    auto entry = [](const char* id, OperationHistory::Operation operation, bool recoverable, QStringList paths = {}) {
        Entry made;
        made.id = QString::fromUtf8(id);
        made.title = QStringLiteral("同目录归档");
        made.target = QStringLiteral("/home/user/Docs");
        made.detail = QStringLiteral("1 个文件");
        made.recoverable = recoverable;
        made.operation = std::move(operation);
        made.paths = std::move(paths);
        return made;
    };
    OperationHistory::Loaded loaded;
    loaded.entries = {
        entry("local-ready", OperationHistory::LocalOperation{}, true),
        entry("local-done", OperationHistory::LocalOperation{}, false),
        entry("archive", OperationHistory::ArchiveOperation{}, true, {QStringLiteral("[已归档] Report.PDF → box/Report.PDF")}),
        entry("copy", OperationHistory::CopyOperation{}, false, {QStringLiteral("原件：/home/user/Docs/合同.pdf")}),
    };
    for (Entry& made : loaded.entries) {
        // As read() folds them.
        QStringList folded{TextRules::containmentKey(made.title), TextRules::containmentKey(made.target),
                           TextRules::containmentKey(made.detail)};
        for (const QString& line : made.paths) {
            folded << TextRules::containmentKey(line);
        }
        made.searchKey = folded.join(u'\n');
    }
    struct Case {
        const char* name;
        OperationHistory::Filter filter;
        QStringList shown;
    };
    const QList<Case> cases{
        {"everything", {}, {u"local-ready"_qs, u"local-done"_qs, u"archive"_qs, u"copy"_qs}},
        {"ready journal entries", {QString(), Category::local, true}, {u"local-ready"_qs}},
        {"copies", {QString(), Category::copy, false}, {u"copy"_qs}},
        {"recoverable", {QString(), Category::all, true}, {u"local-ready"_qs, u"archive"_qs}},
        {"a detail line, any letter case", {QStringLiteral("report.pdf"), Category::all, false}, {u"archive"_qs}},
        {"terms in different fields", {QStringLiteral("合同  docs"), Category::all, false}, {u"copy"_qs}},
        {"blank query", {QStringLiteral(" \u3000"), Category::archive, false}, {u"archive"_qs}},
        {"no match", {QStringLiteral("zzz"), Category::all, false}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ids(loaded.entries, OperationHistory::visible(loaded.entries, row.filter)), row.shown);
        for (const Entry& made : loaded.entries) {
            const bool passes = row.shown.contains(made.id);
            EXPECT_EQ(passes, OperationHistory::belongs(made, row.filter.category) &&
                                  (!row.filter.recoverableOnly || made.recoverable) &&
                                  GlobalSearch::matches(row.filter.query, QStringList{made.title, made.target, made.detail} + made.paths))
                << made.id.toStdString();
        }
    }
    EXPECT_FALSE(OperationHistory::Filter{}.active());
    EXPECT_TRUE((OperationHistory::Filter{QString(), Category::all, true}.active()));
}

TEST_F(OperationHistoryTest, AnArchiveRestoreReportsIssuesAndOnlyTheFilesMovedBack) {
    test::writeFile(at(QStringLiteral("a.pdf")), "a");
    test::writeFile(at(QStringLiteral("b.pdf")), "b");
    test::makeFolder(at(QStringLiteral("box")));
    ArchiveBatch made = archive().preview(root, test::scanAll(root), QStringLiteral("box"));
    ASSERT_EQ(made.items.size(), 2);
    archive().execute(made);
    // "b.pdf" cannot go back: its name is taken again.
    test::writeFile(at(QStringLiteral("b.pdf")), "new b");
    const Entry entry = only(OperationHistory::read(stores));
    EXPECT_EQ(entry.detail, QStringLiteral("2 个文件 · 2 项可恢复或待核对 · 1 项位置冲突"));

    const OperationHistory::Outcome outcome = OperationHistory::restore(entry, stores, trash);
    EXPECT_TRUE(outcome.succeeded()) << outcome.error.value_or(QString()).toStdString();
    ASSERT_EQ(outcome.issues.size(), 1);
    EXPECT_TRUE(outcome.issues.first().startsWith(QStringLiteral("b.pdf · "))) << outcome.issues.first().toStdString();
    EXPECT_EQ(outcome.movedBack, (QHash<QString, QString>{{QStringLiteral("box/a.pdf"), QStringLiteral("a.pdf")}}));
    EXPECT_EQ(outcome.root, root);
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("a.pdf"))), "a");
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("b.pdf"))), "new b");
    EXPECT_EQ(test::contentsOf(at(QStringLiteral("box/b.pdf"))), "b");

    // Gone since the listing: the file-not-found sentence, nothing moved.
    QFile::remove(stores.archive + QLatin1Char('/') + Json::uuidText(made.id) + QStringLiteral(".json"));
    const OperationHistory::Outcome gone = OperationHistory::restore(entry, stores, trash);
    EXPECT_EQ(gone.error, FileError(FileError::ReadNoSuchFile, QString()).message());
    EXPECT_TRUE(gone.issues.isEmpty());
    EXPECT_TRUE(gone.movedBack.isEmpty());
}

TEST_F(OperationHistoryTest, CopyAndJournalRestoresActOnWhatIsOnDiskNow) {
    const ArchiveCopy staged = copied(QStringLiteral("合同.pdf"), true);
    ASSERT_FALSE(QFile::exists(staged.source));
    machine.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    const ManagedVariableEdit edit = ManagedVariableEdit::plan(machine.directory(Shell::zsh), QStringLiteral("EDITOR"),
                                                               QStringLiteral("vim"), Shell::zsh, std::nullopt, false);
    journal().remember(edit);
    edit.apply();

    const OperationHistory::Loaded loaded = OperationHistory::read(stores);
    ASSERT_EQ(loaded.entries.size(), 2);
    const auto find = [&](const QString& prefix) {
        return *std::find_if(loaded.entries.begin(), loaded.entries.end(),
                             [&](const Entry& e) { return e.id.startsWith(prefix); });
    };
    const Entry copy = find(QStringLiteral("copy:"));
    const Entry local = find(QStringLiteral("local:"));
    ASSERT_TRUE(copy.recoverable);
    ASSERT_TRUE(local.recoverable);

    const OperationHistory::Outcome restored = OperationHistory::restore(copy, stores, trash);
    EXPECT_TRUE(restored.succeeded()) << restored.error.value_or(QString()).toStdString();
    EXPECT_TRUE(restored.issues.isEmpty());
    EXPECT_TRUE(QFile::exists(staged.source));
    EXPECT_EQ(ArchiveCopy::record(staged.id, stores.copies).sourceStaged, false);
    QFile::remove(stores.copies + QLatin1Char('/') + Json::uuidText(staged.id) + QStringLiteral(".json"));
    EXPECT_EQ(OperationHistory::restore(copy, stores, trash).error,
              FileError(FileError::ReadNoSuchFile, QString()).message());

    // The start-up file edited by hand after the listing: refused, nothing touched.
    const QByteArray edited = test::contentsOf(edit.file) + "export B=2\n";
    test::writeFile(edit.file, edited);
    const OperationHistory::Outcome refused = OperationHistory::restore(local, stores, trash);
    EXPECT_EQ(refused.error, FileError(FileError::WriteFileExists, edit.file).message());
    EXPECT_EQ(test::contentsOf(edit.file), edited);
}

} // namespace
} // namespace veldmark
