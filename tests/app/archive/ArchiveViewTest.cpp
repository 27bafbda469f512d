#include "app/archive/ArchiveView.h"

#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/archive/ArchiveSystem.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QThread>

#include <atomic>
#include <unistd.h>

using namespace veldmark;
using State = ArchiveBatch::State;

namespace {

// A scanned folder "Docs" of the kinds the sheet tells apart, every level loaded:
//   top.txt, photo.jpg, Inbox/report.pdf, Inbox/notes.md, Desk/report.pdf, and the empty folder Reports.
class ArchiveSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        m_root = path(u"Docs"_qs);
        test::writeFile(m_root + u"/top.txt"_qs, "top");
        test::writeFile(m_root + u"/photo.jpg"_qs, "jpg");
        test::writeFile(m_root + u"/Inbox/report.pdf"_qs, "inbox report");
        test::writeFile(m_root + u"/Inbox/notes.md"_qs, "notes");
        test::writeFile(m_root + u"/Desk/report.pdf"_qs, "desk report");
        test::makeFolder(m_root + u"/Reports"_qs);
        m_root = FileSystem::realPath(m_root);
        ASSERT_TRUE(model().add(m_root));
        ASSERT_TRUE(settle());
        m_id = *model().sourceID();
        for (const QString& level : {u"Inbox"_qs, u"Desk"_qs}) {
            model().startScan(m_id, level);
            ASSERT_TRUE(settle());
        }
    }

    void TearDown() override {
        if (m_sheet) {
            m_sheet->done(QDialog::Rejected);
        }
        settleEvents();
        WindowTest::TearDown();
    }

    QList<FileEntry> documents() {
        QList<FileEntry> found;
        const FileInventory snapshot = *model().inventory();
        for (const FileEntry& entry : snapshot.entries()) {
            if (ArchiveJournal::isDocument(entry)) {
                found.append(entry);
            }
        }
        return found;
    }

    FileEntry entry(const QString& relativePath) {
        const FileInventory snapshot = *model().inventory();
        for (const FileEntry& e : snapshot.entries()) {
            if (e.relativePath == relativePath) {
                return e;
            }
        }
        ADD_FAILURE() << "not scanned: " << relativePath.toStdString();
        return {};
    }

    // Opens the sheet through the window with these files handed over, as the browser does, and waits for
    // its history.
    ArchiveView* openSheet(const QList<FileEntry>& files, const std::optional<QString>& initialFolder = {}) {
        window().change([&](WindowState& state) {
            state.batchArchiveFiles = files;
            state.initialArchiveFolder = initialFolder;
            state.showsArchive = true;
        });
        settleEvents();
        m_sheet = presented<ArchiveView>();
        EXPECT_NE(m_sheet, nullptr);
        if (m_sheet) {
            m_sheet->setFolderChooser([this](QWidget*, const QString& start) {
                m_starts.append(start);
                return m_choice;
            });
            EXPECT_TRUE(waitIdle());
        }
        return m_sheet;
    }

    // Waits until nothing runs and the conflicts of any plan are checked on disk.
    bool waitIdle() {
        settleEvents();
        return QTest::qWaitFor(
            [this] { return !m_sheet->busy() && (!m_sheet->preview() || m_sheet->conflictsChecked()); },
            10000);
    }

    // Picks `folder` in the folder panel.
    void choose(const std::optional<QString>& folder) {
        m_choice = folder;
        click(ArchiveView::kChooseName);
    }

    void click(const QString& name, QWidget* within = nullptr) {
        QWidget* scope = within ? within : m_sheet;
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate : scope->findChildren<QAbstractButton*>(name)) {
            if (candidate->isVisibleTo(m_sheet)) {
                button = candidate;
            }
        }
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitIdle());
    }

    int row(const QString& source) const {
        for (qsizetype i = 0; i < m_sheet->preview()->items.size(); ++i) {
            if (m_sheet->preview()->items[i].source == source) {
                return int(i);
            }
        }
        ADD_FAILURE() << "no item " << source.toStdString();
        return -1;
    }

    QListView* list() const { return m_sheet->findChild<QListView*>(ArchiveView::kPlanListName); }

    void tick(const QString& source) {
        const QModelIndex index = list()->model()->index(row(source), 0);
        const QRect rect = list()->visualRect(index);
        QTest::mouseClick(
            list()->viewport(), Qt::LeftButton, {},
            ArchiveView::checkBoxRect(rect, m_sheet->conflicts().value(index.row()).has_value()).center());
        ASSERT_TRUE(waitIdle());
    }

    // Types `text` into the item's target field, key by key.
    void editDestination(const QString& source, const QString& text) {
        list()->edit(list()->model()->index(row(source), 0));
        auto* editor = list()->findChild<QLineEdit*>(ArchiveView::kDestinationEditorName);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }

    std::optional<QString> conflictOf(const QString& source) const {
        return m_sheet->conflicts().value(row(source));
    }

    QString text(const QString& name) const {
        auto* label = m_sheet->findChild<KitLabel*>(name);
        return label && label->isVisibleTo(m_sheet) ? label->fullText() : QString();
    }

    QString pillText() const {
        auto* pill =
            dynamic_cast<InventoryStatusPill*>(m_sheet->findChild<QWidget*>(ArchiveView::kConflictPillName));
        return pill ? pill->text() : QString();
    }

    QWidget* historyRow(const QUuid& id) const {
        return m_sheet->findChild<QWidget*>(ArchiveView::kBatchRowName + id.toString(QUuid::WithoutBraces));
    }

    // Opens the history row of the batch, where its buttons are.
    QWidget* openRow(const QUuid& id) {
        QWidget* found = historyRow(id);
        EXPECT_NE(found, nullptr);
        if (found && !m_sheet->expandedBatchIDs().contains(id)) {
            // The disclosure names what it does, for a screen reader too.
            auto* disclosure = found->findChild<QAbstractButton*>(ArchiveView::kDisclosureName);
            EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("展开"));
            click(ArchiveView::kDisclosureName, found);
            EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("收起"));
            EXPECT_EQ(disclosure->toolTip(), QStringLiteral("收起"));
        }
        EXPECT_TRUE(m_sheet->expandedBatchIDs().contains(id));
        return found;
    }

    bool exists(const QString& relativePath) const {
        return QFileInfo::exists(m_root + u"/"_qs + relativePath);
    }

    QString m_root;
    QUuid m_id;
    QPointer<ArchiveView> m_sheet;
    std::optional<QString> m_choice;
    QStringList m_starts;
};

