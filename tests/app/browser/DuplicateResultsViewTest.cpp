/*
 * Checks the duplicates sheet on two levels. The first tests work on Choices alone, with made-up
 * reports, and pin which member of a group stays and which ones count as redundant. The others
 * check real files in a scanned folder: either through the header's button, where the window
 * presents the sheet, or by calling findDuplicates and building the sheet around the finished
 * report, where a test can put in its own handovers and workspace. The check runs in the
 * background, so the report has to be waited for before its groups are read. The redundant lists,
 * metrics and button texts follow from the member kept in each group.
 */
#include "app/browser/DuplicateResultsView.h"

#include "SheetTestSupport.h"
#include "app/archive/ArchiveView.h"
#include "app/browser/BrowserHeader.h"
#include "app/browser/TrashReview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/FileSystem.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QClipboard>
#include <QAccessible>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>


using namespace veldmark;
using namespace Qt::Literals::StringLiterals;
using View = DuplicateResultsView;
using Strategy = View::Strategy;
using Choices = View::Choices;
using test::namedChild;
using test::RecordingWorkspace;
using test::sparseFile;

namespace {

// The url doubles as the ID the choices store and return, so an entry made from "a" is expected
// back as "/root/a". Size defaults to 10 bytes and the date to none; a test passes them only where
// they decide its result.
FileEntry member(const QString& relativePath, std::optional<qint64> size = 10, std::optional<double> modified = {}) {
    FileEntry entry;
    entry.url = QStringLiteral("/root/") + relativePath;
    entry.relativePath = relativePath;
    entry.size = size;
    if (modified) {
        entry.modifiedAt = Date{*modified};
    }
    return entry;
}

DuplicateGroup group(const QString& id, QList<FileEntry> members) {
    return DuplicateGroup{id, std::move(members)};
}

// Keeps the order of the entries, so a comparison with a literal list also checks the order in
// which the code under test returned them.
QStringList paths(const QList<FileEntry>& entries) {
    QStringList list;
    for (const FileEntry& entry : entries) {
        list.append(entry.relativePath);
    }
    return list;
}

// --- the choices, as pure values ---

TEST(DuplicateChoices, KeptEntry_StoredMemberElseTheFirst) {
    // Two members are enough to tell a stored choice from the fallback: without a usable choice
    // the kept ID is /root/a, and only a stored /root/b moves it.
    const DuplicateGroup g = group(QStringLiteral("g"), {member(QStringLiteral("a")), member(QStringLiteral("b"))});
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> kept;
    };
    const QList<Case> cases = {
        {"no choice keeps the first member", std::nullopt, QStringLiteral("/root/a")},
        {"a stored member", QStringLiteral("/root/b"), QStringLiteral("/root/b")},
        {"a stale choice falls back to the first", QStringLiteral("/root/gone"), QStringLiteral("/root/a")},
    };
    // Each case starts from fresh choices, so no stored member carries over into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        if (c.stored) {
            choices.keptByGroup.insert(g.id, *c.stored);
        }
        EXPECT_EQ(choices.keptEntryID(g), c.kept);
    }
    // A group without members has no first entry to fall back on, so the answer is no ID at all,
    // even though a choice is stored under that group's ID.
    Choices choices;
    choices.keptByGroup.insert(QStringLiteral("empty"), QStringLiteral("/root/a"));
    EXPECT_EQ(choices.keptEntryID(group(QStringLiteral("empty"), {})), std::nullopt);
}

