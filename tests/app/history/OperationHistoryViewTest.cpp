// The sheet "操作历史与恢复" through the main window over a real model with a scanned folder, and records made
// through the archive journal, the verified copies and the operation journal in the temporary data folder: the
// list, chips and empty states, cards and their buttons, the confirmation, restores on disk and what the
// inventory does after them.
#include "app/history/OperationHistoryView.h"

#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/ArchiveTestSupport.h"
#include "engine/copies/ArchiveCopy.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/history/OperationJournal.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace veldmark;
using Tool = InventoryOverview::Tool;

namespace {

// A scanned folder "Docs" with documents, and an empty folder "Backup" for copies.
class OperationHistorySheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        m_root = path(u"Docs"_qs);
        for (const QString& name : {u"合同.pdf"_qs, u"报价.pdf"_qs, u"notes.md"_qs}) {
            test::writeFile(m_root + u"/"_qs + name, name.toUtf8());
        }
        test::makeFolder(m_root + u"/归档"_qs);
        m_root = FileSystem::realPath(m_root);
        test::makeFolder(path(u"Backup"_qs));
        m_backup = FileSystem::realPath(path(u"Backup"_qs));
        ASSERT_TRUE(model().add(m_root));
        ASSERT_TRUE(settle());
        m_id = model().sourceID().value_or(QUuid());
    }

    void TearDown() override {
        if (m_sheet) {
            m_sheet->done(QDialog::Rejected);
        }
        settleEvents();
        WindowTest::TearDown();
    }

    QString at(const QString& name) const { return m_root + u"/"_qs + name; }
    bool exists(const QString& relative) const { return QFile::exists(at(relative)); }

    OperationHistoryView* openSheet() {
        window().openTool(Tool::history);
        settleEvents();
        m_sheet = presented<OperationHistoryView>();
        EXPECT_NE(m_sheet, nullptr);
        if (m_sheet) {
            EXPECT_TRUE(waitIdle());
        }
        return m_sheet;
    }
    bool waitIdle() {
        settleEvents();
        const bool idle = QTest::qWaitFor([this] { return m_sheet && !m_sheet->busy(); }, 20000);
        settleEvents();
        return idle;
    }

    // The documents of the top level archived into "归档" through the journal, as the archive sheet does it,
    // the inventory following the moves.
    ArchiveBatch archived(const QStringList& names) {
        QList<FileEntry> entries;
        for (const FileEntry& e : model().inventory()->entries()) {
            if (names.contains(e.relativePath)) {
                entries.append(e);
            }
        }
        const ArchiveJournal journal = ArchiveJournal::archive();
        ArchiveBatch batch = journal.preview(m_root, entries, u"归档"_qs);
        journal.execute(batch);
        model().updateRenamedPaths(batch.movedPaths(false), batch.root);
        return batch;
    }
    ArchiveCopy copied(const QString& name, bool staged) {
        ArchiveCopy record(at(name), m_backup);
        record.copy(ArchiveCopy::standardFolder());
        if (staged) {
            record.stageSource(ArchiveCopy::standardFolder());
        }
        return record;
    }
    // A shell edit journalled and applied, as the shell sheet does it.
    ManagedVariableEdit edited() {
        const QString home = path(u"shell"_qs);
        test::writeFile(home + u"/.zshrc"_qs, "export A=1\n");
        const ManagedVariableEdit edit = ManagedVariableEdit::plan(home, u"EDITOR"_qs, u"vim"_qs,
                                                                   ShellDiagnostics::Shell::zsh, std::nullopt, false);
        OperationJournal::standard().remember(edit);
        edit.apply();
        return edit;
    }

    KitCardList* list() const { return m_sheet->findChild<KitCardList*>(OperationHistoryView::kListName); }
    int rowOf(const QString& prefix) const {
        const QList<OperationHistory::Entry> shown = m_sheet->visibleEntries();
        for (int i = 0; i < shown.size(); ++i) {
            if (shown.at(i).id.startsWith(prefix)) {
                return i;
            }
        }
        ADD_FAILURE() << "no row " << prefix.toStdString();
        return -1;
    }
    QList<KitCardList::Button> buttons(int row) const {
        return list()->cardDelegate()->buttons(list()->model()->index(row, 0));
    }
    QStringList titles(int row) const {
        QStringList shown;
        for (const KitCardList::Button& button : buttons(row)) {
            shown << button.look.title;
        }
        return shown;
    }
    void pressCard(int row, const QString& title) {
        const int index = int(titles(row).indexOf(title));
        ASSERT_GE(index, 0) << title.toStdString();
        list()->scrollTo(list()->model()->index(row, 0));
        const QRect place = list()->buttonRect(row, index);
        ASSERT_TRUE(place.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
        settleEvents();
    }
    QMessageBox* confirmation() const {
        return m_sheet->findChild<QMessageBox*>(OperationHistoryView::kConfirmationName);
    }
    void answer(const QString& text) {
        QMessageBox* box = confirmation();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    template <typename T>
    T* named(const QString& name) const {
        return m_sheet->findChild<T*>(name);
    }
    bool visible(const QString& name) const {
        auto* widget = m_sheet->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(m_sheet);
    }
    QString counter() const { return named<KitLabel>(OperationHistoryView::kCounterName)->fullText(); }
    InventoryFilterChip* chip(int i) const { return named<InventoryFilterChip>(OperationHistoryView::kChipName + QString::number(i)); }
    InventoryFilterChip* recoverableChip() const {
        return named<InventoryFilterChip>(OperationHistoryView::kRecoverableChipName);
    }
    QList<std::optional<int>> counts() const {
        QList<std::optional<int>> shown;
        for (int i = 0; i < 4; ++i) {
            shown << chip(i)->count();
        }
        shown << recoverableChip()->count();
        return shown;
    }
    QSet<QString> members(const QString& name) { return model().source()->collections->value(name); }

    QString m_root;
    QString m_backup;
    QUuid m_id;
    QPointer<OperationHistoryView> m_sheet;
};

TEST_F(OperationHistorySheetTest, NoRecordsShowTheEmptyStateWithoutReset) {
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_TRUE(window().toolAvailable(Tool::history));
    EXPECT_EQ(m_sheet->windowTitle(), u"操作历史与恢复"_qs);
    auto* empty = named<InventoryEmptyState>(OperationHistoryView::kEmptyName);
    ASSERT_TRUE(visible(OperationHistoryView::kEmptyName));
    EXPECT_NE(empty->findChild<KitLabel*>(InventoryEmptyState::kMessageName), nullptr);
    EXPECT_EQ(empty->findChild<KitLabel*>(InventoryEmptyState::kMessageName)->fullText(),
              u"执行文件归档、依赖暂存或 Shell 变量修改后，记录与恢复入口将汇总在这里。"_qs);
    EXPECT_FALSE(visible(OperationHistoryView::kResetName));
    EXPECT_EQ(counter(), u"0 / 0 条"_qs);
    EXPECT_FALSE(visible(OperationHistoryView::kProblemsName));
    EXPECT_TRUE(QFileInfo(ArchiveJournal::archive().directory()).isDir());
    // A filter with nothing to filter still offers the way back.
    QTest::mouseClick(recoverableChip(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(recoverableChip()->isSelected());
    EXPECT_EQ(recoverableChip()->count(), 0);
    EXPECT_TRUE(visible(OperationHistoryView::kResetName));
}

TEST_F(OperationHistorySheetTest, ChipsCountAllEntriesWhileFiltersNarrowTheList) {
    archived({u"合同.pdf"_qs});
    copied(u"报价.pdf"_qs, false);
    edited();
    ASSERT_NE(openSheet(), nullptr);
    ASSERT_EQ(m_sheet->entries().size(), 3);
    const QList<std::optional<int>> all{3, 1, 1, 1, 2};
    EXPECT_EQ(counts(), all);
    EXPECT_EQ(counter(), u"3 / 3 条"_qs);

    QTest::mouseClick(chip(2), Qt::LeftButton); // 跨目录归档
    settleEvents();
    EXPECT_TRUE(chip(2)->isSelected());
    EXPECT_EQ(counter(), u"1 / 3 条"_qs);
    EXPECT_EQ(counts(), all);
    const int copyRow = rowOf(u"copy:"_qs);
    EXPECT_EQ(titles(copyRow), QStringList{u"明细 (2)"_qs}) << "a copy that is not set aside is not restorable";

    QTest::mouseClick(chip(3), Qt::LeftButton); // 配置与依赖
    settleEvents();
    EXPECT_EQ(titles(rowOf(u"local:"_qs)), QStringList{u"恢复…"_qs}) << "a journal row has no detail lines";

    // "仅看可恢复" with none of this kind left: no match, and the way back.
    QTest::mouseClick(chip(2), Qt::LeftButton);
    QTest::mouseClick(recoverableChip(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(counter(), u"0 / 3 条"_qs);
    EXPECT_EQ(counts(), all);
    ASSERT_TRUE(visible(OperationHistoryView::kEmptyName));
    EXPECT_EQ(named<InventoryEmptyState>(OperationHistoryView::kEmptyName)->findChild<KitLabel*>()->fullText(),
              u"没有匹配的操作记录"_qs);
    QTest::mouseClick(named<KitButton>(OperationHistoryView::kResetName), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(counter(), u"3 / 3 条"_qs);
    EXPECT_TRUE(chip(0)->isSelected());
    EXPECT_FALSE(recoverableChip()->isSelected());

    // The search reaches detail lines too.
    auto* search = named<InventorySearchField>(OperationHistoryView::kSearchName);
    QTest::sendKeyEvent(QTest::Click, search->findChild<QLineEdit*>(), Qt::Key_unknown, u"归档/合同"_qs, Qt::NoModifier);
    settleEvents();
    EXPECT_EQ(counter(), u"1 / 3 条"_qs);
    EXPECT_EQ(m_sheet->visibleEntries().first().title, u"同目录归档"_qs);
    EXPECT_EQ(counts(), all);
    QTest::keyClicks(search->findChild<QLineEdit*>(), u"zzz"_qs);
    settleEvents();
    EXPECT_TRUE(visible(OperationHistoryView::kResetName));
}

TEST_F(OperationHistorySheetTest, KeyboardUnfoldsDetailsThatSurviveAReload) {
    copied(u"合同.pdf"_qs, true);
    ASSERT_NE(openSheet(), nullptr);
    ASSERT_EQ(m_sheet->entries().size(), 1);
    EXPECT_EQ(titles(0), (QStringList{u"明细 (2)"_qs, u"恢复…"_qs}));
    const int before = list()->sizeHintForRow(0);
    // Tab walks from the search field over the chips to the card's buttons.
    auto* search = named<InventorySearchField>(OperationHistoryView::kSearchName)->findChild<QLineEdit*>();
    search->setFocus();
    settleEvents();
    QSet<QString> reached;
    for (int i = 0; i < 12 && !list()->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settleEvents();
        reached.insert(QApplication::focusWidget()->objectName());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(reached.contains(OperationHistoryView::kChipName + QString::number(i))) << i;
    }
    EXPECT_TRUE(reached.contains(OperationHistoryView::kRecoverableChipName));
    ASSERT_TRUE(list()->hasFocus());
    ASSERT_EQ(list()->focusedButton(), (std::pair<int, int>{0, 0}));
    QTest::keyClick(list(), Qt::Key_Space);
    settleEvents();
    const QString id = m_sheet->entries().first().id;
    EXPECT_TRUE(m_sheet->expandedIDs().contains(id));
    EXPECT_EQ(titles(0).first(), u"收起明细"_qs);
    EXPECT_GT(list()->sizeHintForRow(0), before) << "the card makes room for its lines";
    // The home folder reads "~" on the card and for the screen reader alike (the fixture's folder stands in it).
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFileInfo(m_root).absolutePath().toUtf8());
    const QString read = list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    qputenv("HOME", home);
    EXPECT_TRUE(read.contains(u"，~/Docs/合同.pdf，"_qs)) << read.toStdString();
    EXPECT_TRUE(read.contains(u"副本：~/Backup/合同.pdf"_qs)) << read.toStdString();

    QTest::mouseClick(named<KitButton>(OperationHistoryView::kRefreshName), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(m_sheet->expandedIDs().contains(id));
    EXPECT_EQ(titles(0).first(), u"收起明细"_qs);

    // Every control is named for the screen reader; Escape closes once nothing runs.
    for (QWidget* widget : m_sheet->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(widget) && widget->isVisibleTo(m_sheet)) {
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
        }
    }
    QAccessibleInterface* button = list()->accessibleButton(0, 1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), u"恢复…"_qs);
    QTest::keyClick(m_sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsOperationHistory);
}

TEST_F(OperationHistorySheetTest, TheConfirmationListsFiveLinesAndTheRest) {
    for (int i = 0; i < 5; ++i) {
        test::writeFile(at(QStringLiteral("附件-%1.pdf").arg(i)), "x");
    }
    model().refreshAllLoadedLevels();
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    QStringList names{u"合同.pdf"_qs, u"报价.pdf"_qs};
    for (int i = 0; i < 5; ++i) {
        names << QStringLiteral("附件-%1.pdf").arg(i);
    }
    const ArchiveBatch batch = archived(names);
    ASSERT_EQ(batch.items.size(), 7);
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(titles(0), (QStringList{u"明细 (7)"_qs, u"恢复…"_qs}));
    pressCard(0, u"恢复…"_qs);
    QMessageBox* box = confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), u"恢复到原位置"_qs);
    const QStringList lines = box->informativeText().split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.at(0), m_root);
    EXPECT_EQ(lines.at(1), u"7 个文件 · 7 项可恢复或待核对 · 0 项位置冲突"_qs);
    EXPECT_EQ(lines.mid(2, 5), m_sheet->entries().first().paths.mid(0, 5));
    EXPECT_EQ(lines.at(7), u"另有 2 项"_qs);
    answer(u"取消"_qs);
    EXPECT_FALSE(m_sheet->busy());
    EXPECT_TRUE(exists(u"归档/合同.pdf"_qs)) << "cancelled: nothing moves";
}

TEST_F(OperationHistorySheetTest, RestoringABatchBringsTheDocumentBackIntoItsCollection) {
    model().addToCollection(QStringList{u"合同.pdf"_qs}, u"客户"_qs);
    archived({u"合同.pdf"_qs});
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(members(u"客户"_qs), QSet<QString>{u"归档/合同.pdf"_qs});
    ASSERT_NE(openSheet(), nullptr);

    // While the restore waits for the journal, nothing can start another or close the sheet.
    std::optional<ArchiveJournal::Lock> held(ArchiveJournal::archive().lock());
    pressCard(0, u"恢复…"_qs);
    answer(u"确认恢复"_qs);
    ASSERT_TRUE(m_sheet->busy());
    EXPECT_FALSE(buttons(0).last().look.enabled);
    EXPECT_FALSE(named<KitButton>(OperationHistoryView::kRefreshName)->isEnabled());
    EXPECT_FALSE(m_sheet->header()->closeButton()->isEnabled());
    QTest::keyClick(m_sheet, Qt::Key_Escape);
    m_sheet->reject();
    settleEvents();
    EXPECT_TRUE(m_sheet->isVisible());
    EXPECT_TRUE(state().showsOperationHistory);
    held.reset();

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m_sheet->statusBanner(), u"已成功恢复「同目录归档」。"_qs);
    EXPECT_TRUE(m_sheet->problems().isEmpty());
    EXPECT_TRUE(exists(u"合同.pdf"_qs));
    EXPECT_FALSE(m_sheet->entries().first().recoverable);
    EXPECT_EQ(members(u"客户"_qs), QSet<QString>{u"合同.pdf"_qs}) << "the collection followed at once";
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(members(u"客户"_qs), QSet<QString>{u"合同.pdf"_qs}) << "and still holds after the refresh";
    EXPECT_TRUE(std::any_of(model().inventory()->entries().begin(), model().inventory()->entries().end(),
                            [](const FileEntry& e) { return e.relativePath == u"合同.pdf"_qs; }));
}