// The planned targets, in text order.
QStringList destinations(const ArchiveBatch& batch) {
    QStringList list;
    for (const ArchiveBatch::Item& item : batch.items) {
        list.append(item.destination);
    }
    list.sort();
    return list;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(ArchiveSheetTest, NoDocuments_ShowsTheEmptyStateThatLeadsToTheHistory) {
    ArchiveView* sheet = openSheet({entry(u"photo.jpg"_qs)});
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->inputs().files.isEmpty()) << "the window hands over documents only";
    auto* empty = sheet->findChild<QWidget*>(ArchiveView::kNoFilesName);
    ASSERT_TRUE(empty && empty->isVisibleTo(sheet));
    EXPECT_EQ(sheet->tab(), ArchiveView::Tab::prepare);
    click(ArchiveView::kShowHistoryName);
    EXPECT_EQ(sheet->tab(), ArchiveView::Tab::history);
    EXPECT_TRUE(sheet->findChild<QWidget*>(ArchiveView::kHistoryEmptyName)->isVisibleTo(sheet));

    // Closing clears every hand-over, so the next opening works on the current results.
    window().change([](WindowState& state) { state.archiveCollectionName = u"项目"_qs; });
    sheet->reject();
    settleEvents();
    EXPECT_FALSE(state().showsArchive);
    EXPECT_FALSE(state().batchArchiveFiles || state().archiveCollectionName || state().initialArchiveFolder);
}