TEST(DuplicateChoices, Strategies_PickStrictlyBetterMembersAndTiesKeepTheEarlier) {
    // The two names rank differently by the two measures: nfc is shorter in UTF-16 units (10
    // against 11), nfd is shorter in characters (9 against 10). Only a count of characters makes
    // nfd win. Each combining accent adds a unit but no character.
    const QString nfc = QStringLiteral("r\u00e9sum\u00e9.txt");          // 10 units, 10 characters
    const QString nfd = QStringLiteral("re\u0301sume\u0301.md");         // 11 units, 9 characters
    struct Case {
        const char* name;
        Strategy strategy;
        QList<FileEntry> members;
        QString kept;
    };
    // A later member has to be strictly better to replace an earlier one, so equal dates or
    // lengths leave the earlier in place. A missing date loses to a present one in both
    // directions: an undated file counts neither as newest nor as oldest. In the last case the
    // Chinese path has 9 characters against 12 and wins, although it takes 17 bytes in UTF-8.
    const QList<Case> cases = {
        {"newest without dates", Strategy::newest, {member(QStringLiteral("a")), member(QStringLiteral("b"))}, u"a"_s},
        {"newest with only the second dated", Strategy::newest,
         {member(QStringLiteral("a")), member(QStringLiteral("b"), 1, 100.0)}, u"b"_s},
        {"newest with only the first dated", Strategy::newest,
         {member(QStringLiteral("a"), 1, 100.0), member(QStringLiteral("b"))}, u"a"_s},
        {"newest with equal dates", Strategy::newest,
         {member(QStringLiteral("a"), 1, 5.0), member(QStringLiteral("b"), 1, 5.0)}, u"a"_s},
        {"newest picks the latest", Strategy::newest,
         {member(QStringLiteral("a"), 1, 5.0), member(QStringLiteral("b"), 1, 9.0), member(QStringLiteral("c"), 1, 7.0)},
         u"b"_s},
        {"oldest without dates", Strategy::oldest, {member(QStringLiteral("a")), member(QStringLiteral("b"))}, u"a"_s},
        {"oldest with only the second dated", Strategy::oldest,
         {member(QStringLiteral("a")), member(QStringLiteral("b"), 1, 100.0)}, u"b"_s},
        {"oldest with two equal earliest dates", Strategy::oldest,
         {member(QStringLiteral("a"), 1, 9.0), member(QStringLiteral("b"), 1, 3.0), member(QStringLiteral("c"), 1, 3.0)},
         u"b"_s},
        {"shortest path of equal lengths", Strategy::shortestPath,
         {member(QStringLiteral("ab")), member(QStringLiteral("cd"))}, u"ab"_s},
        {"shortest path counts characters, not code units", Strategy::shortestPath, {member(nfc), member(nfd)}, nfd},
        {"composed and decomposed é are the same length", Strategy::shortestPath,
         {member(QStringLiteral("\u00e9.txt")), member(QStringLiteral("e\u0301.txt"))}, QStringLiteral("\u00e9.txt")},
        {"Chinese names are short, whatever their bytes", Strategy::shortestPath,
         {member(QStringLiteral("a/report.pdf")), member(QStringLiteral("项目/报告.pdf"))}, QStringLiteral("项目/报告.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DuplicateReport report{{group(QStringLiteral("g"), c.members)}, {}};
        Choices choices;
        // Applying a strategy writes the winner into the choices and also remembers the strategy,
        // which the sheet shows as the selected chip. Both effects are checked, since one could
        // break without the other.
        choices.apply(c.strategy, report);
        EXPECT_EQ(choices.keptEntryID(report.groups.first()), QStringLiteral("/root/") + c.kept);
        EXPECT_EQ(choices.activeStrategy, c.strategy);
    }
}

TEST(DuplicateChoices, StrategyThenOneChoice_ChangesThatGroupOnly) {
    // In groups 1 and 2 the second member is the newer one, so newest keeps b and d and leaves a
    // and c redundant. The third group is empty and must neither break the strategy nor gain an
    // entry.
    const DuplicateReport report{{group(QStringLiteral("1"), {member(QStringLiteral("a"), 1, 1.0), member(QStringLiteral("b"), 1, 2.0)}),
                                  group(QStringLiteral("2"), {member(QStringLiteral("c"), 1, 1.0), member(QStringLiteral("d"), 1, 2.0)}),
                                  group(QStringLiteral("empty"), {})},
                                 {}};
    Choices choices;
    choices.keptByGroup.insert(QStringLiteral("2"), QStringLiteral("/root/c"));
    choices.apply(Strategy::newest, report); // replaces the hand-made choice
    EXPECT_EQ(paths(choices.redundantEntries(report)), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_FALSE(choices.keptByGroup.contains(QStringLiteral("empty")));

    // A choice by hand ends the strategy, because the result no longer matches it. Group 1 now
    // keeps a, which makes b redundant; group 2 still keeps d from the strategy, so c stays in the
    // list.
    choices.choose(report.groups[0], QStringLiteral("/root/a"));
    EXPECT_EQ(choices.activeStrategy, std::nullopt);
    EXPECT_EQ(paths(choices.redundantEntries(report)), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    // Without a report there is nothing to apply to: no member gets stored and the strategy isn't
    // marked active either.
    Choices untouched;
    untouched.apply(Strategy::oldest, std::nullopt);
    EXPECT_TRUE(untouched.keptByGroup.isEmpty());
    EXPECT_EQ(untouched.activeStrategy, std::nullopt);
}

TEST(DuplicateChoices, Redundant_CountsDocumentsAndBytesInReportOrder) {
    // Group 1 keeps b.pdf by choice, so a.pdf and c.pdf are redundant; group 2 has no choice and
    // keeps its first member x.png, which leaves y.png and z.DOCX. The bytes are 300 + 300 + 7 =
    // 607, as y.png has no known size.
    const DuplicateReport report{
        {group(QStringLiteral("1"), {member(QStringLiteral("a.pdf"), 300), member(QStringLiteral("b.pdf"), 300),
                                     member(QStringLiteral("node_modules/c.pdf"), 300)}),
         group(QStringLiteral("2"), {member(QStringLiteral("x.png"), 7), member(QStringLiteral("y.png"), std::nullopt),
                                     member(QStringLiteral("z.DOCX"), 7)})},
        {}};
    Choices choices;
    choices.keptByGroup.insert(QStringLiteral("1"), QStringLiteral("/root/b.pdf"));
    const QList<FileEntry> redundant = choices.redundantEntries(report);
    EXPECT_EQ(paths(redundant), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("node_modules/c.pdf"),
                                             QStringLiteral("y.png"), QStringLiteral("z.DOCX")}));
    // Being redundant isn't enough to be a document. The PDF under node_modules is left out
    // despite its extension, y.png because of its type, while z.DOCX counts although its extension
    // is in capitals.
    EXPECT_EQ(paths(Choices::redundantDocuments(redundant)), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("z.DOCX")}));
    EXPECT_EQ(Choices::reclaimableBytes(redundant), 607) << "a file of unknown size adds nothing";
    // Counts the kept members too: two groups of three give 6, while only four entries are
    // redundant.
    EXPECT_EQ(Choices::duplicateFileCount(report), 6);
    EXPECT_EQ(Choices::duplicateFileCount(std::nullopt), 0);
    EXPECT_TRUE(choices.redundantEntries(std::nullopt).isEmpty());
}

