// The sheet "跨目录归档" through the main window over a real model, a scanned folder and copy records in the
// temporary data folder: both ways of opening it, the cards each record state gets, filters, and the buttons
// that copy, prove, set aside and put back files on disk.
#include "app/history/ArchiveCopyView.h"

#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/archive/ArchiveTestSupport.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace veldmark;
using Condition = ArchiveCopyView::Condition;
using StepState = InventoryStepProgress::Step::State;

namespace {

// A scanned folder "Docs" with two documents, and an empty destination folder "Backup".
class ArchiveCopySheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        m_root = path(u"Docs"_qs);
        test::writeFile(m_root + u"/合同.pdf"_qs, "signed contract");
        test::writeFile(m_root + u"/notes.md"_qs, "notes");
        m_root = FileSystem::realPath(m_root);
        test::makeFolder(path(u"Backup"_qs));
        m_backup = FileSystem::realPath(path(u"Backup"_qs));
        ASSERT_TRUE(model().add(m_root));
        ASSERT_TRUE(settle());
        m_records = ArchiveCopy::standardFolder();
    }

    void TearDown() override {
        if (m_sheet) {
            m_sheet->done(QDialog::Rejected);
        }
        settleEvents();
        WindowTest::TearDown();
    }

    QString at(const QString& name) const { return m_root + u"/"_qs + name; }

    FileEntry entry(const QString& relativePath) {
        for (const FileEntry& e : model().inventory()->entries()) {
            if (e.relativePath == relativePath) {
                return e;
            }
        }
        ADD_FAILURE() << "not scanned: " << relativePath.toStdString();
        return {};
    }

    // Opens the sheet as the file menu does (for `relativePath`) or as the tool list does (nothing given).
    ArchiveCopyView* openSheet(const std::optional<QString>& relativePath = std::nullopt) {
        if (relativePath) {
            const FileEntry file = entry(*relativePath);
            window().change([&](WindowState& state) { state.archiveCopyEntry = file; });
        } else {
            window().change([](WindowState& state) { state.showsArchiveCopyRecords = true; });
        }
        settleEvents();
        m_sheet = presented<ArchiveCopyView>();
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

    bool waitIdle() {
        settleEvents();
        const bool idle = QTest::qWaitFor([this] { return !m_sheet->busy() && !m_sheet->loading(); }, 20000);
        settleEvents();
        return idle;
    }

    // A record made and proven through the engine, as an earlier session of the sheet left it.
    ArchiveCopy copied(const QString& name) {
        ArchiveCopy record(at(name), m_backup);
        record.copy(m_records);
        return record;
    }

    void click(const QString& name) {
        auto* button = m_sheet->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisibleTo(m_sheet)) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
    }

    KitCardList* list() const { return m_sheet->findChild<KitCardList*>(ArchiveCopyView::kListName); }

    // The titles of the buttons on the card of `row`.
    QStringList buttons(int row) const {
        QStringList titles;
        for (const KitCardList::Button& button : list()->cardDelegate()->buttons(list()->model()->index(row, 0))) {
            titles << button.look.title;
        }
        return titles;
    }

    // Clicks the card button titled `title` on `row`, where the list draws it.
    void pressCard(int row, const QString& title) {
        const int index = int(buttons(row).indexOf(title));
        ASSERT_GE(index, 0) << title.toStdString();
        list()->scrollTo(list()->model()->index(row, 0));
        const QRect place = list()->buttonRect(row, index);
        ASSERT_TRUE(place.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
        settleEvents();
    }

    bool visible(const QString& name) const {
        auto* widget = m_sheet->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(m_sheet);
    }

    QString labelText(const QString& name) const {
        auto* label = m_sheet->findChild<KitLabel*>(name);
        return label ? label->fullText() : QString();
    }

    QString cardText(int row) const {
        return list()->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
    }

    QList<int> chipCounts() const {
        QList<int> counts;
        for (int i = 0; i < 4; ++i) {
            counts << m_sheet->findChild<InventoryFilterChip*>(ArchiveCopyView::kChipName + QString::number(i))
                          ->count()
                          .value_or(-1);
        }
        return counts;
    }

    void typeQuery(const QString& text) {
        auto* field = m_sheet->findChild<InventorySearchField*>(ArchiveCopyView::kSearchName);
        QLineEdit* edit = field->findChild<QLineEdit*>(InventorySearchField::kTextName);
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, text);
        }
        settleEvents();
    }

    QString emptyMessage() const {
        return m_sheet->findChild<InventoryEmptyState*>(ArchiveCopyView::kEmptyName)
            ->findChild<KitLabel*>(InventoryEmptyState::kMessageName)
            ->fullText();
    }

    QMessageBox* confirmation() const {
        return m_sheet->findChild<QMessageBox*>(ArchiveCopyView::kConfirmationName);
    }

    static bool exists(const QString& path) { return FileSystem::lstat(path).has_value(); }

    QString m_root;
    QString m_backup;
    QString m_records;
    QPointer<ArchiveCopyView> m_sheet;
    std::optional<QString> m_choice;
    QStringList m_starts;
};

