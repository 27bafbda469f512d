// The workspaces sheet on a real model over a temporary store: what it reads and writes in "workspaces.json",
// when it may save, and what opening and removing a saved position do.
#include "app/home/WorkspaceView.h"

#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModelTestSupport.h"
#include "engine/core/FileSystem.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace veldmark::test {
namespace {

// Fixture that keeps one sheet at a time over the model's opened store. The layout and the switch
// to the browser are plain members behind the sheet's callbacks, so a test reads what the sheet
// asked for without a browser.
class WorkspaceSheet : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        makeFiles(path(QStringLiteral("照片/2024")), 2);
        // Kept because stored() writes this id as the source of the workspaces it makes.
        m_photos = addSource(path(QStringLiteral("照片")));
    }

    void TearDown() override {
        // The sheet was built on model() and its callbacks capture this fixture, so it goes before
        // the base class tears down.
        m_view.reset();
        ModelTest::TearDown();
    }

    // Builds a fresh sheet on each call, and the one before it is destroyed, so a reference from
    // an earlier call must not be used again. Tests that need a certain "workspaces.json" write it
    // before calling this.
    WorkspaceView& sheet() {
        m_view = std::make_unique<WorkspaceView>(
            model(),
            WorkspaceView::LayoutBinding{[this] { return m_layout; }, [this](FileLayout layout) { m_layout = layout; }},
            [this] { ++m_browsed; });
        // Without show() the isVisible() checks on the sheet, its banner and its empty state would
        // be false whatever the sheet did.
        m_view->show();
        return *m_view;
    }

    // The result is dereferenced unchecked, so this is for tests whose store is open.
    QString file() const { return *WorkspaceView::file(*m_model); }

    // A missing file and an empty one both give an empty array. Tests that mean "not created" ask
    // QFile::exists instead.
    QByteArray stored() const {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The names in the file, in file order.
    QStringList storedNames() const {
        QStringList names;
        // Text that does not parse gives an empty array and so no names, while an object without a
        // name adds an empty string.
        for (const QJsonValue& value : QJsonDocument::fromJson(stored()).array()) {
            names << value.toObject().value(QStringLiteral("name")).toString();
        }
        return names;
    }

    void type(const QString& name) {
        // Typed as a paste would: key clicks cannot carry Chinese text.
        m_view->nameField()->clear();
        // insert() puts text at the cursor, so the field is cleared first, or the new name would
        // be joined to the old one.
        m_view->nameField()->insert(name);
    }

    // A failed ASSERT leaves only this helper, not the test: the click is skipped and the test
    // goes on to its next check.
    void saveAs(const QString& name) {
        type(name);
        ASSERT_TRUE(m_view->saveButton()->isEnabled()) << name.toStdString();
        m_view->saveButton()->click();
    }

    QStringList headerTexts() const {
        QStringList texts;
        // findChildren searches at any depth, so the labels' order says little. Tests ask with
        // contains().
        for (const KitLabel* label : m_view->header()->findChildren<KitLabel*>()) {
            texts << label->fullText();
        }
        return texts;
    }

    QWidget* empty() const { return m_view->findChild<QWidget*>(WorkspaceView::kEmptyName); }
    InventoryStatusBanner* banner() const {
        return m_view->findChild<InventoryStatusBanner*>(WorkspaceView::kBannerName);
    }
    // Empty when the banner is hidden, so an empty result means that the sheet shows no message.
    QString bannerText() const {
        auto* message = banner()->findChild<QLabel*>(InventoryStatusBanner::kMessageName);
        return banner()->isVisible() && message ? message->text() : QString();
    }

    // Clicks a row's painted button as the user would.
    void clickRow(int row, bool open) {
        QListView* list = m_view->list();
        // The buttons are painted by the delegate and are no widgets, so there is nothing to
        // click() on. visualRect gives the row in viewport coordinates, the delegate's own
        // functions place the button inside it, and the click goes to the viewport at that spot.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const QRect button = open ? WorkspaceRowDelegate::openRect(rect) : WorkspaceRowDelegate::removeRect(rect);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    }

    // A workspace object as the file holds it, on the photos folder.
    QJsonObject stored(const QString& name, const QString& folder, const QString& layout) const {
        SavedWorkspace workspace;
        // A new id each time, so two objects made with the same name are still different
        // workspaces.
        workspace.id = QUuid::createUuid();
        workspace.name = name;
        workspace.source = m_photos;
        workspace.folder = folder;
        // Taken as text and not as a FileLayout, so a test can also store a name that no layout
        // has, such as 瀑布.
        workspace.layout = layout;
        return toJson(workspace);
    }

    void writeList(const QJsonArray& list) {
        writeFile(file(), QJsonDocument(list).toJson(QJsonDocument::Compact));
    }

    QUuid m_photos;
    // Starts as gallery, so a save stores 画廊 and restoring another layout shows as a change.
    FileLayout m_layout = FileLayout::gallery;
    // Counts the calls of the callback that switches to the browser: 1 after a position is opened,
    // 0 when it is refused.
    int m_browsed = 0;
    std::unique_ptr<WorkspaceView> m_view;
};

TEST_F(WorkspaceSheet, FirstUseWritesAPrivateFileNewestFirstWithTrimmedNames) {
    // This is the position to be saved: folder 2024 with the query 海边. The checks on the saved
    // workspace further down read both back.
    model().showFolder(QStringLiteral("2024"));
    model().setQuery(QStringLiteral("海边"));
    ASSERT_TRUE(settle());
    WorkspaceView& view = sheet();
    EXPECT_TRUE(view.ready());
    // Opening the sheet alone must not create the file; the first save does.
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(empty()->isVisible()) << "暂无工作空间";
    EXPECT_TRUE(headerTexts().contains(QStringLiteral("照片")));

    const struct {
        const char* name;
        QString typed;
        bool enabled;
    } blanks[] = {{"nothing typed", QString(), false}, {"only spaces", QStringLiteral("   "), false}};
    for (const auto& c : blanks) {
        SCOPED_TRACE(c.name);
        type(c.typed);
        EXPECT_EQ(view.saveButton()->isEnabled(), c.enabled);
    }

    saveAs(QStringLiteral("  周报 "));
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("周报")});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    // The mask keeps the set-id and sticky bits in the comparison too, so the mode must be exactly
    // read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600);
    EXPECT_TRUE(view.nameField()->text().isEmpty()) << "a saved name leaves the field";
    ASSERT_EQ(view.items().size(), 1);
    const SavedWorkspace& saved = view.items().first();
    EXPECT_EQ(saved.folder, QStringLiteral("2024"));
    EXPECT_EQ(saved.layout, QStringLiteral("画廊"));
    EXPECT_EQ(saved.rule.query, QStringLiteral("海边"));
    EXPECT_EQ(saved.searchScope, FileSearchScope::loaded);
    // The source is a field of the workspace itself, and the saved rule does not repeat it.
    EXPECT_FALSE(saved.rule.source);
    EXPECT_FALSE(empty()->isVisible());

    type(QStringLiteral("周报 "));
    EXPECT_FALSE(view.saveButton()->isEnabled()) << "the trimmed name exists";
    saveAs(QStringLiteral("Alpha"));
    saveAs(QStringLiteral("alpha")); // names are compared exactly
    // Each save goes in front: 周报, then Alpha, then alpha gives alpha, Alpha, 周报.
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("周报")}));
    EXPECT_EQ(view.rows()->rowCount(), 3);
    EXPECT_EQ(view.rows()->index(0).data().toString(), QStringLiteral("alpha"));
}

