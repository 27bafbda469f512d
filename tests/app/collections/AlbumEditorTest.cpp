// The collection editor over a real model: duplicate names, the rule controls, saving and a failed save.
#include "CollectionsTestSupport.h"

#include "app/collections/AlbumEditor.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace veldmark::test {
namespace {

// Opens the collection editor on albums made here, types into its fields and compares the editor's
// draft, its widgets and the model's list of albums. The rule controls change the draft in
// editor.album(). Return in the name field or a click on the action button saves it, and a
// successful save puts it into the model and runs the callback. When the save fails, the sheet
// stays open with the error.
class AlbumEditorTest : public CollectionsTest {
protected:
    static QLineEdit* name(AlbumEditor& editor) { return named<QLineEdit>(editor, AlbumEditor::kNameField); }
    // Clears the field first, so the typed text replaces the old name, with its leading and
    // trailing spaces kept for the editor to deal with.
    static void type(AlbumEditor& editor, const QString& text) {
        name(editor)->clear();
        typeInto(name(editor), text);
    }
};

// The typed name is trimmed and then compared with the stored names of the other albums, which are
// taken as they are. So " Report  " becomes "Report" and clashes, while "report" differs in case,
// and "带空格" differs from the stored name that ends in a space.
TEST_F(AlbumEditorTest, DuplicateNamesCompareTheTrimmedNameWithStoredNamesExactly) {
    const LibraryAlbum own = album(QStringLiteral("旅行"));
    // The last name is stored with a single é, and a case below types it as e with a combining
    // accent. The two are canonically equivalent, so they must count as one name.
    store({own, album(QStringLiteral("Report")), album(QStringLiteral("带空格 ")),
           album(QStringLiteral("Caf\u00e9"), {}, LibraryRule{})});
    // The editor gets the stored album itself, so its own entry in the list must not count as a
    // duplicate.
    AlbumEditor editor(model(), own, {});
    struct Case {
        const char* name;
        QString typed;
        bool duplicate;
        bool savable;
    } cases[] = {
        {"its own name is no duplicate", QStringLiteral("旅行"), false, true},
        {"nor with spaces around it", QStringLiteral("  旅行 "), false, true},
        {"another's name with spaces around it", QStringLiteral(" Report  "), true, false},
        {"letter case makes another name", QStringLiteral("report"), false, true},
        {"stored names are not trimmed", QStringLiteral("带空格"), false, true},
        {"a smart one counts alike, in either canonical form", QStringLiteral("Cafe\u0301"), true, false},
        {"blank cannot be saved", QStringLiteral("   "), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(editor, c.typed);
        EXPECT_EQ(editor.exists(), c.duplicate);
        // The editor is never shown here, so isVisible() would be false throughout; isVisibleTo()
        // tells whether the warning would appear along with the editor.
        EXPECT_EQ(named<QWidget>(editor, AlbumEditor::kDuplicateName)->isVisibleTo(&editor), c.duplicate);
        // Being savable is more than not being a duplicate: a blank name clashes with nothing and
        // still cannot be saved.
        EXPECT_EQ(editor.action()->isEnabled(), c.savable);
    }
}

TEST_F(AlbumEditorTest, AHandMadeCollectionShowsItsMembersAndNoRule) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    AlbumEditor editor(model(), album(QString(), {{docs, QStringLiteral("a.txt")}, {docs, QStringLiteral("b.txt")}}),
                       {});
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("跨目录合集"));
    EXPECT_TRUE(showsText(editor, QStringLiteral("2 个文件")));
    // Without a rule the scope box is not merely hidden but absent, so a lookup by name finds
    // nothing.
    EXPECT_EQ(named<QComboBox>(editor, AlbumEditor::kScopeName), nullptr);
    EXPECT_EQ(editor.minimumHeight(), AlbumEditor::kHandMadeHeight);
    EXPECT_FALSE(editor.action()->isEnabled()) << "no name yet";
}