bool chinese(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

} // namespace

TEST_F(ArchiveCopySheetTest, WithoutRecordsEachWayOfOpeningSaysWhatToDo) {
    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), u"showsArchiveCopyRecords"_qs);
    EXPECT_FALSE(visible(ArchiveCopyView::kChooseName)) << "no copy card from the tool list";
    EXPECT_FALSE(visible(ArchiveCopyView::kSearchName));
    ASSERT_TRUE(visible(ArchiveCopyView::kEmptyName));
    EXPECT_EQ(emptyMessage(), u"在文件清单中右键文档，或从详情栏选择「归档副本到其他目录…」即可创建记录。"_qs);
    sheet->reject();
    settleEvents();
    EXPECT_FALSE(state().showsArchiveCopyRecords);

    sheet = openSheet(u"合同.pdf"_qs);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelText(ArchiveCopyView::kDestinationName), u"请先选择目标目录"_qs);
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(ArchiveCopyView::kCopyName)->isEnabled());
    EXPECT_FALSE(visible(ArchiveCopyView::kSearchName));
    EXPECT_EQ(emptyMessage(), u"选择目标目录并确认复制后，系统会先核验副本完整性再允许暂存原件。"_qs);

    // The panel starts at home; cancelling it keeps the folder chosen before.
    m_choice = m_backup;
    click(ArchiveCopyView::kChooseName);
    EXPECT_EQ(m_starts.last(), QDir::homePath());
    m_choice.reset();
    click(ArchiveCopyView::kChooseName);
    EXPECT_EQ(sheet->destination(), m_backup);
    EXPECT_TRUE(labelText(ArchiveCopyView::kDestinationName).endsWith(u"/Backup"_qs));
    EXPECT_TRUE(sheet->findChild<QAbstractButton*>(ArchiveCopyView::kCopyName)->isEnabled());
}

TEST_F(ArchiveCopySheetTest, CopyStageAndRestoreChangeTheFilesOnDisk) {
    ArchiveCopyView* sheet = openSheet(u"合同.pdf"_qs);
    ASSERT_NE(sheet, nullptr);
    m_choice = m_backup;
    click(ArchiveCopyView::kChooseName);
    click(ArchiveCopyView::kCopyName);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->statusMessage(), u"已复制副本并完成初始校验。"_qs);
    EXPECT_EQ(sheet->error(), std::nullopt);
    EXPECT_EQ(test::contentsOf(m_backup + u"/合同.pdf"_qs), "signed contract");
    ASSERT_EQ(sheet->records().size(), 1);
    EXPECT_EQ(sheet->destination(), m_backup) << "the folder stays chosen";
    EXPECT_EQ(ArchiveCopyView::condition(sheet->records().first()), Condition::verified);
    EXPECT_TRUE(cardText(0).startsWith(u"内容与元数据已核验 · "_qs));
    EXPECT_FALSE(cardText(0).contains(u"原件 "_qs)) << "opened for the document: only the copy's path";
    EXPECT_EQ(buttons(0), QStringList{u"暂存原件…"_qs});

    // Setting the source aside asks first; dismissing the question changes nothing.
    pressCard(0, u"暂存原件…"_qs);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_TRUE(confirmation()->informativeText().startsWith(at(u"合同.pdf"_qs) + u"\n"_qs));
    confirmation()->reject();
    settleEvents();
    EXPECT_TRUE(exists(at(u"合同.pdf"_qs)));
    pressCard(0, u"暂存原件…"_qs);
    QPushButton* confirm = nullptr;
    for (QAbstractButton* button : confirmation()->buttons()) {
        if (button->text() == u"确认暂存"_qs) {
            confirm = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->statusMessage(), u"原件已安全暂存，随时可在记录中撤销恢复。"_qs);
    const ArchiveCopy staged = sheet->records().first();
    EXPECT_FALSE(exists(at(u"合同.pdf"_qs)));
    EXPECT_EQ(test::contentsOf(staged.stagedSource()), "signed contract");
    EXPECT_EQ(buttons(0), QStringList{u"撤销原件暂存"_qs});

    pressCard(0, u"撤销原件暂存"_qs);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->statusMessage(), u"已将原件恢复至原始位置。"_qs);
    EXPECT_EQ(test::contentsOf(at(u"合同.pdf"_qs)), "signed contract");
    EXPECT_FALSE(exists(staged.stagedSource()));
    EXPECT_EQ(buttons(0), QStringList{u"暂存原件…"_qs}) << "put back, it can be set aside again";

    // A second copy into the same folder is refused at the name that is taken before it writes anything, and
    // leaves no second record to be proven into a duplicate.
    click(ArchiveCopyView::kCopyName);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->error(), SystemError(EEXIST, m_backup + u"/合同.pdf"_qs).message());
    ASSERT_EQ(sheet->records().size(), 1);
    EXPECT_EQ(ArchiveCopy::records(m_records).size(), 1);
    EXPECT_EQ(buttons(0), QStringList{u"暂存原件…"_qs});
}

