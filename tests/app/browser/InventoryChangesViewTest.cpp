/*
 * Exercises the sheet of recorded file changes, first through its static functions on hand-made
 * histories, then as a real sheet over scanned folders. The static path runs on positions: keysOf
 * prepares one key per record, filterText cleans the query, matching returns the positions that
 * pass, and sections groups those positions by scan window. The fixture tests add a folder, let
 * the first scan settle as the baseline, change files on disk, rescan, and open the sheet only
 * then. Counts and row texts are read back from the widgets, so model, grouping and display are
 * checked together.
 */
#include "app/browser/InventoryChangesView.h"

#include "SheetTestSupport.h"
#include "app/browser/FolderSidebar.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace veldmark;
using View = InventoryChangesView;
using test::namedChild;

namespace {

// Takes the scan window as plain numbers, so a test can choose windows that differ by as little as
// a thousandth.
InventoryChange change(double start, double end, const QString& summary) {
    return InventoryChange{Date{start}, Date{end}, summary};
}

// Keys stay aligned with the history: key i belongs to record i. The positions that matching
// returns from the keys can therefore index the history directly.
QList<QString> keysOf(const QList<InventoryChange>& history) {
    QList<QString> keys;
    for (const InventoryChange& record : history) {
        keys.append(TextRules::containmentKey(record.summary));
    }
    return keys;
}

// The summaries of each section, in the order shown.
QList<QStringList> shown(const QList<InventoryChange>& history, const QList<View::Section>& sections) {
    QList<QStringList> list;
    for (const View::Section& section : sections) {
        QStringList lines;
        // A section stores positions in the full history, not in the filtered subset, so the
        // summaries have to be looked up in the same history that was passed to sections.
        for (const qsizetype record : section.records) {
            lines.append(history[record].summary);
        }
        list.append(lines);
    }
    return list;
}

TEST(ChangeFilter, MatchesSummariesLikeTheLocalizedContainmentTest) {
    const QList<InventoryChange> history = {
        change(1, 2, QStringLiteral("新增 Docs/REPORT.pdf")),
        change(1, 2, QStringLiteral("更新 notes/Résumé.docx")),
        change(1, 2, QStringLiteral("移除 项目/报告.xlsx")),
        change(1, 2, QStringLiteral("移动 a.txt → archive/a.txt")),
    };
    const QList<QString> keys = keysOf(history);
    struct Case {
        const char* name;
        QString query;
        QList<qsizetype> matching;
    };
    const QList<Case> cases = {
        {"empty", QString(), {0, 1, 2, 3}},
        {"spaces and line breaks only", QStringLiteral("  \n\t "), {0, 1, 2, 3}},
        {"lower case finds upper case", QStringLiteral("report"), {0}},
        {"upper case finds lower case", QStringLiteral("NOTES"), {1}},
        {"without accents", QStringLiteral("resume"), {1}},
        {"trimmed before matching", QStringLiteral("  résumé\n"), {1}},
        {"Chinese", QStringLiteral("报告"), {2}},
        {"the kind of change is part of the summary", QStringLiteral("移动"), {3}},
        {"both paths of a move", QStringLiteral("archive/"), {3}},
        {"nothing", QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter is cleaned once, before matching: surrounding spaces and line breaks go, so a
        // query of nothing but whitespace becomes the empty filter and lets all four records
        // through.
        const QString filter = View::filterText(c.query);
        const QList<qsizetype> positions = View::matching(keys, filter);
        EXPECT_EQ(positions, c.matching);
        for (qsizetype i = 0; i < history.size(); ++i) {
            // An empty filter means "keep everything" by matching's own rule, so the comparison
            // with the plain containment test is made only when there is text to look for.
            if (!filter.isEmpty()) {
                // Matching on prepared keys must give the same answer, record by record, as
                // testing the summary itself; this catches the two ways of comparing text drifting
                // apart.
                EXPECT_EQ(positions.contains(i), TextRules::contains(history[i].summary, filter)) << i;
            }
        }
    }
}

TEST(ChangeSections, GroupByTheExactWindowNewestEndThenNewestStart) {
    const QList<InventoryChange> history = {
        change(100, 200, QStringLiteral("新增 a")),
        change(150, 300, QStringLiteral("新增 b")),
        change(100, 200, QStringLiteral("更新 c")), // same window, not adjacent
        change(100, 200.001, QStringLiteral("移除 d")),
        change(120, 300, QStringLiteral("新增 e")), // same end, earlier start
        change(100.0, 200.0, QStringLiteral("移除 f")),
    };
    QList<qsizetype> all = {0, 1, 2, 3, 4, 5};
    // Windows b (150 to 300) and e (120 to 300) end last, and b leads because it starts later.
    // Then d, ending at 200.001, precedes the windows ending at 200. Records a, c and f share
    // exactly 100 to 200 and form one section in history order, although others lie between them.
    EXPECT_EQ(shown(history, View::sections(history, all)),
              (QList<QStringList>{{QStringLiteral("新增 b")},
                                  {QStringLiteral("新增 e")},
                                  {QStringLiteral("移除 d")},
                                  {QStringLiteral("新增 a"), QStringLiteral("更新 c"), QStringLiteral("移除 f")}}));
    // Only the given positions are grouped: 4 (ends at 300) comes before 2 (ends at 200), and the
    // records left out leave no empty sections behind.
    EXPECT_EQ(shown(history, View::sections(history, {2, 4})),
              (QList<QStringList>{{QStringLiteral("新增 e")}, {QStringLiteral("更新 c")}}));
    EXPECT_TRUE(View::sections(history, {}).isEmpty());

    // Two windows are equal only when both ends agree; the next two checks vary the end and the
    // start in turn.
    EXPECT_TRUE((View::Window{Date{1}, Date{2}} == View::Window{Date{1}, Date{2}}));
    EXPECT_FALSE((View::Window{Date{1}, Date{2}} == View::Window{Date{1}, Date{3}}));
    EXPECT_FALSE((View::Window{Date{1}, Date{2}} == View::Window{Date{0}, Date{2}}));
}

// --- the sheet ---

bool showing(const QWidget* sheet, const QString& name) {
    // A child that does not exist counts as not showing, so a false result covers both a part that
    // was never built and one that is hidden. A visible child also needs a visible sheet, so the
    // sheet must be shown before this is asked.
    const QWidget* child = sheet->findChild<QWidget*>(name);
    return child && child->isVisible();
}

// Section titles are rows of the same model as the summaries, so they appear in this list too and
// shift the changes below them by one.
QStringList rowTexts(QListView* list) {
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        texts.append(list->model()->index(row, 0).data().toString());
    }
    return texts;
}

class ChangeSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
    }

    // "最近文件变化" in the browser's sidebar.
    View* openSheet() {
        // The sidebar belongs to the browser, so the overview has to give way before the button
        // can be looked up and clicked.
        window().change([](WindowState& state) { state.showsOverview = false; });
        settleEvents();
        auto* tool = window().findChild<QAbstractButton*>(FolderSidebar::kChangesName);
        if (!tool) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and null returned; callers assert on the pointer before using it.
            ADD_FAILURE() << "no 最近文件变化 in the sidebar";
            return nullptr;
        }
        // A click on a disabled button does nothing, so the click waits until the button can take
        // it.
        EXPECT_TRUE(QTest::qWaitFor([tool] { return tool->isEnabled(); }, 20000));
        QTest::mouseClick(tool, Qt::LeftButton);
        settleEvents();
        return presented<View>();
    }

    // A failed assertion in here leaves only this helper; the calling test carries on with its
    // next statement.
    void rescan() {
        // The clock moves on before the scan so that its time differs from the previous one. With
        // equal times the windows of two rescans would coincide and their changes would fall into
        // one section.
        m_clock->advance(60);
        model().startScan(*model().sourceID());
        ASSERT_TRUE(settle());
    }

    void type(View* sheet, const QString& text) {
        auto* edit = sheet->findChild<InventorySearchField*>(View::kSearchName)->findChild<QLineEdit*>();
        // Selecting everything first makes the typed text replace the earlier filter instead of
        // being added to it; for an empty text, one Backspace then clears the field.
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            // Typed as one key event carrying the text, as an input method commits it (Chinese included).
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
        }
    }

    QString countText(View* sheet) { return namedChild<KitLabel>(sheet, View::kCountName)->fullText(); }
};