// --- the sheet, over a real model and real files ---

QStringList metricTexts(const QWidget* sheet) {
    // Takes only visible items, so the sheet has to be shown before this is called. Each item
    // becomes "label=value", in the order findChildren meets them, and the tests rely on that
    // order.
    QStringList texts;
    for (const QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (const auto* item = dynamic_cast<const InventoryMetricItem*>(widget); item && item->isVisible()) {
            texts.append(item->label() + QLatin1Char('=') + item->value());
        }
    }
    return texts;
}

// The list row of a group's member, or of a row kind's first row.
int rowOf(QListView* list, View::RowKind kind, int groupIndex = 0, int memberIndex = 0) {
    // Starts before the first group: the first header raises it to 0, so member rows are matched
    // against the group whose header came last.
    int group = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const auto rowKind = static_cast<View::RowKind>(list->model()->index(row, 0).data(View::kKindRole).toInt());
        if (rowKind == View::RowKind::groupHeader) {
            ++group;
            if (kind == rowKind && group == groupIndex) {
                return row;
            }
        } else if (rowKind == View::RowKind::member && kind == rowKind && group == groupIndex) {
            // Counts down through the members of the wanted group only. For memberIndex 2 the
            // first two member rows bring it to 0 and the third is returned.
            if (memberIndex-- == 0) {
                return row;
            }
        } else if (rowKind == kind && kind != View::RowKind::member && kind != View::RowKind::groupHeader) {
            return row;
        }
    }
    // No such row, for example a member index past the end of its group.
    return -1;
}

QString rowText(QListView* list, int row) {
    return list->model()->index(row, 0).data().toString();
}

// Clicks a member row: on its keep button, its reveal button, or (no button) on its name.
void clickMember(QListView* list, int groupIndex, int memberIndex, std::optional<View::MemberButton> button = {}) {
    // Scrolls first, since a row outside the viewport has a rectangle that a click on the viewport
    // wouldn't hit.
    const QModelIndex index = list->model()->index(rowOf(list, View::RowKind::member, groupIndex, memberIndex), 0);
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    // The buttons are found by geometry, not as child widgets: memberButtonRect works out their
    // place from the row's rectangle. Without a button the click goes 60 pixels left of the row's
    // centre.
    const QPoint at = button ? View::memberButtonRect(*button, rect).center() : QPoint(rect.center().x() - 60, rect.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // A button's press reaches the sheet once the list is done with the click.
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
}

// Opens the window in SetUp and offers two ways to a sheet. check() returns while the files may
// still be compared, for tests of progress and cancelling; checked() also waits for the report.
// Both can return null, so a caller has to test the pointer before using it.
class DuplicateSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
    }

    // Adds `folder` after `make` filled it and waits for its scan.
    void addFolder(const QString& name, const std::function<void(const QString&)>& make) {
        // The folder is filled before the model gets it, so the scan already finds the files. A
        // failed assertion here leaves only this helper, not the test that called it.
        const QString root = path(name);
        test::makeFolder(root);
        make(root);
        ASSERT_TRUE(model().add(root));
        ASSERT_TRUE(settle());
        // Resolves links in the temporary path, so that m_root + "/b.txt" can be compared with the
        // full paths the sheet and the workspace report.
        m_root = FileSystem::realPath(root);
    }

    // "查重" in the browser's header: every file of the current search goes to the check.
    View* check() {
        // The header with the button belongs to the browser face, so the window has to leave the
        // overview first.
        window().change([](WindowState& state) { state.showsOverview = false; });
        settleEvents();
        auto* button = window().findChild<QAbstractButton*>(BrowserHeader::kDuplicatesName);
        if (!button) {
            // The ASSERT macros return without a value and can't be used in a function that
            // returns a pointer; the failure is recorded by hand and the caller gets null.
            ADD_FAILURE() << "no 查重 in the header";
            return nullptr;
        }
        // The face searches once it shows; the button waits for that search.
        EXPECT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 20000));
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
        return presented<View>();
    }

    View* checked() {
        View* sheet = check();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            // Reads the report afresh on each turn of the wait, up to 20 seconds. Events are
            // settled afterwards so that the widgets have followed the report when the caller
            // looks at them.
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value(); }, 20000));
            settleEvents();
        }
        return sheet;
    }

    QString m_root;
};