TEST_F(ArchiveCopySheetTest, EachRecordStateHasItsStepsPillAndButtons) {
    ArchiveCopy verified = copied(u"合同.pdf"_qs);
    ArchiveCopy setAside = copied(u"notes.md"_qs);
    setAside.stageSource(m_records);
    ArchiveCopy metadataPending = verified;
    metadataPending.id = QUuid::createUuid();
    metadataPending.startedAt = verified.startedAt.addingSeconds(-10);
    metadataPending.metadataVerifiedAt.reset();
    metadataPending.save(m_records);
    ArchiveCopy withoutIdentities = verified;
    withoutIdentities.id = QUuid::createUuid();
    withoutIdentities.startedAt = verified.startedAt.addingSeconds(-20);
    withoutIdentities.targetIdentity.reset();
    withoutIdentities.save(m_records);
    ArchiveCopy contentPending = verified;
    contentPending.id = QUuid::createUuid();
    contentPending.startedAt = verified.startedAt.addingSeconds(-30);
    contentPending.verifiedAt.reset();
    contentPending.metadataVerifiedAt.reset();
    contentPending.save(m_records);

    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->filteredRecords().size(), 5);
    struct Case {
        const char* name;
        QUuid id;
        QList<StepState> steps;
        QString step2;
        QString pill;
        QStringList buttons;
    } cases[] = {
        {"set aside", setAside.id, {StepState::completed, StepState::completed, StepState::completed},
         u"核验完整性"_qs, u"原件已暂存（可恢复）"_qs, {u"撤销原件暂存"_qs}},
        {"verified", verified.id, {StepState::completed, StepState::completed, StepState::active}, u"核验完整性"_qs,
         u"内容与元数据已核验 · "_qs, {u"暂存原件…"_qs}},
        {"verified without the copy's identity", withoutIdentities.id,
         {StepState::completed, StepState::completed, StepState::active}, u"核验完整性"_qs,
         u"内容与元数据已核验 · "_qs, {}},
        {"metadata not yet proven", metadataPending.id, {StepState::completed, StepState::active, StepState::pending},
         u"核验元数据"_qs, u"等待核验元数据"_qs, {u"核验目标"_qs}},
        {"contents not yet proven", contentPending.id, {StepState::completed, StepState::active, StepState::pending},
         u"核验副本"_qs, u"等待核验副本内容"_qs, {u"重新复制"_qs, u"核验目标"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int row = -1;
        for (int i = 0; i < sheet->filteredRecords().size(); ++i) {
            if (sheet->filteredRecords().at(i).id == c.id) {
                row = i;
            }
        }
        ASSERT_GE(row, 0);
        const QList<InventoryStepProgress::Step> steps = ArchiveCopyView::steps(sheet->filteredRecords().at(row));
        ASSERT_EQ(steps.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(steps[i].state, c.steps[i]) << i;
        }
        EXPECT_EQ(steps[1].title, c.step2);
        EXPECT_TRUE(cardText(row).startsWith(c.pill)) << cardText(row).toStdString();
        EXPECT_TRUE(cardText(row).contains(u"原件 "_qs)) << "from the tool list both paths show";
        EXPECT_EQ(buttons(row), c.buttons);
    }
    // "可暂存" counts by the metadata proof alone, so the record without a button is among them.
    EXPECT_EQ(chipCounts(), (QList<int>{5, 2, 2, 1}));
}

TEST_F(ArchiveCopySheetTest, SearchAndChipsFilterWithoutMovingTheCounts) {
    copied(u"合同.pdf"_qs);
    ArchiveCopy notes = copied(u"notes.md"_qs);
    notes.stageSource(m_records);
    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelText(ArchiveCopyView::kCounterName), u"2 / 2 条"_qs);
    const QList<int> counts = chipCounts();
    EXPECT_EQ(counts, (QList<int>{2, 0, 1, 1}));

    typeQuery(u"notes"_qs);
    EXPECT_EQ(labelText(ArchiveCopyView::kCounterName), u"1 / 2 条"_qs);
    EXPECT_EQ(chipCounts(), counts);
    typeQuery(u"zzz-none"_qs);
    EXPECT_EQ(labelText(ArchiveCopyView::kCounterName), u"0 / 2 条"_qs);
    EXPECT_EQ(chipCounts(), counts);
    ASSERT_TRUE(visible(ArchiveCopyView::kNoMatchName));

    click(ArchiveCopyView::kChipName + u"3"_qs);
    EXPECT_EQ(sheet->filter(), ArchiveCopyView::Filter::staged);
    click(ArchiveCopyView::kResetName);
    EXPECT_EQ(sheet->filter(), ArchiveCopyView::Filter::all);
    EXPECT_EQ(sheet->query(), QString());
    EXPECT_EQ(labelText(ArchiveCopyView::kCounterName), u"2 / 2 条"_qs);
    EXPECT_TRUE(visible(ArchiveCopyView::kListName));

    click(ArchiveCopyView::kChipName + u"2"_qs);
    ASSERT_EQ(sheet->filteredRecords().size(), 1);
    EXPECT_EQ(sheet->filteredRecords().first().source, at(u"合同.pdf"_qs));

    // Opened for one document, only its records are listed.
    sheet->reject();
    settleEvents();
    sheet = openSheet(u"notes.md"_qs);
    ASSERT_EQ(sheet->records().size(), 1);
    EXPECT_EQ(sheet->records().first().id, notes.id);
}