TEST_F(ChangeSheetTest, Rescans_ListTheirChangesNewestWindowFirst) {
    const QString root = path(QStringLiteral("work"));
    test::writeFile(root + QStringLiteral("/keep.txt"), "keep");
    test::writeFile(root + QStringLiteral("/edit.txt"), "one");
    test::writeFile(root + QStringLiteral("/old.txt"), "move me");
    test::writeFile(root + QStringLiteral("/drop.txt"), "drop");
    ASSERT_TRUE(model().add(root));
    ASSERT_TRUE(settle());
    // The time is copied out after each scan, because the next scan replaces it in the model and
    // the expected section titles need all three.
    const Date first = *model().source()->scannedAt;

    test::writeFile(root + QStringLiteral("/new.txt"), "new");
    test::writeFile(root + QStringLiteral("/edit.txt"), "one, then more");
    rescan();
    const Date second = *model().source()->scannedAt;
    // The rename must be recognized as one move rather than a removal and an addition; that is why
    // the total below is 4 and not 5.
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/old.txt"), root + QStringLiteral("/moved.txt")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/drop.txt")));
    rescan();
    const Date third = *model().source()->scannedAt;

    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Two changes from each of the two rescans; the first scan only sets the baseline and records
    // none.
    EXPECT_EQ(countText(sheet), QStringLiteral("4 条变化"));
    auto* list = namedChild<QListView>(sheet, View::kListName);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // Two titles and four changes make six rows, with the window from second to third above the
    // one from first to second.
    EXPECT_EQ(rowTexts(list), (QStringList{View::sectionTitle({second, third}), QStringLiteral("移动 old.txt → moved.txt"),
                                           QStringLiteral("移除 drop.txt"), View::sectionTitle({first, second}),
                                           QStringLiteral("更新 edit.txt"), QStringLiteral("新增 new.txt")}));
    EXPECT_EQ(View::sectionTitle({first, second}),
              Formatting::dateTime(first) + QStringLiteral(" → ") + Formatting::dateTime(second));

    auto* pill = namedChild<InventoryStatusPill>(sheet, View::kBaselineName);
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->text(), QStringLiteral("基线于 ") + Formatting::dateTime(third));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("最近文件变化"));

    // A rescan while the sheet is up adds its window on top; the filter stays.
    type(sheet, QStringLiteral("TXT"));
    test::writeFile(root + QStringLiteral("/later.txt"), "later");
    rescan();
    settleEvents();
    // Each of the earlier summaries contains ".txt", so the filter "TXT" keeps all four and the
    // new file makes five.
    EXPECT_EQ(countText(sheet), QStringLiteral("5 条变化"));
    // The list fetched before the rescan is still used here: the open sheet refreshes its view
    // rather than replacing it.
    EXPECT_EQ(rowTexts(list).mid(0, 2), (QStringList{View::sectionTitle({third, *model().source()->scannedAt}),
                                                     QStringLiteral("新增 later.txt")}));

    // A row's summary is selectable text.
    const QModelIndex row = list->model()->index(1, 0);
    // Row 0 is the section title, so row 1 is the newest change. The click goes to the viewport
    // because visualRect is given in its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("新增 later.txt"));
}