TEST_F(DuplicateSheetTest, Check_ShowsProgressThenTheGroups) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        // Two files of 96 MiB (100663296 bytes) each give the check enough to read that the busy
        // state can still be seen below. The small pair gives a second group, and alone.txt must
        // not appear in the counts.
        sparseFile(root + QStringLiteral("/a.bin"), 96 << 20);
        sparseFile(root + QStringLiteral("/b.bin"), 96 << 20);
        test::writeFile(root + QStringLiteral("/x.txt"), "same");
        test::writeFile(root + QStringLiteral("/y.txt"), "same");
        test::writeFile(root + QStringLiteral("/alone.txt"), "different");
    });
    View* sheet = check();
    ASSERT_NE(sheet, nullptr);
    // From here to the wait the test sees the sheet without a report, so nothing that lets the
    // check finish may be put in between.
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_EQ(sheet->header()->closeButton()->text(), QStringLiteral("取消"));
    EXPECT_TRUE(sheet->header()->closeButton()->isEnabled()) << "closing is how a check is stopped";
    auto* body = sheet->findChild<QWidget*>(View::kLoadingName);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isVisible());
    EXPECT_NE(body->findChild<KitLabel*>(), nullptr);
    EXPECT_EQ(body->findChild<KitLabel*>()->fullText(), QStringLiteral("正在核对文件内容…"));
    // Without a report nothing is marked yet, so the bar with the archive and trash buttons
    // doesn't exist at all, rather than being disabled.
    EXPECT_EQ(sheet->findChild<QWidget*>(View::kActionBarName), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value(); }, 20000));
    settleEvents();
    EXPECT_FALSE(sheet->header()->isBusy());
    EXPECT_EQ(sheet->header()->closeButton()->text(), QStringLiteral("完成"));
    auto* list = sheet->findChild<QListView*>(View::kListName);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // Groups come in digest order; the big pair's card tells its size per copy.
    const QStringList headers = {rowText(list, rowOf(list, View::RowKind::groupHeader, 0)),
                                 rowText(list, rowOf(list, View::RowKind::groupHeader, 1))};
    const QString big = QStringLiteral(" · 每份 ") + Formatting::fileSize(96 << 20);
    const QString small = QStringLiteral(" · 每份 ") + Formatting::fileSize(4);
    // Which pair comes first depends on the digests, not on size or name. The test asks the report
    // and expects the numbers 1 and 2 to follow the position in the list, whichever pair holds it.
    const bool bigFirst = sheet->report()->groups[0].entries.first().size == 96 << 20;
    EXPECT_EQ(headers, (QStringList{QStringLiteral("第 1 组 · 2 份相同副本") + (bigFirst ? big : small),
                                    QStringLiteral("第 2 组 · 2 份相同副本") + (bigFirst ? small : big)}));
    // Every row a screen reader meets says something: the space between the cards is no row of its own.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString().isEmpty());
    }
    // Counts the rows exactly, so an extra spacer row between the cards would fail here.
    EXPECT_EQ(list->model()->rowCount(), 2 * 3) << "two cards of a header and two copies";
    // One copy of each pair stays, so 2 of the 4 files are redundant, and their bytes are
    // 100663296 + 4 = 100663300. The label in the action bar further down has to tell the same
    // count and size.
    EXPECT_EQ(metricTexts(sheet), (QStringList{QStringLiteral("重复组数=2 组"), QStringLiteral("涉及文件=4 份"),
                                               QStringLiteral("待处理冗余=2 份 · ") +
                                                   Formatting::fileSize((96 << 20) + 4)}));
    EXPECT_EQ(namedChild<KitLabel>(sheet, View::kMarkedName)->fullText(),
              QStringLiteral("已标记 2 份冗余文件（约 ") + Formatting::fileSize((96 << 20) + 4) + QStringLiteral("）"));
}