TEST_F(ArchiveCopySheetTest, TheSecondOfTwoReconcileFailuresIsShownAndBothRecordsStayListed) {
    ArchiveCopy older = copied(u"合同.pdf"_qs);
    older.stageSource(m_records);
    ArchiveCopy newer = copied(u"notes.md"_qs);
    newer.stageSource(m_records);
    for (const ArchiveCopy& record : {older, newer}) {
        test::renamePath(record.stagedSource(), record.stagedSource() + u".kept"_qs);
        test::writeFile(record.stagedSource(), "something else");
    }
    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->records().size(), 2);
    ASSERT_TRUE(sheet->error());
    EXPECT_EQ(*sheet->error(), older.source + u" · "_qs +
                                   FileError(FileError::ReadCorruptFile, older.stagedSource()).message());
    EXPECT_TRUE(visible(ArchiveCopyView::kErrorBannerName));
}

TEST_F(ArchiveCopySheetTest, WhileAnActionRunsNothingCanBePressedOrClosed) {
    copied(u"合同.pdf"_qs);
    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->records().size(), 1);

    {
        // The action waits for the records folder, held here, so the sheet stays busy.
        const FolderLock::Lock held = ArchiveCopy::lock(m_records);
        pressCard(0, u"暂存原件…"_qs);
        ASSERT_NE(confirmation(), nullptr);
        for (QAbstractButton* button : confirmation()->buttons()) {
            if (button->text() == u"确认暂存"_qs) {
                button->click();
            }
        }
        settleEvents();
        ASSERT_TRUE(sheet->busy());
        EXPECT_TRUE(sheet->header()->isBusy());
        EXPECT_FALSE(sheet->header()->closeButton()->isEnabled());
        for (const KitCardList::Button& button : list()->cardDelegate()->buttons(list()->model()->index(0, 0))) {
            EXPECT_FALSE(button.look.enabled) << button.look.title.toStdString();
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
        sheet->reject();
        settleEvents();
        EXPECT_TRUE(sheet->isVisible()) << "neither Escape nor closing dismisses a busy sheet";
        EXPECT_TRUE(state().showsArchiveCopyRecords);
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->statusMessage(), u"原件已安全暂存，随时可在记录中撤销恢复。"_qs);
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsArchiveCopyRecords) << "Escape closes it once it is idle";
}