TEST_F(OperationHistorySheetTest, ARestoreEndingAfterTheSheetWentStillUpdatesTheBrowser) {
    model().addToCollection(QStringList{u"报价.pdf"_qs}, u"客户"_qs);
    archived({u"报价.pdf"_qs});
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    ASSERT_NE(openSheet(), nullptr);
    std::optional<ArchiveJournal::Lock> held(ArchiveJournal::archive().lock());
    pressCard(0, u"恢复…"_qs);
    answer(u"确认恢复"_qs);
    ASSERT_TRUE(m_sheet->busy());
    const int timers = m_clock->pendingCount();
    delete m_sheet.data();
    settleEvents();
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([this] { return members(u"客户"_qs).contains(u"报价.pdf"_qs); }, 20000));
    EXPECT_TRUE(exists(u"报价.pdf"_qs));
    EXPECT_GT(m_clock->pendingCount(), timers) << "the loaded levels are refreshed";
}

// The sheet on its own, with the window's two follow-ups counted.
class OperationHistoryRestoreTest : public OperationHistorySheetTest {
protected:
    OperationHistoryView* openCounted() {
        OperationHistoryView::Inputs inputs;
        inputs.refresh = [this] { ++m_refreshes; };
        inputs.pathsMoved = [this](const QHash<QString, QString>& moves, const QString& root) {
            m_moves.append({moves, root});
        };
        m_sheet = new OperationHistoryView(std::move(inputs), &window());
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet->open();
        EXPECT_TRUE(waitIdle());
        return m_sheet;
    }
    void restoreRow(const QString& prefix) {
        pressCard(rowOf(prefix), u"恢复…"_qs);
        answer(u"确认恢复"_qs);
        ASSERT_TRUE(waitIdle());
    }