TEST_F(DuplicateSheetTest, CancelDuringTheCheck_StopsItAndPublishesNoReport) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        sparseFile(root + QStringLiteral("/a.bin"), 128 << 20);
        sparseFile(root + QStringLiteral("/b.bin"), 128 << 20);
    });
    // Closing may delete the sheet, so it is held by a guarded pointer, which turns null in that
    // case.
    const QPointer<View> sheet = check();
    ASSERT_NE(sheet, nullptr);
    // Makes sure that the check is still running. Had it already finished, the click would only
    // close a finished sheet and the test would prove nothing about cancelling.
    ASSERT_TRUE(model().checkingDuplicates());
    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_FALSE(model().showsDuplicates());
    EXPECT_FALSE(model().checkingDuplicates());
    // Lets the work in the thread pool run out and then delivers what it posted. Only after that
    // does a missing report show that a late result isn't published.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    settleEvents();
    EXPECT_FALSE(model().duplicateReport().has_value());
    EXPECT_EQ(presented<View>(), nullptr);
}

TEST_F(DuplicateSheetTest, ClickOnAMember_KeepsItAndUnselectsTheStrategy) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        // The contents also decide the order of the groups, which the indexes below rely on: "one"
        // has to be group 0 and "two!" group 1. Other contents could swap the two.
        test::writeFile(root + QStringLiteral("/a1.txt"), "one");
        test::writeFile(root + QStringLiteral("/a2.txt"), "one");
        test::writeFile(root + QStringLiteral("/b1.txt"), "two!");
        test::writeFile(root + QStringLiteral("/b2.txt"), "two!");
        test::writeFile(root + QStringLiteral("/b3.txt"), "two!");
    });
    View* sheet = checked();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->report()->groups.size(), 2);
    auto* list = sheet->findChild<QListView*>(View::kListName);
    auto* shortest = namedChild<InventoryFilterChip>(sheet, QStringLiteral("duplicatesStrategy-2"));
    ASSERT_NE(shortest, nullptr);
    EXPECT_EQ(shortest->title(), QStringLiteral("保留路径最短"));
    QTest::mouseClick(shortest, Qt::LeftButton);
    EXPECT_TRUE(shortest->isSelected());
    // Asks the sheet anew at each call and reduces each kept ID to its file name, in group order.
    const auto kept = [&] {
        QStringList names;
        for (const DuplicateGroup& g : sheet->report()->groups) {
            names.append(sheet->keptEntryID(g).value_or(QString()).section(QLatin1Char('/'), -1));
        }
        return names;
    };
    // The paths within a group are equally long, so the strategy keeps the first of each: a1.txt
    // and b1.txt.
    EXPECT_EQ(kept(), (QStringList{QStringLiteral("a1.txt"), QStringLiteral("b1.txt")}));

    clickMember(list, 1, 2); // the row itself
    EXPECT_EQ(kept(), (QStringList{QStringLiteral("a1.txt"), QStringLiteral("b3.txt")})) << "the other group stays";
    // The strategy chip goes off even though group 0 still holds what the strategy picked: one
    // choice by hand is enough.
    EXPECT_FALSE(shortest->isSelected());
    EXPECT_TRUE(rowText(list, rowOf(list, View::RowKind::member, 1, 2)).endsWith(QStringLiteral("· 保留")));
    // Redundant are now a2.txt with 3 bytes and b1.txt and b2.txt with 4 each: 3 files and 11
    // bytes.
    EXPECT_EQ(namedChild<KitLabel>(sheet, View::kMarkedName)->fullText(),
              QStringLiteral("已标记 3 份冗余文件（约 ") + Formatting::fileSize(3 + 4 + 4) + QStringLiteral("）"));

    // The keep button does the same as a click on the row, here in the other group; b3.txt stays
    // from the earlier click.
    clickMember(list, 0, 1, View::MemberButton::keep);
    EXPECT_EQ(kept(), (QStringList{QStringLiteral("a2.txt"), QStringLiteral("b3.txt")}));
    EXPECT_EQ(sheet->choices().activeStrategy, std::nullopt);
}

TEST_F(DuplicateSheetTest, RevealButton_ShowsTheFileAndKeepsTheChoice) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/a.txt"), "one");
        test::writeFile(root + QStringLiteral("/b.txt"), "one");
    });
    // Runs the check on the model directly, without the header, because the sheet the window
    // presents wouldn't use this test's workspace.
    model().findDuplicates(model().matches());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().duplicateReport().has_value(); }, 20000));
    RecordingWorkspace workspace;
    // The third and fourth arguments are the handovers for archiving and for the trash, left empty
    // here as the test uses neither. The recording workspace notes the paths it is asked to
    // reveal.
    View sheet(model().duplicateReport(), {}, {}, {}, &window(), &workspace);
    sheet.show();
    auto* list = sheet.findChild<QListView*>(View::kListName);
    clickMember(list, 0, 1, View::MemberButton::reveal);
    // Exactly one request with exactly one path. The second copy is the one revealed, so a button
    // that fell through to the row would have changed the kept file from a.txt to b.txt, which the
    // next check would notice.
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{m_root + QStringLiteral("/b.txt")}}));
    EXPECT_EQ(sheet.keptEntryID(sheet.report()->groups.first()), m_root + QStringLiteral("/a.txt"));
}