TEST_F(ArchiveCopySheetTest, WhileACopyRunsTheCopyCardIsOff) {
    ArchiveCopyView* sheet = openSheet(u"合同.pdf"_qs);
    ASSERT_NE(sheet, nullptr);
    m_choice = m_backup;
    click(ArchiveCopyView::kChooseName);
    {
        const FolderLock::Lock held = ArchiveCopy::lock(m_records);
        click(ArchiveCopyView::kCopyName);
        ASSERT_TRUE(sheet->busy());
        EXPECT_FALSE(sheet->findChild<QAbstractButton*>(ArchiveCopyView::kCopyName)->isEnabled());
        EXPECT_FALSE(sheet->findChild<QAbstractButton*>(ArchiveCopyView::kChooseName)->isEnabled());
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(exists(m_backup + u"/合同.pdf"_qs));
}

TEST_F(ArchiveCopySheetTest, KeyboardReachesEveryControlAndEveryControlHasAChineseName) {
    ArchiveCopy pending = copied(u"合同.pdf"_qs);
    pending.verifiedAt.reset();
    pending.metadataVerifiedAt.reset();
    pending.save(m_records);
    copied(u"notes.md"_qs);
    ArchiveCopyView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    ASSERT_EQ(sheet->filteredRecords().size(), 2);

    // Tab from the first control round the sheet: every chip, the search field and each card's buttons.
    QSet<QString> reached;
    QSet<QPair<int, int>> cardButtons;
    sheet->findChild<InventoryFilterChip*>(ArchiveCopyView::kChipName + u"0"_qs)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused->objectName());
        if (focused == list() && list()->focusedButton()) {
            cardButtons.insert({list()->focusedButton()->first, list()->focusedButton()->second});
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(reached.contains(ArchiveCopyView::kChipName + QString::number(i))) << i;
    }
    EXPECT_TRUE(reached.contains(InventorySearchField::kTextName));
    EXPECT_TRUE(reached.contains(InventorySheetHeader::kCloseName));
    int expected = 0;
    for (int row = 0; row < 2; ++row) {
        expected += int(buttons(row).size());
    }
    EXPECT_EQ(cardButtons.size(), expected);

    // Return presses the card button that has the focus: "核验目标" of the pending record proves its copy.
    const int row = sheet->filteredRecords().first().id == pending.id ? 0 : 1;
    list()->setFocus(Qt::TabFocusReason);
    while (list()->focusedButton() != std::pair(row, int(buttons(row).indexOf(u"核验目标"_qs)))) {
        QTest::keyClick(list(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list());
    }
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->statusMessage(), u"副本内容与元数据核验通过，现可暂存原件。"_qs);

    // Every control, and every card button on the accessibility bus, is named in Chinese.
    for (QWidget* control : sheet->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(sheet) || control->focusPolicy() == Qt::NoFocus ||
            (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control) && control != list())) {
            continue;
        }
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(chinese(item->text(QAccessible::Name))) << control->objectName().toStdString();
    }
    QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(list());
    ASSERT_EQ(cards->role(), QAccessible::List);
    ASSERT_EQ(cards->childCount(), 2);
    for (int i = 0; i < cards->childCount(); ++i) {
        QAccessibleInterface* card = cards->child(i);
        EXPECT_EQ(card->role(), QAccessible::ListItem);
        EXPECT_TRUE(chinese(card->text(QAccessible::Name)));
        EXPECT_EQ(card->childCount(), buttons(i).size());
        for (int b = 0; b < card->childCount(); ++b) {
            QAccessibleInterface* button = card->child(b);
            EXPECT_EQ(button->role(), QAccessible::PushButton);
            EXPECT_EQ(button->text(QAccessible::Name), buttons(i).at(b));
            EXPECT_EQ(button->parent(), card);
            ASSERT_NE(button->actionInterface(), nullptr);
            EXPECT_EQ(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        }
    }
    // The bus's press action presses the button: "暂存原件…" asks its question.
    QAccessibleInterface* stage = cards->child(0)->child(0);
    ASSERT_EQ(stage->text(QAccessible::Name), u"暂存原件…"_qs);
    stage->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settleEvents();
    ASSERT_NE(confirmation(), nullptr);
    confirmation()->reject();
}