TEST_F(WorkspaceSheet, WithoutAFolderChosenNothingCanBeSaved) {
    model().setSourceID(std::nullopt);
    WorkspaceView& view = sheet();
    EXPECT_TRUE(headerTexts().contains(QStringLiteral("未选择目录")));
    type(QStringLiteral("周报"));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    // Return in the field is another way to submit the name, and it must not save where the button
    // is disabled.
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(WorkspaceSheet, AFileItCannotReadIsLeftAsItIs) {
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"invalid JSON", "[{\"name\": "},
        {"an object without its name", "[{\"id\":\"0B5C1E2A-6A57-4F0E-9C55-1D2C3B4A5F60\"}]"},
    };
    // The second case is valid JSON, yet a single object without its name makes the whole file
    // count as unreadable. Dropping just that object would lose it at the next save.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.content);
        WorkspaceView& view = sheet();
        EXPECT_FALSE(view.ready());
        EXPECT_FALSE(bannerText().isEmpty());
        type(QStringLiteral("周报"));
        // Saving has to stay off even with a good new name, because a save writes the whole list
        // and would replace content the sheet could not read.
        EXPECT_FALSE(view.saveButton()->isEnabled());
        EXPECT_EQ(stored(), c.content) << "kept byte for byte";
    }
}

TEST_F(WorkspaceSheet, WithoutTheStoreTheSheetSaysSo) {
    // Takes the place of the model that SetUp opened. openStore() is not called again, so this one
    // has no store when the sheet is built on it.
    m_model = std::make_unique<InventoryModel>(m_locator, m_clock, m_monitors.factory());
    WorkspaceView& view = sheet();
    EXPECT_EQ(bannerText(), QStringLiteral("清单存储不可用"));
    EXPECT_FALSE(view.ready());
}

