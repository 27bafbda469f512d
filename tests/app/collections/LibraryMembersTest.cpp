// The member page over a real model: what the actions work on, quick look, removing references, the save
// menu and turning suggestions into new collections.
#include "CollectionsTestSupport.h"

#include "app/kit/InventoryEmptyState.h"
#include "app/kit/KitButton.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QListView>

namespace veldmark::test {
namespace {

// Drives a real member page by mouse, keyboard and accessibility calls and checks the outcome both
// in the page and in the model behind it. SetUp scans three files and copies their records;
// groupOf and files turn paths and records into the page's input, and page builds and shows the
// widget with callbacks that append to the fixture's lists. The tests act on the page and then
// read those lists, the model's albums and its tray. Those callbacks capture the fixture, so a
// page must not outlive it. A record has to be altered before page or files is called, because the
// snapshot is built there. After a click on a row button the tests deliver posted calls before
// they check anything.
class LibraryMembersTest : public CollectionsTest {
protected:
    void SetUp() override {
        CollectionsTest::SetUp();
        m_docs = scanned(QStringLiteral("docs"), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
        // A separate list of the records, so a test can change one through recordOf while the
        // model's inventory stays as scanned.
        m_entries = model().inventory()->entries().toList();
    }

    // The records as the catalogue hands them over.
    LibraryFiles files() const {
        // The source gets the same id that ref() writes into every reference, which is how a
        // reference and its record can be matched. The snapshot is built from m_entries on each
        // call, so a later change to m_entries shows only after files() is called again.
        InventorySource source;
        source.id = m_docs;
        source.snapshot = FileInventory(m_entries);
        return LibraryFiles({source});
    }

    // Returns a reference into m_entries, so an assignment through it changes what the next
    // files() call hands over. It stays usable as long as the list is not resized or replaced.
    FileEntry& recordOf(const QString& relativePath) {
        for (FileEntry& entry : m_entries) {
            if (entry.relativePath == relativePath)
                return entry;
        }
        // There is no record to return a reference to, so a mistyped path ends the test here with
        // an exception.
        throw std::logic_error("no such record");
    }

    // The path is relative to the scanned folder: a.txt, not docs/a.txt. The full path is needed
    // only where the file itself is touched or previewed.
    LibraryReference ref(const QString& path) const { return {m_docs, path}; }

    // The references keep the order of `paths`, and the row numbers in the tests rely on it: for
    // a.txt, b.txt, gone.txt, c.txt, row 3 is c.txt. A path without a record is accepted, which is
    // how a member that is not loaded is made. Album, folder, target and suggestion keep their
    // defaults, so a test sets them before it calls page().
    LibraryGroup groupOf(const QString& id, const QStringList& paths) const {
        LibraryGroup group;
        group.id = id;
        group.title = QStringLiteral("组");
        for (const QString& path : paths)
            group.refs.append(ref(path));
        return group;
    }

    // The page for `group`, shown, with recording callbacks.
    std::unique_ptr<LibraryMembers> page(const LibraryGroup& group, bool withPreview = true) {
        // Left empty when the page is to have no quick look.
        LibraryMembers::Preview preview;
        if (withPreview) {
            // Records the path and keeps `closed`, so a preview counts as open until the test
            // calls m_closePreview. A further preview replaces the kept function.
            preview = [this](const QString& path, std::function<void()> closed) {
                m_previewed.append(path);
                m_closePreview = std::move(closed);
            };
        }
        auto made = std::make_unique<LibraryMembers>(
            model(), group, files(), [this](const QUuid&, const FileEntry& entry) { m_located.append({m_docs, entry.relativePath}); },
            [this] { ++m_backs; }, [this](const LibraryAlbum& album) { m_edited.append(album); }, preview);
        made->resize(700, 400);
        made->show();
        // Lets the layout run before the page is returned; the tests compute row rectangles and
        // click into them straight away.
        QCoreApplication::processEvents();
        return made;
    }

    // Gathers the rows into one selection and applies it with ClearAndSelect, so they replace the
    // earlier selection in a single change instead of adding to it. The current row is not moved
    // by this.
    static void select(LibraryMembers& members, const QList<int>& rows) {
        QItemSelection selection;
        for (int row : rows) {
            const QModelIndex index = members.list()->model()->index(row, 0);
            selection.select(index, index);
        }
        members.list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    // The titles of the shelf and save buttons carry the number of references the action would
    // take, so reading them checks the page's count without running the action.
    static QString title(LibraryMembers& members, const QString& name) {
        return named<KitButton>(members, name)->title();
    }

    QUuid m_docs;
    QList<FileEntry> m_entries;
    QStringList m_previewed;
    // Empty until a preview has been recorded; calling it before that throws
    // std::bad_function_call.
    std::function<void()> m_closePreview;
    int m_backs = 0;
    // What the page handed to the editor. The callback only records it, so an album in this list
    // is not in the model.
    QList<LibraryAlbum> m_edited;
};

TEST_F(LibraryMembersTest, ActionsWorkOnTheSelectionOrOnEveryMember) {
    auto members = page(groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    EXPECT_EQ(title(*members, LibraryMembers::kShelfName), QStringLiteral("收纳 3 项"));
    EXPECT_EQ(title(*members, LibraryMembers::kSaveName), QStringLiteral("保存 3 项"));
    // Rows 0 and 2 are a.txt and c.txt: the count drops from 3 to 2, and b.txt must stay out of
    // the tray.
    select(*members, {0, 2});
    EXPECT_EQ(title(*members, LibraryMembers::kShelfName), QStringLiteral("收纳 2 项"));
    QTest::mouseClick(named<KitButton>(*members, LibraryMembers::kShelfName), Qt::LeftButton);
    EXPECT_EQ(model().tray(), (QSet<LibraryReference>{ref(QStringLiteral("a.txt")), ref(QStringLiteral("c.txt"))}));
    EXPECT_FALSE(model().libraryMessage().has_value()) << "putting on the shelf says nothing";

    // Rows that left the group no longer count; with none left the actions take every member again.
    members->setGroup(groupOf(QStringLiteral("loose"), {QStringLiteral("b.txt")}), files());
    // a.txt and c.txt were selected and the new group holds only b.txt, so nothing selected is
    // left and chosen() falls back to the whole group.
    EXPECT_TRUE(members->selected().isEmpty());
    EXPECT_EQ(members->chosen(), QSet<LibraryReference>{ref(QStringLiteral("b.txt"))});
    EXPECT_EQ(title(*members, LibraryMembers::kShelfName), QStringLiteral("收纳 1 项"));
    // Nothing is selected anew here. The page has to remember a pick whose row went away: a.txt
    // returns with its selection, b.txt was never picked, and c.txt is still absent.
    members->setGroup(groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}), files());
    EXPECT_EQ(members->selected(), QSet<LibraryReference>{ref(QStringLiteral("a.txt"))}) << "a returning row is picked again";

    // An empty group: the empty state, and nothing to act on.
    auto empty = page(groupOf(QStringLiteral("loose"), {}));
    EXPECT_TRUE(named<InventoryEmptyState>(*empty, LibraryMembers::kEmptyName)->isVisible());
    EXPECT_FALSE(named<KitButton>(*empty, LibraryMembers::kShelfName)->isEnabled());
    EXPECT_FALSE(named<KitButton>(*empty, LibraryMembers::kSaveName)->isEnabled());
}

// The four rows stand for four situations: a.txt can be previewed, b.txt has no known
// availability, gone.txt has no record, and c.txt loses its file later on. A wrong number of rows
// or a missing record is passed over silently, while an unavailable original sets the error.
TEST_F(LibraryMembersTest, SpacePreviewsOnlyOneSelectedLoadedLocalFile) {
    LibraryGroup group = groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                                          QStringLiteral("gone.txt"), QStringLiteral("c.txt")});
    // Has to come before page(), which builds the snapshot from these records.
    recordOf(QStringLiteral("b.txt")).observedAvailability.reset(); // not observed yet
    auto members = page(group);
    members->list()->setFocus();