TEST_F(DuplicateSheetTest, MemberButtons_TheKeyboardAndAScreenReaderReachThemAndTabLeavesTheListAtOnce) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/a.txt"), "one");
        test::writeFile(root + QStringLiteral("/b.txt"), "one");
        test::writeFile(root + QStringLiteral("/c.txt"), "one");
    });
    model().findDuplicates(model().matches());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().duplicateReport().has_value(); }, 20000));
    RecordingWorkspace workspace;
    View sheet(model().duplicateReport(), {}, {}, {}, &window(), &workspace);
    sheet.show();
    // A widget only gets the keyboard focus in the active window; without this the hasFocus check
    // below could fail.
    QApplication::setActiveWindow(&sheet);
    auto* list = sheet.findChild<QListView*>(View::kListName);
    ASSERT_NE(list, nullptr);
    // The folder of the copies: the first url without its last part, so the expected path can be
    // built from it.
    const QString group = sheet.report()->groups.first().entries.first().url.section(QLatin1Char('/'), 0, -2);
    const auto keptName = [&] {
        return sheet.keptEntryID(sheet.report()->groups.first()).value_or(QString()).section(QLatin1Char('/'), -1);
    };
    ASSERT_EQ(keptName(), QStringLiteral("a.txt"));

    // Keyboard: the focus lands on the first copy's keep button; Down moves to the next copy, Space keeps it,
    // Right and Return reveal it.
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    // The first row is the group's header, which has no buttons, so the focus has to skip it and
    // land on the first member.
    EXPECT_EQ(list->currentIndex().row(), rowOf(list, View::RowKind::member, 0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), rowOf(list, View::RowKind::member, 0, 1));
    QTest::keyClick(list, Qt::Key_Space);
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
    EXPECT_EQ(keptName(), QStringLiteral("b.txt"));
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{group + QStringLiteral("/b.txt")}}));
    EXPECT_EQ(keptName(), QStringLiteral("b.txt")) << "revealing keeps the choice";

    // The bus: each copy is a list item holding its two buttons, named and pressable.
    QAccessibleInterface* listItem = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listItem, nullptr);
    // One accessible child for each row, headers included, so the row numbers from rowOf can be
    // used as child indexes.
    ASSERT_EQ(listItem->childCount(), list->model()->rowCount());
    QAccessibleInterface* third = listItem->child(rowOf(list, View::RowKind::member, 0, 2));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->role(), QAccessible::ListItem);
    ASSERT_EQ(third->childCount(), 2);
    EXPECT_EQ(third->child(0)->role(), QAccessible::PushButton);
    // The name of the first button tells the state: the third copy isn't kept and offers to be,
    // while the second, kept by the Space key above, carries the kept title.
    EXPECT_EQ(third->child(0)->text(QAccessible::Name), View::kKeepTitle);
    EXPECT_EQ(third->child(1)->text(QAccessible::Name), View::kRevealTitle);
    EXPECT_EQ(listItem->child(rowOf(list, View::RowKind::member, 0, 1))->child(0)->text(QAccessible::Name),
              View::kKeptTitle);
    EXPECT_EQ(listItem->child(rowOf(list, View::RowKind::groupHeader, 0))->childCount(), 0);
    // Presses the button the way assistive technology does, without mouse or key. The choice has
    // to move from b.txt to c.txt just as it does after a click.
    third->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
    EXPECT_EQ(keptName(), QStringLiteral("c.txt"));

    // One Tab stop: the next Tab leaves the list, however many copies it holds.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus());
}