    int m_refreshes = 0;
    QList<QPair<QHash<QString, QString>, QString>> m_moves;
};

TEST_F(OperationHistoryRestoreTest, OutcomesReachTheProblemsBannerAndFollowUps) {
    const ArchiveBatch batch = archived({u"合同.pdf"_qs, u"报价.pdf"_qs});
    const ArchiveCopy copy = copied(u"notes.md"_qs, true);
    const ManagedVariableEdit edit = edited();
    ASSERT_NE(openCounted(), nullptr);
    ASSERT_EQ(m_sheet->entries().size(), 3);

    // A copy: the banner, one refresh, no moves.
    restoreRow(u"copy:"_qs);
    EXPECT_EQ(m_sheet->statusBanner(), u"已成功恢复「跨目录归档」。"_qs);
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_TRUE(m_moves.isEmpty());
    EXPECT_TRUE(exists(u"notes.md"_qs));

    // A journal record whose file changed by hand after the listing: refused at the front, nothing touched.
    QTest::mouseClick(named<KitButton>(OperationHistoryView::kRefreshName), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    const QByteArray changed = test::contentsOf(edit.file) + "export B=2\n";
    test::writeFile(edit.file, changed);
    restoreRow(u"local:"_qs);
    ASSERT_FALSE(m_sheet->problems().isEmpty());
    EXPECT_EQ(m_sheet->problems().first(), FileError(FileError::WriteFileExists, edit.file).message());
    EXPECT_TRUE(m_sheet->showsProblemsDetail());
    EXPECT_FALSE(m_sheet->statusBanner());
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(test::contentsOf(edit.file), changed);
    ASSERT_TRUE(visible(OperationHistoryView::kProblemsName));
    EXPECT_EQ(named<KitLabel>(OperationHistoryView::kProblemsCountName)->fullText(),
              QStringLiteral("有 %1 条读取或恢复提示").arg(m_sheet->problems().size()));
    QTest::mouseClick(named<KitButton>(OperationHistoryView::kProblemsIgnoreName), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(visible(OperationHistoryView::kProblemsName));

    // A partial undo: its issue lines first, a refresh, and only the file that went back is followed.
    test::writeFile(at(u"报价.pdf"_qs), "a new file under the old name");
    restoreRow(u"archive:"_qs);
    ASSERT_FALSE(m_sheet->problems().isEmpty());
    EXPECT_TRUE(m_sheet->problems().first().startsWith(u"报价.pdf · "_qs)) << m_sheet->problems().first().toStdString();
    EXPECT_TRUE(m_sheet->showsProblemsDetail());
    EXPECT_FALSE(m_sheet->statusBanner());
    EXPECT_EQ(m_refreshes, 2);
    ASSERT_EQ(m_moves.size(), 1);
    EXPECT_EQ(m_moves.first().first, (QHash<QString, QString>{{u"归档/合同.pdf"_qs, u"合同.pdf"_qs}}));
    EXPECT_EQ(m_moves.first().second, m_root);

    // The batch deleted after the listing: the not-found sentence first, unfolded, no refresh.
    QFile::remove(ArchiveJournal::archive().directory() + u"/"_qs + Json::uuidText(batch.id) + u".json"_qs);
    restoreRow(u"archive:"_qs);
    EXPECT_EQ(m_sheet->problems().first(), FileError(FileError::ReadNoSuchFile, QString()).message());
    EXPECT_TRUE(m_sheet->showsProblemsDetail());
    EXPECT_EQ(m_refreshes, 2);
    EXPECT_EQ(m_moves.size(), 1);
    EXPECT_FALSE(m_sheet->entries().isEmpty());
    (void)copy;
}

} // namespace