TEST_F(ChangeSheetTest, Filter_WithoutMatchShowsZeroAndClearSearchBringsEverythingBack) {
    const QString root = path(QStringLiteral("work"));
    test::writeFile(root + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(model().add(root));
    ASSERT_TRUE(settle());
    test::writeFile(root + QStringLiteral("/B.txt"), "b");
    test::writeFile(root + QStringLiteral("/报告.pdf"), "c");
    rescan();

    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(countText(sheet), QStringLiteral("2 条变化"));
    type(sheet, QStringLiteral("nothing like it"));
    EXPECT_EQ(countText(sheet), QStringLiteral("0 条变化"));
    // The filter bar stays when nothing matches, so the filter can still be changed; only the list
    // gives way to the no-match state.
    EXPECT_TRUE(showing(sheet, View::kFilterBarName));
    EXPECT_TRUE(showing(sheet, View::kNoMatchName));
    EXPECT_FALSE(showing(sheet, View::kListName));

    QTest::mouseClick(namedChild<QAbstractButton>(sheet, View::kClearSearchName), Qt::LeftButton);
    // Clearing has to reset both the sheet's query and the text in the field, or the two would
    // disagree about what is filtered.
    EXPECT_EQ(sheet->query(), QString());
    EXPECT_EQ(sheet->findChild<InventorySearchField*>(View::kSearchName)->text(), QString());
    EXPECT_EQ(countText(sheet), QStringLiteral("2 条变化"));
    EXPECT_TRUE(showing(sheet, View::kListName));

    type(sheet, QStringLiteral("b.TXT"));
    EXPECT_EQ(countText(sheet), QStringLiteral("1 条变化"));
    type(sheet, QStringLiteral("报告"));
    // The first row is the section title, so it is skipped before comparing.
    EXPECT_EQ(rowTexts(namedChild<QListView>(sheet, View::kListName)).mid(1), QStringList{QStringLiteral("新增 报告.pdf")});
}

TEST_F(ChangeSheetTest, EmptyHistory_ShowsOnlyTheHeaderAndTheEmptyState) {
    const QString root = path(QStringLiteral("work"));
    test::writeFile(root + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(model().add(root));
    ASSERT_TRUE(settle());
    View* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->header()->closeButton()->text(), QStringLiteral("完成"));
    EXPECT_TRUE(showing(sheet, View::kEmptyName));
    EXPECT_FALSE(showing(sheet, View::kFilterBarName));
    EXPECT_FALSE(showing(sheet, View::kListName));

    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    // The window's flag has to fall together with the sheet, since that flag is what asks for the
    // sheet to be presented.
    EXPECT_FALSE(state().showsChanges);
    EXPECT_EQ(presented<View>(), nullptr);
}

TEST_F(ChangeSheetTest, SourceNeverScanned_HasNoBaselinePill) {
    InventorySource source;
    source.directory = path(QStringLiteral("somewhere"));
    // One change is supplied while the scan time stays unset, so the list has something to show
    // and only the baseline pill is missing.
    source.changes = QList<InventoryChange>{change(1, 2, QStringLiteral("新增 a"))};
    View sheet(source);
    sheet.show();
    EXPECT_FALSE(showing(&sheet, View::kBaselineName));
    EXPECT_TRUE(showing(&sheet, View::kListName));
}

TEST_F(ChangeSheetTest, WithoutASource_TheWindowShowsNoSheet) {
    // No folder has been added, so the request cannot be met; the window must also take the flag
    // back instead of leaving it set with no sheet.
    window().change([](WindowState& state) { state.showsChanges = true; });
    settleEvents();
    EXPECT_EQ(presented<View>(), nullptr);
    EXPECT_FALSE(state().showsChanges);
}

} // namespace