TEST_F(WorkspaceSheet, OpeningRestoresThePositionSwitchesToTheBrowserAndCloses) {
    QJsonObject withoutScope = stored(QStringLiteral("旧的"), QStringLiteral("2024"), QStringLiteral("时间轴"));
    // With the key gone, the scope is read as unset and not as an error, unlike a missing name.
    withoutScope.remove(QStringLiteral("searchScope"));
    writeList({withoutScope});
    // The folder has to be loaded for the position to be restored; the next test shows the refusal
    // when it is not.
    model().startScan(m_photos, QStringLiteral("2024"));
    ASSERT_TRUE(settle());
    // Set to the scope that is not expected afterwards, so that ending at loaded proves the
    // restore changed it.
    model().setSearchScope(FileSearchScope::folder);
    WorkspaceView& view = sheet();
    ASSERT_EQ(view.items().size(), 1);
    EXPECT_FALSE(view.items().first().searchScope);
    EXPECT_EQ(view.rows()->index(0).data(WorkspaceRows::SymbolRole).toString(), FileLayout(FileLayout::timeline).symbol());

    clickRow(0, true);
    EXPECT_EQ(model().folder(), QStringLiteral("2024"));
    EXPECT_EQ(model().searchScope(), FileSearchScope::loaded) << "no scope restores the loaded one";
    EXPECT_EQ(m_layout, FileLayout::timeline);
    EXPECT_EQ(m_browsed, 1);
    EXPECT_FALSE(view.isVisible());
}