TEST_F(AlbumEditorTest, ApplyKeepsTheScopeAndClearingEmptiesThePhrase) {
    const QUuid docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt")});
    AlbumEditor editor(model(), album(QStringLiteral("智能"), {}, LibraryRule{}), {});
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("智能合集"));
    EXPECT_EQ(editor.minimumHeight(), AlbumEditor::kSmartHeight);
    auto* scope = named<QComboBox>(editor, AlbumEditor::kScopeName);
    ASSERT_EQ(scope->count(), 2);
    EXPECT_EQ(scope->itemText(0), QStringLiteral("所有已加载目录"));
    auto* apply = named<QPushButton>(editor, AlbumEditor::kApplyName);
    EXPECT_FALSE(apply->isEnabled()) << "no phrase";
    EXPECT_FALSE(named<QWidget>(editor, AlbumEditor::kLabelsName)->isVisible()) << "the empty rule has no labels";

    // Entry 0 stands for all loaded folders, so with one folder scanned entry 1 is docs.
    scope->setCurrentIndex(1);
    // This older keyword is there to be overwritten: after applying, the field must show the query
    // parsed from the phrase.
    typeInto(named<QLineEdit>(editor, AlbumEditor::kQueryName), QStringLiteral("旧关键词"));
    typeInto(named<QLineEdit>(editor, AlbumEditor::kPhraseName), QStringLiteral("本月表格"));
    QTest::mouseClick(apply, Qt::LeftButton);
    // The expected rule comes from the same parser, so the check does not depend on how the phrase
    // is read. Only the scope is set by hand, because applying must keep it.
    LibraryRule expected = LibraryRule::parse(QStringLiteral("本月表格"));
    expected.source = docs;
    EXPECT_EQ(editor.album().rule, expected) << "the phrase replaces every condition but the scope";
    EXPECT_EQ(named<QLineEdit>(editor, AlbumEditor::kQueryName)->text(), expected.query);
    EXPECT_EQ(named<QComboBox>(editor, AlbumEditor::kKindName)->currentText(),
              InventoryFileFilters::rawValue(expected.filters.kind));
    EXPECT_EQ(editor.phrase(), QStringLiteral("本月表格"));
    ASSERT_TRUE(named<QWidget>(editor, AlbumEditor::kLabelsName)->isVisible());
    EXPECT_TRUE(showsText(editor, expected.labels().join(QStringLiteral(" · "))));

    QTest::mouseClick(named<QPushButton>(editor, AlbumEditor::kClearName), Qt::LeftButton);
    // Clearing leads to a default rule with the docs scope, not to an album without a rule.
    LibraryRule cleared;
    cleared.source = docs;
    EXPECT_EQ(editor.album().rule, cleared);
    EXPECT_TRUE(editor.phrase().isEmpty());
    EXPECT_TRUE(named<QLineEdit>(editor, AlbumEditor::kPhraseName)->text().isEmpty());
    EXPECT_FALSE(named<QWidget>(editor, AlbumEditor::kLabelsName)->isVisible());
    EXPECT_TRUE(editor.album().rule.has_value()) << "still a smart collection";
}

// An album is matched by its ID. The first editor holds a stored one, which is replaced at index
// 0; the second holds a new ID, which is appended at index 2. The shared counter goes from 1 to 2.
TEST_F(AlbumEditorTest, SavingAppendsANewCollectionAndKeepsThePlaceOfAnExistingOne) {
    const LibraryAlbum first = album(QStringLiteral("一"));
    const LibraryAlbum second = album(QStringLiteral("二"));
    store({first, second});
    int saved = 0;

    AlbumEditor renaming(model(), first, [&saved] { ++saved; });
    renaming.show();
    // The spaces around the name are dropped on saving, so the model holds "一号".
    type(renaming, QStringLiteral("  一号 "));
    QTest::keyClick(name(renaming), Qt::Key_Return);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(renaming.result(), QDialog::Accepted);
    ASSERT_EQ(model().albums().size(), 2);
    EXPECT_EQ(model().albums().at(0).id, first.id);
    EXPECT_EQ(model().albums().at(0).name, QStringLiteral("一号"));

    const LibraryAlbum fresh = album(QString(), {}, LibraryRule::parse(QStringLiteral("大文件")));
    AlbumEditor creating(model(), fresh, [&saved] { ++saved; });
    type(creating, QStringLiteral("大"));
    creating.action()->click();
    ASSERT_EQ(model().albums().size(), 3);
    EXPECT_EQ(model().albums().at(2).id, fresh.id);
    EXPECT_EQ(model().albums().at(2).rule, fresh.rule);
    EXPECT_EQ(saved, 2);

    // Reads the database through a second store, so the count comes from the file and not from the
    // model's memory.
    InventoryStore reader(*model().databaseURL(), true);
    EXPECT_EQ(reader.albums().size(), 3) << "the store holds what the model shows";
}

TEST_F(AlbumEditorTest, AFailedSaveKeepsTheSheetWithTheTrimmedName) {
    // Nothing here opens this second model, and saving through it fails with WriteUnknown.
    InventoryModel closed(m_locator);
    int saved = 0;
    AlbumEditor editor(closed, album(QString()), [&saved] { ++saved; });
    editor.open();
    type(editor, QStringLiteral("  新合集  "));
    editor.action()->click();
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(editor.isVisible());
    // The trimmed name is written back to the field even though the save failed, so another try
    // starts from it.
    EXPECT_EQ(name(editor)->text(), QStringLiteral("新合集"));
    EXPECT_EQ(editor.error(), FileError(FileError::WriteUnknown, QString()).message());
    EXPECT_TRUE(named<InventoryStatusBanner>(editor, AlbumEditor::kErrorName)->isVisible());
    EXPECT_TRUE(closed.albums().isEmpty());
}

} // namespace
} // namespace veldmark::test