TEST_F(DuplicateSheetTest, Handover_TheButtonsPassTheirListsAndFollowWhatTheWindowCanTake) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/a.pdf"), "pdf!");
        test::writeFile(root + QStringLiteral("/b.pdf"), "pdf!");
        test::writeFile(root + QStringLiteral("/p1.png"), "png");
        test::writeFile(root + QStringLiteral("/p2.png"), "png");
    });
    model().findDuplicates(model().matches());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().duplicateReport().has_value(); }, 20000));
    // The handovers below write to these lists by reference, so they are declared before the sheet
    // and outlive it.
    QList<FileEntry> archived;
    QList<FileEntry> trashed;
    View sheet(
        model().duplicateReport(), {}, [&](const QList<FileEntry>& list) { archived = list; },
        [&](const QList<FileEntry>& list) { trashed = list; }, &window());
    sheet.show();
    auto* archive = namedChild<QAbstractButton>(&sheet, View::kArchiveName);
    auto* trash = namedChild<QAbstractButton>(&sheet, View::kTrashName);
    // Nothing was chosen, so each pair keeps its first file, and b.pdf and p2.png are redundant.
    // Only b.pdf is a document, hence the 1 on the button.
    EXPECT_EQ(archive->text(), QStringLiteral("归档 1 份冗余文档…"));
    EXPECT_EQ(namedChild<KitLabel>(&sheet, View::kDocumentsLineName)->fullText(), QStringLiteral("其中 1 份为可归档文档"));
    QTest::mouseClick(archive, Qt::LeftButton);
    QTest::mouseClick(trash, Qt::LeftButton);
    // The two buttons pass different lists: archiving gets the redundant documents only, the trash
    // gets the redundant files of either kind.
    EXPECT_EQ(paths(archived), (QStringList{QStringLiteral("b.pdf")}));
    EXPECT_EQ(paths(trashed), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("p2.png")}));

    // Without a window that takes documents yet, archiving stays off with its reason.
    View waiting(model().duplicateReport(), {}, {}, [](const QList<FileEntry>&) {}, &window());
    auto* off = namedChild<QAbstractButton>(&waiting, View::kArchiveName);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_EQ(off->toolTip(), QStringLiteral("此功能尚未提供"));
    EXPECT_TRUE(namedChild<QAbstractButton>(&waiting, View::kTrashName)->isEnabled());
}

TEST_F(DuplicateSheetTest, Archive_OpensTheArchiveOnTheRedundantDocumentsOnceTheSheetHasClosed) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/a.pdf"), "pdf!");
        test::writeFile(root + QStringLiteral("/b.pdf"), "pdf!");
        test::writeFile(root + QStringLiteral("/p1.png"), "png");
        test::writeFile(root + QStringLiteral("/p2.png"), "png");
    });
    const QPointer<View> sheet = checked();
    ASSERT_NE(sheet, nullptr);
    auto* archive = namedChild<QAbstractButton>(sheet, View::kArchiveName);
    ASSERT_TRUE(archive->isEnabled());
    QTest::mouseClick(archive, Qt::LeftButton);
    // The archive sheet is opened only after this one has closed, which takes a turn of the event
    // loop; it can't be expected right after the click.
    settleEvents();
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_FALSE(model().showsDuplicates());
    auto* archiveSheet = presented<ArchiveView>();
    ASSERT_NE(archiveSheet, nullptr);
    // The window hands over the copies, not the files of the search: of the four scanned files
    // only b.pdf arrives, and the flag tells the archive sheet where its list comes from.
    EXPECT_TRUE(archiveSheet->inputs().fromDuplicates);
    EXPECT_EQ(paths(archiveSheet->inputs().files), (QStringList{QStringLiteral("b.pdf")}));

    // Even a rejected archive sheet has to clear the copies from the window's state.
    archiveSheet->done(QDialog::Rejected);
    settleEvents();
    EXPECT_FALSE(state().archiveCopies.has_value()) << "the next archive sheet works on the search again";
}

TEST_F(DuplicateSheetTest, Trash_ClosesTheSheetAndTheReviewMovesTheRedundantCopiesToTheTrash) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/a.txt"), "one");
        test::writeFile(root + QStringLiteral("/b.txt"), "one");
        test::writeFile(root + QStringLiteral("/c.png"), "png");
        test::writeFile(root + QStringLiteral("/d.png"), "png");
        test::writeFile(root + QStringLiteral("/alone.txt"), "alone");
    });
    const QPointer<View> sheet = checked();
    ASSERT_NE(sheet, nullptr);
    auto* trash = namedChild<QAbstractButton>(sheet, View::kTrashName);
    ASSERT_TRUE(trash->isEnabled());
    QTest::mouseClick(trash, Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_FALSE(model().showsDuplicates());

    // The trash button itself moves nothing. It leads to a review that lists the files, and they
    // move only when that is confirmed.
    auto* review = presented<TrashReview>();
    ASSERT_NE(review, nullptr);
    QStringList listed;
    for (int row = 0; row < review->list()->model()->rowCount(); ++row) {
        listed.append(review->list()->model()->index(row, 0).data().toString());
    }
    // The review's order follows the groups, which come in digest order; sorting makes the
    // comparison independent of it.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("b.txt"), QStringLiteral("d.png")}));
    EXPECT_EQ(review->confirmButton()->text(), QStringLiteral("移到回收站（2）"));

    review->confirmButton()->click();
    // The move runs on after the click, so the disk may be looked at only once the model has a
    // trash status.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().trashStatus().has_value(); }, 20000));
    settleEvents();
    for (const QString& name : {QStringLiteral("b.txt"), QStringLiteral("d.png")}) {
        SCOPED_TRACE(name.toStdString());
        // Checks both ends: the file has left its folder and lies in the trash under the test's
        // home folder. A plain deletion would pass the first check and fail the second.
        EXPECT_FALSE(QFileInfo::exists(m_root + QLatin1Char('/') + name));
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("home/.local/share/Trash/files/") + name)));
    }
    // The kept copy of each pair and the file without a duplicate have to stay where they were.
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("c.png"), QStringLiteral("alone.txt")}) {
        EXPECT_TRUE(QFileInfo::exists(m_root + QLatin1Char('/') + name)) << name.toStdString();
    }
}