TEST_F(ArchiveSheetTest, ChosenFolder_InsideThePlansRowsAndOutsideIsRefused) {
    test::makeFolder(m_root + u"X"_qs);
    test::makeFolder(path(u"Elsewhere"_qs));
    ASSERT_EQ(::symlink(FileSystem::encode(path(u"Elsewhere"_qs)).constData(),
                        FileSystem::encode(m_root + u"/Out"_qs).constData()),
              0);
    ArchiveView* sheet = openSheet(documents());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(text(ArchiveView::kFolderName), u"尚未选择"_qs);

    choose(m_root + u"/Reports"_qs);
    EXPECT_EQ(m_starts.last(), m_root);
    EXPECT_EQ(sheet->folder(), u"Reports"_qs);
    EXPECT_EQ(text(ArchiveView::kFolderName), u"Reports"_qs);
    ASSERT_TRUE(sheet->preview());
    EXPECT_EQ(destinations(*sheet->preview()),
              (QStringList{u"Reports/notes.md"_qs, u"Reports/report.pdf"_qs, u"Reports/report.pdf"_qs,
                           u"Reports/top.txt"_qs}));
    const QUuid plan = sheet->preview()->id;

    struct Case {
        const char* name;
        std::optional<QString> chosen;
        bool refused;
    };
    const QList<Case> refusals{
        {"a sibling whose name starts with the folder's", m_root + u"X"_qs, true},
        {"a link inside that leads outside", m_root + u"/Out"_qs, true},
        {"cancelled", std::nullopt, false},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        choose(c.chosen);
        EXPECT_EQ(m_starts.last(), m_root + u"/Reports"_qs) << "the panel starts in the chosen folder";
        EXPECT_EQ(sheet->error(),
                  c.refused ? std::optional(u"请选择当前扫描目录内的目标位置。"_qs) : std::nullopt);
        EXPECT_EQ(sheet->folder(), u"Reports"_qs);
        ASSERT_TRUE(sheet->preview());
        EXPECT_EQ(sheet->preview()->id, plan);
        sheet->findChild<InventoryStatusBanner*>(ArchiveView::kErrorBannerName)
            ->findChild<QAbstractButton*>(InventoryStatusBanner::kDismissName)
            ->click();
    }

    choose(m_root);
    EXPECT_EQ(sheet->folder(), QString());
    EXPECT_EQ(text(ArchiveView::kFolderName), u"扫描根目录"_qs);
    ASSERT_TRUE(sheet->preview());
    EXPECT_EQ(destinations(*sheet->preview()),
              (QStringList{u"notes.md"_qs, u"report.pdf"_qs, u"report.pdf"_qs, u"top.txt"_qs}));
    EXPECT_FALSE(sheet->preview()->items[row(u"top.txt"_qs)].selected) << "already in place";
}

TEST_F(ArchiveSheetTest, SameNameDocuments_CountTwoConflictsAndOnlyConflictFreeKeepsTheSecond) {
    ArchiveView* sheet = openSheet(documents(), u"Reports"_qs);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->preview()) << "the initial folder is planned at once";
    EXPECT_EQ(conflictOf(u"Inbox/report.pdf"_qs), u"批次中目标路径重复"_qs);
    EXPECT_EQ(conflictOf(u"Desk/report.pdf"_qs), u"批次中目标路径重复"_qs);
    EXPECT_EQ(conflictOf(u"Inbox/notes.md"_qs), std::nullopt);
    EXPECT_EQ(pillText(), u"2 项冲突"_qs);
    EXPECT_EQ(text(ArchiveView::kSelectedCountName), u"已选 4 / 4 份"_qs);
    EXPECT_EQ(text(ArchiveView::kConflictHintName),
              u"其中 2 项存在冲突，可调整文件名或点「仅选无冲突项」"_qs);
    auto* start = sheet->findChild<QAbstractButton*>(ArchiveView::kStartName);
    EXPECT_TRUE(start->isEnabled()) << "conflicts do not block the start";

    // Walked in plan order: the first of the two loses its tick, the second keeps it.
    const int inbox = row(u"Inbox/report.pdf"_qs);
    const int desk = row(u"Desk/report.pdf"_qs);
    click(ArchiveView::kOnlyConflictFreeName);
    const ArchiveBatch& plan = *sheet->preview();
    EXPECT_FALSE(plan.items[qMin(inbox, desk)].selected);
    EXPECT_TRUE(plan.items[qMax(inbox, desk)].selected);
    EXPECT_EQ(pillText(), u"无冲突"_qs);
    EXPECT_EQ(text(ArchiveView::kConflictHintName), QString());
    EXPECT_EQ(text(ArchiveView::kSelectedCountName), u"已选 3 / 4 份"_qs);

    // A file placed at a target afterwards shows when the disk is asked again.
    test::writeFile(m_root + u"/Reports/notes.md"_qs, "already there");
    tick(u"Inbox/notes.md"_qs);
    tick(u"Inbox/notes.md"_qs);
    EXPECT_EQ(conflictOf(u"Inbox/notes.md"_qs), u"目标路径已存在"_qs);

    click(ArchiveView::kSelectNoneName);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(static_cast<KitButton*>(start)->title(), u"确认移动 0 份文档"_qs);
}