// Each case breaks one thing only: the first has an unknown layout at the top folder, the second a
// known layout with a folder that SetUp did not make. The layout text alone picks the row's
// symbol, and an unknown one falls back to "folder".
TEST_F(WorkspaceSheet, APositionThatCannotBeRestoredLeavesTheBrowserAsItWas) {
    const QString message = QStringLiteral("目录、合集或视图不可用，请检查原扫描目录。");
    const struct {
        const char* name;
        QString folder;
        QString layout;
        QString symbol;
    } cases[] = {
        {"a layout that names none", QString(), QStringLiteral("瀑布"), QStringLiteral("folder")},
        {"a folder no longer loaded", QStringLiteral("2023"), QStringLiteral("列表"), QStringLiteral("list.bullet")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList({stored(QStringLiteral("旧的"), c.folder, c.layout)});
        // Serves as a marker. The stored workspace sets no query, so a restore that stopped
        // halfway could have wiped this text before it found the fault.
        model().setQuery(QStringLiteral("保留"));
        WorkspaceView& view = sheet();
        EXPECT_EQ(view.rows()->index(0).data(WorkspaceRows::SymbolRole).toString(), c.symbol);
        clickRow(0, true);
        EXPECT_EQ(bannerText(), message);
        EXPECT_EQ(model().query(), QStringLiteral("保留"));
        EXPECT_TRUE(model().folder().isEmpty());
        EXPECT_EQ(m_layout, FileLayout::gallery);
        EXPECT_EQ(m_browsed, 0);
        EXPECT_TRUE(view.isVisible());
    }
}

TEST_F(WorkspaceSheet, AWorkspaceOfARemovedFolderCannotBeOpenedButCanBeRemoved) {
    QJsonObject orphan = stored(QStringLiteral("孤儿"), QString(), QStringLiteral("列表"));
    // insert() replaces the source that stored() wrote with an id that belongs to no source, as if
    // the folder had been removed after saving.
    orphan.insert(QStringLiteral("source"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    writeList({orphan});
    WorkspaceView& view = sheet();
    EXPECT_TRUE(view.rows()->index(0).data(WorkspaceRows::DetailsRole).toString().startsWith(QStringLiteral("目录已移除")));
    EXPECT_FALSE(view.rows()->index(0).data(WorkspaceRows::OpenableRole).toBool());
    // The click lands where the open button would be, but the row is not openable, so the browser
    // callback must stay silent.
    clickRow(0, true);
    EXPECT_EQ(m_browsed, 0);

    // The alert does not block: clickRow returns while it is still open, so the test can read its
    // texts and press its buttons.
    clickRow(0, false);
    QMessageBox* alert = view.removalAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("移除工作空间？"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("孤儿"));
    QPushButton* cancel = nullptr;
    QPushButton* remove = nullptr;
    // Told apart by text, because the order of a message box's buttons depends on the platform's
    // style.
    for (QAbstractButton* button : alert->buttons()) {
        (button->text() == QStringLiteral("取消") ? cancel : remove) = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(cancel && remove);
    EXPECT_EQ(alert->buttonRole(remove), QMessageBox::DestructiveRole);
    cancel->click();
    EXPECT_EQ(view.items().size(), 1) << "cancelling keeps it";

    clickRow(0, false);
    ASSERT_NE(view.removalAlert(), nullptr);
    for (QAbstractButton* button : view.removalAlert()->buttons()) {
        if (button->text() == QStringLiteral("移除")) {
            button->click();
        }
    }
    // The file stays, holding an empty list in compact form, and is not deleted.
    EXPECT_EQ(stored(), QByteArray("[]")) << "removing the last leaves an empty list";
    EXPECT_TRUE(view.items().isEmpty());
    EXPECT_TRUE(empty()->isVisible());
}

TEST_F(WorkspaceSheet, AFailedWriteShowsWhyAndKeepsTheList) {
    WorkspaceView& view = sheet();
    saveAs(QStringLiteral("周报"));
    // Something in the file's way makes the replacing rename fail, whoever runs the test.
    ASSERT_TRUE(QFile::remove(file()));
    // A folder now has the file's own name, and it is not empty, so no file can be renamed over
    // it. Taking away write permission would not stop a test run as root.
    makeFolder(file() + QStringLiteral("/in-the-way"));
    type(QStringLiteral("月报"));
    view.saveButton()->click();
    EXPECT_FALSE(bannerText().isEmpty());
    // The new workspace must not stay in memory after the failed write, or the sheet would show an
    // entry that the disk does not have.
    ASSERT_EQ(view.items().size(), 1);
    EXPECT_EQ(view.items().first().name, QStringLiteral("周报"));
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("月报")) << "the field keeps its text";
}

TEST(WorkspaceDetails, NamesTheFolderThenThePositionThenTheRule) {
    InventorySource photos;
    photos.id = QUuid::createUuid();
    photos.directory = QStringLiteral("/data/照片");
    SavedWorkspace workspace;
    workspace.source = photos.id;
    workspace.folder = QStringLiteral("2024");
    workspace.rule.query = QStringLiteral("海边");
    // The source is shown by the last part of its directory, so "/data/照片" gives 照片.
    EXPECT_EQ(WorkspaceView::details(workspace, {photos}), QStringLiteral("照片 · 2024 · 海边"));
    workspace.folder.clear();
    workspace.collection = QStringLiteral("旅行");
    // With no sources passed, the id finds no match and the removed text takes the folder name's
    // place. The collection stands where the folder 2024 stood before.
    EXPECT_EQ(WorkspaceView::details(workspace, {}), QStringLiteral("目录已移除 · 旅行 · 海边"));
}

} // namespace
} // namespace veldmark::test