    // a.txt and c.txt could each be previewed at this point, so only the number of selected rows
    // can hold the preview back.
    select(*members, {0, 3});
    QTest::keyClick(members->list(), Qt::Key_Space);
    EXPECT_TRUE(m_previewed.isEmpty()) << "two selected";
    select(*members, {2});
    QTest::keyClick(members->list(), Qt::Key_Space);
    EXPECT_TRUE(m_previewed.isEmpty()) << "not loaded";
    EXPECT_FALSE(members->error().has_value());

    select(*members, {0});
    QTest::keyClick(members->list(), Qt::Key_Space);
    // The reference holds a.txt, but the callback receives the full path of the file.
    EXPECT_EQ(m_previewed, QStringList{path(QStringLiteral("docs/a.txt"))});
    EXPECT_EQ(members->previewing(), path(QStringLiteral("docs/a.txt")));
    // The page learns of the end only through this call; until then previewing() keeps the path.
    m_closePreview();
    EXPECT_FALSE(members->previewing().has_value());

    // b.txt does exist on disk. The unset availability in its record is enough to refuse it, and
    // the list of previews stays at one.
    select(*members, {1});
    QTest::keyClick(members->list(), Qt::Key_Space);
    EXPECT_EQ(members->error(), QStringLiteral("本地原件不可用")) << "availability not known";
    EXPECT_EQ(m_previewed.size(), 1);