TEST_F(ArchiveSheetTest, EditedExtension_ShowsItsConflictAtOnceAndEditingBackRemovesIt) {
    ArchiveView* sheet = openSheet({entry(u"Inbox/notes.md"_qs)}, u"Reports"_qs);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->preview());
    EXPECT_EQ(pillText(), u"无冲突"_qs);
    editDestination(u"Inbox/notes.md"_qs, u"Reports/notes.txt"_qs);
    EXPECT_EQ(sheet->preview()->items[0].destination, u"Reports/notes.txt"_qs) << "stored as typed";
    EXPECT_EQ(conflictOf(u"Inbox/notes.md"_qs), u"扩展名须与原件一致"_qs);
    EXPECT_EQ(pillText(), u"1 项冲突"_qs);
    auto* editor = list()->findChild<QLineEdit*>(ArchiveView::kDestinationEditorName);
    // The bus names the list, the field being edited, and each row's target and conflict.
    QAccessibleInterface* listNode = QAccessible::queryAccessibleInterface(list());
    EXPECT_EQ(listNode->text(QAccessible::Name), u"预览变更"_qs);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(editor);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), u"目标路径"_qs);
    EXPECT_EQ(field->text(QAccessible::Description), u"Inbox/notes.md"_qs);
    EXPECT_EQ(list()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
              u"目标路径 Reports/notes.txt，扩展名须与原件一致"_qs);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, u"md"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(editor->text(), u"Reports/notes.md"_qs) << "the cursor stays where the user types";
    EXPECT_EQ(conflictOf(u"Inbox/notes.md"_qs), std::nullopt);
    EXPECT_EQ(pillText(), u"无冲突"_qs);
}

TEST_F(ArchiveSheetTest, ConfirmedMoves_KeepCollectionsAndShelfAndUndoRestoresThem) {
    model().addToCollection(QStringList{u"Inbox/notes.md"_qs}, u"项目"_qs);
    model().collect({entry(u"Inbox/notes.md"_qs)});
    const auto members = [this] { return model().source()->collections->value(u"项目"_qs); };

    ArchiveView* sheet = openSheet(documents(), u"Reports"_qs);
    ASSERT_NE(sheet, nullptr);
    tick(u"Desk/report.pdf"_qs);
    EXPECT_EQ(pillText(), u"无冲突"_qs);
    const int timers = m_clock->pendingCount();
    click(ArchiveView::kStartName);

    EXPECT_TRUE(exists(u"Reports/notes.md"_qs) && exists(u"Reports/report.pdf"_qs) &&
                exists(u"Reports/top.txt"_qs));
    EXPECT_FALSE(exists(u"Inbox/notes.md"_qs));
    EXPECT_TRUE(exists(u"Desk/report.pdf"_qs));
    EXPECT_EQ(sheet->tab(), ArchiveView::Tab::history);
    EXPECT_FALSE(sheet->preview());
    EXPECT_EQ(sheet->statusBanner(), u"已完成归档：成功移动 3 份文档。"_qs);
    ASSERT_EQ(sheet->batches().size(), 1);
    const QUuid batch = sheet->batches().first().id;
    EXPECT_TRUE(sheet->expandedBatchIDs().contains(batch));
    ASSERT_NE(historyRow(batch), nullptr);
    EXPECT_GT(m_clock->pendingCount(), timers) << "the folder source is refreshed";

    // The references follow the files, and still hold after the rescan.
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(members(), QSet<QString>{u"Reports/notes.md"_qs});
    EXPECT_TRUE(model().tray().contains(LibraryReference{m_id, u"Reports/notes.md"_qs}));

    click(ArchiveView::kUndoName, historyRow(batch));
    EXPECT_EQ(sheet->statusBanner(), u"已撤销 3 份文档的归档。"_qs);
    EXPECT_TRUE(exists(u"Inbox/notes.md"_qs) && exists(u"Inbox/report.pdf"_qs) && exists(u"top.txt"_qs));
    EXPECT_FALSE(exists(u"Reports/notes.md"_qs));
    m_clock->advance(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(members(), QSet<QString>{u"Inbox/notes.md"_qs});
    EXPECT_TRUE(model().tray().contains(LibraryReference{m_id, u"Inbox/notes.md"_qs}));
}

TEST_F(ArchiveSheetTest, FileEditedBeforeUndo_StaysMovedAndTheSummaryNamesTheProblem) {
    ArchiveView* sheet = openSheet({entry(u"Inbox/notes.md"_qs), entry(u"top.txt"_qs)}, u"Reports"_qs);
    ASSERT_NE(sheet, nullptr);
    click(ArchiveView::kStartName);
    ASSERT_EQ(sheet->batches().size(), 1);
    test::writeFile(m_root + u"/Reports/notes.md"_qs, "edited since");

    click(ArchiveView::kUndoName, historyRow(sheet->batches().first().id));
    EXPECT_EQ(sheet->statusBanner(), u"已撤销 1 份文档，1 项遇到问题。"_qs);
    EXPECT_TRUE(exists(u"Reports/notes.md"_qs));
    EXPECT_TRUE(exists(u"top.txt"_qs));
    const ArchiveBatch::Item& kept = sheet->batches().first().items[0];
    EXPECT_EQ(kept.state, State::moved);
    EXPECT_EQ(kept.issue, u"文件已变化或无法核实原件"_qs);
}

TEST_F(ArchiveSheetTest, History_ListsThisFoldersBatchesNewestFirstAndSettlesInterruptedOnes) {
    const QString other = path(u"Other"_qs);
    test::writeFile(other + u"/a.txt"_qs, "a");
    const ArchiveJournal journal = ArchiveJournal::archive();
    FileEntry otherEntry;
    otherEntry.relativePath = u"a.txt"_qs;
    otherEntry.url = other + u"/a.txt"_qs;

    ArchiveBatch older = journal.preview(m_root, {entry(u"top.txt"_qs)}, u"Reports"_qs);
    older.createdAt = Date{older.createdAt.seconds - 100};
    ArchiveBatch elsewhere = journal.preview(other, {otherEntry}, QString());
    // Left "moving" by an interruption while the file was still at its source.
    ArchiveBatch interrupted = journal.preview(m_root, {entry(u"Inbox/notes.md"_qs)}, u"Reports"_qs);
    interrupted.items[0].state = State::moving;
    for (const ArchiveBatch& batch : {older, elsewhere, interrupted}) {
        journal.persist(batch);
    }

    ArchiveView* sheet = openSheet(documents());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->batches().size(), 2);
    EXPECT_EQ(sheet->batches()[0].id, interrupted.id);
    EXPECT_EQ(sheet->batches()[1].id, older.id);
    EXPECT_EQ(sheet->batches()[0].items[0].state, State::ready) << "settled by the reload";
    EXPECT_EQ(historyRow(elsewhere.id), nullptr);

    click(ArchiveView::kTabHistoryName);
    click(ArchiveView::kContinueName, openRow(interrupted.id));
    EXPECT_EQ(sheet->statusBanner(), u"已完成归档：成功移动 1 份文档。"_qs);
    EXPECT_TRUE(exists(u"Reports/notes.md"_qs));
    EXPECT_EQ(sheet->batches()[0].items[0].state, State::moved);
    EXPECT_EQ(historyRow(interrupted.id)->findChild<QAbstractButton*>(ArchiveView::kContinueName), nullptr);
}