TEST_F(DuplicateSheetTest, NonDocumentsOnly_ArchiveIsOffAndTheLineSaysWhy) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        test::writeFile(root + QStringLiteral("/p1.png"), "png");
        test::writeFile(root + QStringLiteral("/p2.png"), "png");
    });
    model().findDuplicates(model().matches());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().duplicateReport().has_value(); }, 20000));
    // Both handovers are given, so the archive button is off only because no redundant file is a
    // document; the trash button still works on p2.png.
    View sheet(model().duplicateReport(), {}, [](const QList<FileEntry>&) {}, [](const QList<FileEntry>&) {}, &window());
    auto* archive = namedChild<QAbstractButton>(&sheet, View::kArchiveName);
    EXPECT_EQ(archive->text(), QStringLiteral("归档 0 份冗余文档…"));
    EXPECT_FALSE(archive->isEnabled());
    EXPECT_TRUE(namedChild<QAbstractButton>(&sheet, View::kTrashName)->isEnabled());
    EXPECT_EQ(namedChild<KitLabel>(&sheet, View::kDocumentsLineName)->fullText(),
              QStringLiteral("所选冗余项均非文档格式，可直接移到回收站"));
}

TEST_F(DuplicateSheetTest, IssuesOnly_ShowTheIssueCardWithoutStrategiesOrActions) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        // Both files are 3 bytes long, so only their contents can tell them apart, and one of them
        // can no longer be read. That gives an issue and no group.
        test::writeFile(root + QStringLiteral("/kept.txt"), "abc");
        test::writeFile(root + QStringLiteral("/gone.txt"), "xyz");
    });
    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/gone.txt"))); // it left after the scan
    View* sheet = checked();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->report()->groups.isEmpty());
    ASSERT_EQ(sheet->report()->issues.size(), 1);
    EXPECT_EQ(metricTexts(sheet), (QStringList{QStringLiteral("重复组数=0 组"), QStringLiteral("涉及文件=0 份"),
                                               QStringLiteral("待处理冗余=0 份 · ") + Formatting::fileSize(0)}));
    // With no group there is nothing to choose between and nothing to hand over, so these parts
    // aren't built; the list still exists because it shows the issue.
    EXPECT_EQ(sheet->findChild<QWidget*>(View::kStrategiesName), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>(View::kActionBarName), nullptr);
    auto* list = sheet->findChild<QListView*>(View::kListName);
    EXPECT_EQ(rowText(list, rowOf(list, View::RowKind::issueHeader)), QStringLiteral("未能检查（1）"));

    // An issue row is selectable text: Ctrl+C copies its path and message.
    const int issueRow = rowOf(list, View::RowKind::issue);
    const ScanIssue issue = sheet->report()->issues.first();
    EXPECT_TRUE(issue.path.endsWith(QStringLiteral("gone.txt")));
    // The click makes the issue row the current one and gives the list the focus, which the copy
    // shortcut needs.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(issueRow, 0)).center());
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), issue.path + QLatin1Char('\n') + issue.message);
}

TEST_F(DuplicateSheetTest, NothingFound_ShowsOnlyTheEmptyState) {
    addFolder(QStringLiteral("dups"), [](const QString& root) {
        // One byte against two: files of different length can't be copies, so the report ends up
        // with neither groups nor issues.
        test::writeFile(root + QStringLiteral("/a.txt"), "a");
        test::writeFile(root + QStringLiteral("/b.txt"), "bb");
    });
    View* sheet = checked();
    ASSERT_NE(sheet, nullptr);
    auto* empty = namedChild<InventoryEmptyState>(sheet, View::kNothingFoundName);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    // The empty state stands in place of the results, not above an empty list, so the results
    // widget must not exist.
    EXPECT_EQ(sheet->findChild<QWidget*>(View::kResultsName), nullptr);
    EXPECT_EQ(sheet->header()->closeButton()->text(), QStringLiteral("完成"));

    // Closing a finished sheet also has to reset the model's flag, not only hide the dialog.
    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(model().showsDuplicates());
    EXPECT_EQ(presented<View>(), nullptr);
}

} // namespace