    // Recorded as local, but the file is gone since: refused as well.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("docs/c.txt"))));
    // Row 3 is c.txt. The page got its record before the file was removed, so the record still
    // describes a local file and the refusal has to come from the disk.
    const QRect row = members->list()->visualRect(members->list()->model()->index(3, 0));
    QTest::mouseClick(members->list()->viewport(), Qt::LeftButton, {},
                      LibraryMembers::buttonRect(LibraryMembers::RowButton::preview, row, false).center());
    // The button's action arrives as a queued call on the list. Delivering it here makes its
    // effect visible to the next check.
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(m_previewed.size(), 1);
    EXPECT_EQ(members->error(), QStringLiteral("本地原件不可用"));
}

TEST_F(LibraryMembersTest, TheEyeButtonPreviewsAndLocateHandsTheRecordOn) {
    auto members = page(groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt")}));
    const QRect row = members->list()->visualRect(members->list()->model()->index(0, 0));
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // around it.
    QTest::mouseClick(members->list()->viewport(), Qt::LeftButton, {},
                      LibraryMembers::buttonRect(LibraryMembers::RowButton::preview, row, false).center());
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(m_previewed, QStringList{path(QStringLiteral("docs/a.txt"))});
    EXPECT_TRUE(members->selected().isEmpty()) << "a button does not select its row";
    QTest::mouseClick(members->list()->viewport(), Qt::LeftButton, {},
                      LibraryMembers::buttonRect(LibraryMembers::RowButton::locate, row, false).center());
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(m_located, (QList<std::pair<QUuid, QString>>{{m_docs, QStringLiteral("a.txt")}}));

    // The keyboard reaches them (the focus follows the current row; Right, then Return), and a screen reader sees
    // each row as a list item holding its named buttons.
    QApplication::setActiveWindow(members.get());
    // Needs the active window set just before: Qt gives a widget the focus only inside the active
    // window, and hasFocus() would otherwise stay false.
    members->list()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(members->list()->hasFocus());
    // One step to the right goes from quick look to locate, so Return raises the number of located
    // files from 1 to 2.
    QTest::keyClick(members->list(), Qt::Key_Right);
    QTest::keyClick(members->list(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(m_located.size(), 2);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(members->list())->child(0);
    ASSERT_NE(item, nullptr);
    // The order matters for the next checks: child 0 is quick look and child 1 is locate.
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(0)->text(QAccessible::Name), QStringLiteral("快速查看"));
    EXPECT_EQ(item->child(1)->text(QAccessible::Name), QStringLiteral("定位"));
    // The accessible press takes the queued path as well, so the posted call is delivered before
    // the previews are counted, now 2.
    item->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(m_previewed.size(), 2);

    // Without a quick look the button does nothing.
    auto bare = page(groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt")}), false);
    // `row` comes from the first page. It fits here too, because both pages have the same size and
    // hold a single row.
    QTest::mouseClick(bare->list()->viewport(), Qt::LeftButton, {},
                      LibraryMembers::buttonRect(LibraryMembers::RowButton::preview, row, false).center());
    QCoreApplication::sendPostedEvents(bare->list(), QEvent::MetaCall);
    EXPECT_EQ(m_previewed.size(), 2);
}

TEST_F(LibraryMembersTest, ReferencesLeaveAHandMadeCollectionOrTheShelfAndTheFilesStay) {
    const LibraryAlbum handMade = album(QStringLiteral("手动"), {ref(QStringLiteral("a.txt")), ref(QStringLiteral("b.txt"))});
    store({handMade});
    LibraryGroup group = groupOf(Json::uuidText(handMade.id), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    // An album without a rule is what makes the page removable; the groups at the end have an
    // album with a rule or a folder instead.
    group.album = handMade;
    auto members = page(group);
    ASSERT_TRUE(members->removable());
    // a.txt is selected first so that the test can also see the removal take it out of the
    // selection.
    select(*members, {0});
    const QRect row = members->list()->visualRect(members->list()->model()->index(0, 0));
    QTest::mouseClick(members->list()->viewport(), Qt::LeftButton, {},
                      LibraryMembers::buttonRect(LibraryMembers::RowButton::remove, row, true).center());
    QCoreApplication::sendPostedEvents(members->list(), QEvent::MetaCall);
    EXPECT_EQ(model().albums().first().members, QSet<LibraryReference>{ref(QStringLiteral("b.txt"))});
    // A second store on the same database shows that the removal was written and not just held by
    // the model.
    InventoryStore reader(*model().databaseURL(), true);
    EXPECT_EQ(reader.albums().first().members, QSet<LibraryReference>{ref(QStringLiteral("b.txt"))});
    EXPECT_TRUE(members->selected().isEmpty());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("docs/a.txt"))));

    model().setTray({ref(QStringLiteral("a.txt")), ref(QStringLiteral("c.txt"))});
    LibraryGroup shelf = groupOf(QStringLiteral("tray"), {QStringLiteral("a.txt"), QStringLiteral("c.txt")});
    auto tray = page(shelf);
    EXPECT_FALSE(named<QWidget>(*tray, LibraryMembers::kBackName)->isVisible());
    EXPECT_FALSE(named<QWidget>(*tray, LibraryMembers::kShelfName)->isVisible());
    // Called directly instead of through the row button, so there is no queued call to deliver
    // before the tray is read.
    tray->remove(ref(QStringLiteral("a.txt")));
    EXPECT_EQ(model().tray(), QSet<LibraryReference>{ref(QStringLiteral("c.txt"))});
    QTest::mouseClick(named<KitButton>(*tray, LibraryMembers::kClearShelfName), Qt::LeftButton);
    EXPECT_TRUE(model().tray().isEmpty());

    // Smart collections, folder collections and suggestions keep their references.
    LibraryGroup smart = groupOf(QStringLiteral("smart"), {QStringLiteral("a.txt")});
    // A default rule is enough: having a rule makes the album smart, whatever the rule says.
    smart.album = album(QStringLiteral("智能"), {}, LibraryRule{});
    EXPECT_FALSE(page(smart)->removable());
    LibraryGroup folder = groupOf(QStringLiteral("folder"), {QStringLiteral("a.txt")});
    folder.folder = m_docs;
    EXPECT_FALSE(page(folder)->removable());
}

TEST_F(LibraryMembersTest, TheSaveMenuOffersNewAndHandMadeCollections) {
    // c.txt is not in the group shown below, so adding a.txt and b.txt gives 3 members and a
    // message of 2 new ones.
    const LibraryAlbum handMade = album(QStringLiteral("手动"), {ref(QStringLiteral("c.txt"))});
    // The smart album is stored only to be missing from the menu, since references cannot be added
    // to it by hand.
    store({handMade, album(QStringLiteral("智能"), {}, LibraryRule{})});
    LibraryGroup prefix = groupOf(QStringLiteral("prefix:报告"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    prefix.title = QStringLiteral("报告");
    auto members = page(prefix);
    QTest::mouseClick(named<KitButton>(*members, LibraryMembers::kSaveName), Qt::LeftButton);
    QStringList items;
    for (QAction* action : members->saveMenu()->actions())
        items.append(action->text());
    members->saveMenu()->close();
    EXPECT_EQ(items, (QStringList{QStringLiteral("新建跨目录合集…"), QStringLiteral("加入「手动」")}));

    // An action can be triggered while its menu is closed, so the menu need not be opened again.
    entry(*members->saveMenu(), QStringLiteral("加入「手动」"))->trigger();
    EXPECT_EQ(model().albums().first().members.size(), 3);
    EXPECT_EQ(model().libraryMessage(), QStringLiteral("已加入「手动」· 新增 2 项"));
    EXPECT_EQ(m_backs, 0) << "the page stays";

    entry(*members->saveMenu(), QStringLiteral("新建跨目录合集…"))->trigger();
    ASSERT_EQ(m_edited.size(), 1);
    EXPECT_EQ(m_edited.first().name, QStringLiteral("报告")) << "a name-beginning suggestion names it";
    // No row is selected, so the new collection is offered both a.txt and b.txt.
    EXPECT_EQ(m_edited.first().members, members->chosen());
    EXPECT_FALSE(m_edited.first().rule.has_value());
    EXPECT_EQ(model().albums().size(), 2) << "nothing stored before the editor saves";

    auto other = page(groupOf(QStringLiteral("loose"), {QStringLiteral("a.txt")}));
    QTest::mouseClick(named<KitButton>(*other, LibraryMembers::kSaveName), Qt::LeftButton);
    entry(*other->saveMenu(), QStringLiteral("新建跨目录合集…"))->trigger();
    other->saveMenu()->close();
    // This group has a title too, yet the name stays empty: a title alone does not name the
    // collection.
    EXPECT_TRUE(m_edited.last().name.isEmpty());
}

TEST_F(LibraryMembersTest, SuggestionsBecomeCollections) {
    const LibraryAlbum target = album(QStringLiteral("报告"));
    store({target});
    // The target's id stands both in the group's id and in `target`. The album starts empty, so
    // afterwards a.txt is its only member.
    LibraryGroup add = groupOf(QStringLiteral("add:") + Json::uuidText(target.id), {QStringLiteral("a.txt")});
    add.target = target.id;
    auto adding = page(add);
    QTest::mouseClick(named<KitButton>(*adding, LibraryMembers::kAttachTargetName), Qt::LeftButton);
    EXPECT_EQ(model().albums().first().members, QSet<LibraryReference>{ref(QStringLiteral("a.txt"))});
    // Attaching goes back once. The callback merely counts, so the page still exists and is used
    // again below.
    EXPECT_EQ(m_backs, 1);

    // A target that is gone: the page stays with the message.
    store({});
    // The page still holds the id of an album that the model no longer has. The failure shows as
    // an error, and without success it does not go back, so the count remains 1.
    QTest::mouseClick(named<KitButton>(*adding, LibraryMembers::kAttachTargetName), Qt::LeftButton);
    EXPECT_EQ(adding->error(), FileError(FileError::NoSuchFile, QString()).message());
    EXPECT_EQ(m_backs, 1);

    LibraryGroup rule = groupOf(QStringLiteral("rule:大文件"), {QStringLiteral("a.txt")});
    rule.title = QStringLiteral("大文件");
    rule.suggestion = LibraryRule::parse(QStringLiteral("大文件"));
    auto saving = page(rule);
    QTest::mouseClick(named<KitButton>(*saving, LibraryMembers::kSaveSmartName), Qt::LeftButton);
    ASSERT_EQ(m_edited.size(), 1);
    EXPECT_EQ(m_edited.first().name, QStringLiteral("大文件"));
    EXPECT_EQ(m_edited.first().rule, rule.suggestion);
    // The group's a.txt is not carried over: a smart collection is described by its rule and
    // starts without listed members.
    EXPECT_TRUE(m_edited.first().members.isEmpty());
}

} // namespace
} // namespace veldmark::test