TEST_F(ArchiveSheetTest, BatchWhoseRootNoLongerMatches_FailsWithThePermissionTextAndStillReloads) {
    const ArchiveJournal journal = ArchiveJournal::archive();
    ArchiveBatch batch = journal.preview(m_root, {entry(u"top.txt"_qs)}, u"Reports"_qs);
    journal.execute(batch);
    ArchiveView* sheet = openSheet(documents());
    ASSERT_NE(sheet, nullptr);
    click(ArchiveView::kTabHistoryName);
    ASSERT_EQ(sheet->batches().size(), 1);

    // The source's folder now resolves to another folder.
    test::makeFolder(path(u"Moved"_qs));
    m_locator->moveTo(m_root, path(u"Moved"_qs));
    const int timers = m_clock->pendingCount();
    click(ArchiveView::kUndoName, openRow(batch.id));
    EXPECT_EQ(sheet->error(), FileError(FileError::WriteNoPermission, QString()).message());
    EXPECT_TRUE(exists(u"Reports/top.txt"_qs)) << "nothing is touched";
    EXPECT_TRUE(sheet->batches().isEmpty()) << "reloaded against the folder the source has now";
    EXPECT_GT(m_clock->pendingCount(), timers) << "and refreshed";
}

TEST_F(ArchiveSheetTest, LearningOn_OffersLearnedFoldersAndLearnsWhatTheUserTookOrIgnored) {
    Settings::shared().setArchiveFeedbackEnabled(true);
    test::makeFolder(m_root + u"/Old"_qs);
    ArchiveBatch earlier;
    earlier.items.append(ArchiveBatch::Item{u"Inbox/x.pdf"_qs, u"Old/x.pdf"_qs, true, State::moved, {}, {}});
    ArchiveView::feedback().record(m_id, earlier, std::nullopt, false);
    // A learned folder that has since gone is not offered.
    earlier.items[0].destination = u"Gone/x.pdf"_qs;
    ArchiveView::feedback().record(m_id, earlier, std::nullopt, false);
    ArchiveView::feedback().record(m_id, earlier, std::nullopt, false);

    ArchiveView* sheet = openSheet(documents());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->suggestions(), QStringList{u"Old"_qs});

    choose(m_root + u"/Reports"_qs);
    tick(u"Desk/report.pdf"_qs);
    click(ArchiveView::kStartName);
    EXPECT_EQ(sheet->suggestions(), (QStringList{u"Reports"_qs, u"Old"_qs})) << "learned from the batch";
    click(ArchiveView::kUndoName, historyRow(sheet->batches().first().id));

    click(ArchiveView::kTabPrepareName);
    EXPECT_EQ(text(ArchiveView::kSuggestionTextName), u"建议归档到 Reports"_qs);
    click(ArchiveView::kAdoptName);
    EXPECT_EQ(sheet->folder(), u"Reports"_qs);
    EXPECT_EQ(sheet->suggestedFolder(), u"Reports"_qs);
    ASSERT_TRUE(sheet->preview());

    // Turned down for every offered file, Reports drops below the next one.
    click(ArchiveView::kIgnoreName);
    EXPECT_EQ(sheet->suggestions(), QStringList{u"Old"_qs});
    EXPECT_EQ(text(ArchiveView::kSuggestionTextName), u"建议归档到 Old"_qs);
    EXPECT_EQ(sheet->folder(), u"Reports"_qs) << "the plan stays";
    EXPECT_TRUE(sheet->preview());

    Settings::shared().setArchiveFeedbackEnabled(false);
    EXPECT_TRUE(sheet->suggestions().isEmpty());
    EXPECT_FALSE(sheet->findChild<QWidget*>(ArchiveView::kSuggestionName)->isVisibleTo(sheet));
}

