// Badges, glyphs, pills, chips, the search field and the path row, built offscreen and driven with QTest.
#include "KitTestSupport.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventoryStatusPill.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

namespace veldmark::test {
namespace {

using KitInputs = KitWidgetTest;

// The expected numbers are written out by hand, so a change to a ratio or a floor in either tile
// fails here. The later part checks how a file's extension picks the glyph.
TEST_F(KitInputs, BadgeAndGlyphTilesScaleWithTheirSize) {
    struct Case {
        const char* name;
        qreal size;
        qreal radius;
        qreal symbol;
    };
    // The radii fit a quarter of the size with 6 as the least, and the symbols fit 0.44 of the
    // size. Size 20 would give a radius of 5 and so expects 6, while 46 gives 11.5 and a symbol of
    // 20.24.
    const Case badges[] = {{"floor", 20, 6, 8.8}, {"32", 32, 8, 14.08}, {"46", 46, 11.5, 20.24}};
    for (const Case& c : badges) {
        SCOPED_TRACE(c.name);
        InventoryIconBadge badge(QStringLiteral("folder"), InventoryAppearance::accent, c.size);
        EXPECT_DOUBLE_EQ(badge.cornerRadius(), c.radius);
        EXPECT_NEAR(badge.symbolSize(), c.symbol, 1e-9);
        EXPECT_EQ(badge.sizeHint(), QSize(qCeil(c.size), qCeil(c.size)));
    }

    // The first two names differ only in capitals, so the store must sit on a file system that
    // tells them apart. A name missing from the hash would give a default entry rather than an
    // error.
    const QHash<QString, FileEntry> files =
        scanned({QStringLiteral("Report.PDF"), QStringLiteral("report.pdf"), QStringLiteral("notes")});
    // A glyph's radius fits 0.24 of its size instead, with the same least value: 24 would give
    // 5.76 and expects 6, while 36 gives 8.64.
    const Case glyphs[] = {{"raised to the floor", 24, 6, 10.56}, {"36", 36, 8.64, 15.84}};
    for (const Case& c : glyphs) {
        SCOPED_TRACE(c.name);
        InventoryFileGlyph glyph(files.value(QStringLiteral("Report.PDF")), c.size);
        EXPECT_NEAR(glyph.cornerRadius(), c.radius, 1e-9);
        EXPECT_NEAR(glyph.symbolSize(), c.symbol, 1e-9);
    }
    // Extensions that differ only in capitals give one glyph.
    InventoryFileGlyph upper(files.value(QStringLiteral("Report.PDF")), 24);
    InventoryFileGlyph lower(files.value(QStringLiteral("report.pdf")), 24);
    EXPECT_EQ(upper.symbol(), QStringLiteral("doc.richtext"));
    EXPECT_EQ(upper.symbol(), lower.symbol());
    EXPECT_EQ(upper.tint(), lower.tint());
    // A name without an extension falls back to the general document symbol.
    InventoryFileGlyph plain(files.value(QStringLiteral("notes")), 24);
    EXPECT_EQ(plain.symbol(), QStringLiteral("doc"));

    // The tile takes no clicks: it only decorates.
    EXPECT_TRUE(upper.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Grabbing renders the widget although it was never shown, so this also runs its painting
    // code.
    EXPECT_FALSE(upper.grab().isNull());
}

// Widths are compared with each other because the width of text depends on the font in use. Both
// pills carry the same text and colour, so the symbol is the only difference between them.
TEST_F(KitInputs, APillWithoutASymbolIsOnlyAsWideAsItsText) {
    InventoryStatusPill plain(QStringLiteral("已暂停"), std::nullopt, InventoryAppearance::warning);
    InventoryStatusPill marked(QStringLiteral("已暂停"), QStringLiteral("pause.fill"), InventoryAppearance::warning);
    EXPECT_LT(plain.sizeHint().width(), marked.sizeHint().width());
    InventoryKeycap key(QStringLiteral("Ctrl+K"));
    EXPECT_GT(key.sizeHint().width(), 12);
}

TEST_F(KitInputs, AChipRunsItsActionAndLeavesSelectedToItsCaller) {
    int runs = 0;
    // The 0 is a count that is present, unlike the std::nullopt given to the second chip below,
    // and the chip starts out selected.
    InventoryFilterChip chip(QStringLiteral("文档"), QStringLiteral("doc.text"), 0, true, InventoryAppearance::info,
                             [&runs] { ++runs; });
    present(chip);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // A chip that toggled itself would be unselected by now. The second click starts from
    // unselected, which also catches a chip that selects itself on every click.
    EXPECT_TRUE(chip.isSelected());
    chip.setSelected(false);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(chip.isSelected());

    // A count of zero still shows its bubble; no count, no bubble.
    InventoryFilterChip bare(QStringLiteral("文档"), QStringLiteral("doc.text"), std::nullopt, false,
                             InventoryAppearance::info, {});
    EXPECT_EQ(chip.count(), 0);
    // Both chips have the same title and symbol and are unselected by now, so the extra width can
    // only come from the count.
    EXPECT_GT(chip.sizeHint().width(), bare.sizeHint().width());
    QTest::mouseClick(&bare, Qt::LeftButton); // no action: nothing happens, nothing breaks
}

// Walks one field through its states in order: idle, focused, with text, unfocused with text, then
// cleared. Each step starts from the state the last one left, so the steps can't be reordered
// freely.
TEST_F(KitInputs, SearchFieldEndsInTheClearButtonTheHintOrNothing) {
    QWidget window;
    // A plain line edit gives the focus somewhere else to be, since the idle state of the search
    // fields can only be seen while neither has it.
    auto* other = new QLineEdit(&window);
    auto* field = new InventorySearchField(QStringLiteral("搜索文件"), QString(), QStringLiteral("Ctrl+K"), {}, &window);
    auto* bare = new InventorySearchField(QStringLiteral("搜索"), QString(), std::nullopt, {}, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(field);
    layout->addWidget(bare);
    present(window);
    other->setFocus();
    // Lets pending focus and visibility changes take effect before the state is read; the later
    // calls after setFocus do the same.
    QApplication::processEvents();

    using Trailing = InventorySearchField::Trailing;
    auto* clear = field->findChild<QToolButton*>(InventorySearchField::kClearName);
    auto* hint = field->findChild<QWidget*>(InventorySearchField::kHintName);
    // Both pointers are dereferenced from here on, so a missing child has to end the test.
    ASSERT_TRUE(clear && hint);
    // Empty, not focused, with a hint: the key cap.
    EXPECT_EQ(field->trailing(), Trailing::shortcutHint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(clear->isVisible());
    // Empty, not focused, no hint: nothing.
    EXPECT_EQ(bare->trailing(), Trailing::nothing);

    QSignalSpy edits(field, &InventorySearchField::textEdited);
    auto* edit = field->findChild<QLineEdit*>(InventorySearchField::kTextName);
    edit->setFocus();
    QApplication::processEvents();
    // Empty and focused: nothing.
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->trailing(), Trailing::nothing);
    EXPECT_FALSE(hint->isVisible());
    // With text: the clear button, and never the hint, focused or not.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    // One signal for each key typed, not one for the finished text.
    EXPECT_EQ(edits.count(), 2);
    EXPECT_EQ(field->trailing(), Trailing::clearButton);
    EXPECT_TRUE(clear->isVisible());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->trailing(), Trailing::clearButton);
    EXPECT_FALSE(hint->isVisible());

    // Clearing leaves an empty field with the cursor in it.
    QTest::mouseClick(clear, Qt::LeftButton);
    // The focus was in the other line edit before this click, so the field must take it back
    // itself. Clearing is also reported through textEdited, with an empty string as its argument.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(edits.last().at(0).toString(), QString());
    EXPECT_TRUE(field->isFocused());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(field->trailing(), Trailing::nothing);
}

TEST_F(KitInputs, ReturnRunsOnSubmitOnlyWhenThereIsOneAndClearingNeverDoes) {
    int submits = 0;
    // Both fields start with text, so the clear button is there to be clicked and an unwanted
    // change would show.
    InventorySearchField field(QStringLiteral("搜索"), QStringLiteral("旧"), std::nullopt, [&submits] { ++submits; });
    InventorySearchField silent(QStringLiteral("搜索"), QStringLiteral("旧"));
    QWidget window;
    field.setParent(&window);
    silent.setParent(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&field);
    layout->addWidget(&silent);
    present(window);

    auto* edit = field.findChild<QLineEdit*>(InventorySearchField::kTextName);
    QTest::mouseClick(field.findChild<QToolButton*>(InventorySearchField::kClearName), Qt::LeftButton);
    // The click has emptied the text but must not count as a submit. Return then submits even
    // though the field is empty, which takes the count from 0 to 1.
    EXPECT_EQ(submits, 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(submits, 1);

    auto* silentEdit = silent.findChild<QLineEdit*>(InventorySearchField::kTextName);
    silentEdit->setFocus();
    // With no callback given, Return must do nothing, and the text stays as it was.
    QTest::keyClick(silentEdit, Qt::Key_Return);
    EXPECT_EQ(silent.text(), QStringLiteral("旧"));
    // The window is declared after the fields and so is destroyed first, and a QWidget deletes its
    // children. Without this detaching it would delete two objects that live on the stack.
    field.setParent(nullptr);
    silent.setParent(nullptr);
}

TEST_F(KitInputs, ThePathRowShowsTheTildeCopiesTheFullPathAndRevealsTheFile) {
    const QHash<QString, FileEntry> files = scanned({QStringLiteral("报告 2024.pdf")});
    const QString full = files.value(QStringLiteral("报告 2024.pdf")).url;
    // The tilde can only stand for the home folder, so the file has to lie below it; otherwise the
    // shown path checked further down would mean nothing.
    ASSERT_TRUE(full.startsWith(QDir::homePath() + QLatin1Char('/'))) << full.toStdString();
    // Puts a different text on the clipboard first, so that finding the path there later proves
    // the copy button wrote it.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Declared before the row, which is given its address, so that it outlives the row.
    RecordingWorkspace workspace;
    InventoryPathRow row(QStringLiteral("位置"), full, QString(), &workspace);
    present(row);

    EXPECT_EQ(row.shownPath(), QStringLiteral("~/files/报告 2024.pdf"));
    // The shortened path is for display only: the tooltip, the clipboard and the workspace are all
    // expected to get the full one.
    EXPECT_EQ(row.findChild<QWidget*>(InventoryPathRow::kPathName)->toolTip(), full);
    EXPECT_FALSE(row.showsDetail()); // an empty detail shows no pill

    auto* copy = row.findChild<QToolButton*>(InventoryPathRow::kCopyName);
    auto* reveal = row.findChild<QToolButton*>(InventoryPathRow::kRevealName);
    ASSERT_TRUE(copy && reveal);
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("复制路径"));
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("在文件管理器中显示"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), full);
    QTest::mouseClick(reveal, Qt::LeftButton);
    // The outer list holds one item per call and the inner one the paths of that call, so this
    // expects exactly one call with one path.
    EXPECT_EQ(workspace.revealed, QList<QStringList>({QStringList({full})}));

    // The pill isn't fixed at construction: a detail set later brings it up.
    row.setDetail(QStringLiteral("已暂停"));
    EXPECT_TRUE(row.showsDetail());
}

} // namespace
} // namespace veldmark::test