TEST_F(ArchiveSheetTest, LearningOff_NeitherReadsNorWritesTheLearningFile) {
    const QString file = ArchiveView::feedback().file();
    test::writeFile(file, "not a list");
    ArchiveView* sheet = openSheet(documents(), u"Reports"_qs);
    ASSERT_NE(sheet, nullptr);
    tick(u"Desk/report.pdf"_qs);
    click(ArchiveView::kStartName);
    EXPECT_EQ(sheet->statusBanner(), u"已完成归档：成功移动 3 份文档。"_qs);
    EXPECT_EQ(sheet->error(), std::nullopt);
    EXPECT_TRUE(sheet->suggestions().isEmpty());
    EXPECT_EQ(contentsOf(file), "not a list");

    // Switched on, the damaged file is read and its error shown.
    Settings::shared().setArchiveFeedbackEnabled(true);
    ASSERT_TRUE(sheet->error());
}

namespace {

// The real system, with renames held until the test lets them go.
class HeldRenames : public ArchiveSystem {
public:
    int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) override {
        while (!released.load()) {
            QThread::msleep(5);
        }
        return ArchiveSystem::renameExclusive(fromDirFd, from, toDirFd, to);
    }
    std::atomic_bool released{false};
};

} // namespace

TEST_F(ArchiveSheetTest, Running_TheSheetCannotBeDismissed) {
    auto system = std::make_shared<HeldRenames>();
    ArchiveView::Inputs inputs;
    inputs.source = *model().source();
    inputs.files = {entry(u"top.txt"_qs)};
    inputs.initialFolder = u"Reports"_qs;
    inputs.journal = ArchiveJournal(ArchiveJournal::archive().directory(), system);
    inputs.locator = model().locator();
    auto sheet = std::make_unique<ArchiveView>(inputs);
    m_sheet = sheet.get();
    sheet->show();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(sheet->preview());

    QTest::mouseClick(sheet->findChild<QAbstractButton*>(ArchiveView::kStartName), Qt::LeftButton);
    ASSERT_TRUE(sheet->busy());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(InventorySheetHeader::kCloseName)->isEnabled());
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(ArchiveView::kTabHistoryName)->isEnabled());

    system->released = true;
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(exists(u"Reports/top.txt"_qs));
    sheet->reject();
    EXPECT_FALSE(sheet->isVisible());
    m_sheet = nullptr;
}
