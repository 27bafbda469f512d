// The file menu of rows, tiles and the selection bar: its shape for no, one and several files, the comparison
// base, the collections (read when the menu is made and, for the open collection, when an item is chosen) and
// the Trash item's states; and the menu that results from it.
#include "app/browser/BrowserTestSupport.h"
#include "app/browser/CollectionMenu.h"
#include "app/browser/FileMenu.h"
#include "app/browser/SelectionBar.h"
#include "app/shell/CollectionPrompt.h"
#include "app/shell/SheetPresenter.h"
#include "engine/store/InventoryStore.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace veldmark::test {
namespace {

// One line per item: its text, "-" for a divider, a submenu as "text[item|item]", a disabled item in "()".
QString shape(const QList<FileMenuItem>& items) {
    QStringList lines;
    for (const FileMenuItem& item : items) {
        if (item.kind == FileMenuItem::Kind::divider) {
            lines << QStringLiteral("-");
        } else if (item.kind == FileMenuItem::Kind::submenu) {
            lines << item.text + QLatin1Char('[') + shape(item.items).replace(QLatin1Char('\n'), QLatin1Char('|')) +
                         QLatin1Char(']');
        } else {
            lines << (item.enabled ? item.text : QLatin1Char('(') + item.text + QLatin1Char(')'));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

const FileMenuItem* find(const QList<FileMenuItem>& items, const QString& text) {
    for (const FileMenuItem& item : items) {
        if (item.text == text) {
            return &item;
        }
        if (const FileMenuItem* inner = find(item.items, text)) {
            return inner;
        }
    }
    return nullptr;
}

class FileMenuTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        for (const char* name : {"a.pdf", "b.pdf", "c.docx", "d.png", "e.zip"}) {
            writeFile(path(QStringLiteral("docs/") + QString::fromLatin1(name)), "x");
        }
        ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
        ASSERT_TRUE(settle());
        showBrowser();
    }
    FileEntry entry(const QString& name) {
        const std::optional<FileInventory> snapshot = model().inventory();
        for (const FileEntry& file : snapshot->entries()) {
            if (file.relativePath == name) {
                return file;
            }
        }
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    QList<FileEntry> entries(const QStringList& names) {
        QList<FileEntry> list;
        for (const QString& name : names) {
            list.append(entry(name));
        }
        return list;
    }
    BrowserWindow hooks() {
        BrowserWindow hooks;
        hooks.state = [this]() -> const WindowState& { return state(); };
        hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
        hooks.sheetAvailable = [this](const QString& name) { return window().sheets().available(name); };
        return hooks;
    }
    QList<FileMenuItem> menu(const QStringList& names) {
        return FileMenu::items(model(), hooks(), m_workspace, entries(names));
    }
    QSet<QString> members(const QString& name) {
        return model().source()->collections.value_or(QMap<QString, QSet<QString>>{}).value(name);
    }
    RecordingWorkspace m_workspace;
};

TEST_F(FileMenuTest, ShapesForNoOneAndSeveralFiles) {
    window().change([this](WindowState& state) { state.comparisonBase = entry(QStringLiteral("b.pdf")); });
    settleEvents();
    struct Case {
        const char* name;
        QStringList files;
        QString shape;
    };
    // An item whose sheet is not built yet shows disabled.
    const auto gated = [this](const QString& text, const QString& sheet) {
        return window().sheets().available(sheet) ? text : QLatin1Char('(') + text + QLatin1Char(')');
    };
    const QString oneFile = QStringLiteral("批量重命名…\n在文件管理器中显示\n%1选为对比基准\n%2合集[新建合集并加入…]\n-\n移到回收站…");
    const QList<Case> cases{
        {"no file", {}, QStringLiteral("(批量重命名…)")},
        {"one file that is no document, another file is the base", {QStringLiteral("d.png")},
         oneFile.arg(QString(), gated(QStringLiteral("与「b.pdf」对比"), QStringLiteral("comparisonTarget")) + QLatin1Char('\n'))},
        {"one document, itself the base", {QStringLiteral("b.pdf")},
         oneFile.arg(gated(QStringLiteral("归档副本到其他目录…"), QStringLiteral("archiveCopyEntry")) + QLatin1Char('\n'), QString())},
        {"five files, three documents",
         {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.docx"), QStringLiteral("d.png"),
          QStringLiteral("e.zip")},
         QStringLiteral("批量重命名…\n在文件管理器中显示 5 项\n批量归档 3 份文档…\n批量加入合集[保存为新合集…]\n-\n"
                        "将 5 个文件移到回收站…")},
        {"two files, no document", {QStringLiteral("d.png"), QStringLiteral("e.zip")},
         QStringLiteral("批量重命名…\n在文件管理器中显示 2 项\n批量加入合集[保存为新合集…]\n-\n将 2 个文件移到回收站…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(menu(c.files)), c.shape);
    }

    // The items act on exactly their files.
    const QList<FileMenuItem> five = menu({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.docx"),
                                           QStringLiteral("d.png"), QStringLiteral("e.zip")});
    find(five, QStringLiteral("批量归档 3 份文档…"))->action();
    settleEvents();
    ASSERT_TRUE(state().batchArchiveFiles.has_value());
    QStringList handed;
    for (const FileEntry& file : *state().batchArchiveFiles) {
        handed << file.relativePath;
    }
    EXPECT_EQ(handed, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.docx")}));
    window().change([](WindowState& edit) { edit.showsArchive = false; edit.batchArchiveFiles.reset(); });
    settleEvents();
    find(five, QStringLiteral("在文件管理器中显示 5 项"))->action();
    ASSERT_EQ(m_workspace.revealed.size(), 1) << "one call for every file";
    EXPECT_EQ(m_workspace.revealed.first().size(), 5);
}

TEST_F(FileMenuTest, TheComparisonBaseChosenInTheMenuOffersTheComparisonOnOtherFiles) {
    EXPECT_EQ(find(menu({QStringLiteral("a.pdf")}), QStringLiteral("与「a.pdf」对比")), nullptr);
    find(menu({QStringLiteral("a.pdf")}), QStringLiteral("选为对比基准"))->action();
    settleEvents();
    ASSERT_TRUE(state().comparisonBase.has_value());
    EXPECT_EQ(state().comparisonBase->relativePath, QStringLiteral("a.pdf"));
    EXPECT_EQ(find(menu({QStringLiteral("a.pdf")}), QStringLiteral("与「a.pdf」对比")), nullptr) << "not with itself";
    EXPECT_NE(find(menu({QStringLiteral("c.docx")}), QStringLiteral("与「a.pdf」对比")), nullptr);
}

TEST_F(FileMenuTest, CollectionItemsFollowTheStoredCollections) {
    model().addToCollection(QStringList{QStringLiteral("a.pdf")}, QStringLiteral("合集10"));
    model().addToCollection(QStringList{QStringLiteral("d.png")}, QStringLiteral("合集2"));
    settleEvents();
    EXPECT_EQ(shape(find(menu({QStringLiteral("a.pdf")}), QStringLiteral("合集"))->items),
              QStringLiteral("加入「合集2」\n从「合集10」移除\n-\n新建合集并加入…"))
        << "numbers by value";

    find(menu({QStringLiteral("a.pdf")}), QStringLiteral("从「合集10」移除"))->action();
    settleEvents();
    EXPECT_TRUE(members(QStringLiteral("合集10")).isEmpty());
    EXPECT_EQ(shape(find(menu({QStringLiteral("a.pdf")}), QStringLiteral("合集"))->items),
              QStringLiteral("加入「合集2」\n加入「合集10」\n-\n新建合集并加入…"))
        << "an emptied collection stays listed";

    const QList<FileMenuItem> two = menu({QStringLiteral("b.pdf"), QStringLiteral("c.docx")});
    EXPECT_EQ(shape(find(two, QStringLiteral("批量加入合集"))->items),
              QStringLiteral("加入「合集2」\n加入「合集10」\n-\n保存为新合集…"));
    find(two, QStringLiteral("加入「合集2」"))->action();
    settleEvents();
    EXPECT_EQ(members(QStringLiteral("合集2")),
              (QSet<QString>{QStringLiteral("b.pdf"), QStringLiteral("c.docx"), QStringLiteral("d.png")}));
    find(two, QStringLiteral("保存为新合集…"))->action();
    EXPECT_TRUE(model().creatingCollection());
    ASSERT_TRUE(model().collectionDraftEntries().has_value());
    EXPECT_EQ(model().collectionDraftEntries()->size(), 2);
}

TEST_F(FileMenuTest, RemovingFromTheOpenCollectionReadsItWhenChosen) {
    model().addToCollection(QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}, QStringLiteral("C"));
    model().addToCollection(QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}, QStringLiteral("D"));
    EXPECT_EQ(find(menu({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}), QStringLiteral("从「C」移除 2 项")), nullptr);
    window().openCollection(QStringLiteral("C"));
    ASSERT_TRUE(searched());
    const QList<FileMenuItem> items = menu({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
    const FileMenuItem* remove = find(items, QStringLiteral("从「C」移除 2 项"));
    ASSERT_NE(remove, nullptr);
    window().openCollection(QStringLiteral("D"));
    ASSERT_TRUE(searched());
    remove->action();
    settleEvents();
    EXPECT_EQ(members(QStringLiteral("C")).size(), 2) << "the collection open when the menu was made";
    EXPECT_TRUE(members(QStringLiteral("D")).isEmpty());
}

TEST_F(FileMenuTest, TrashAndRenameWhileSearchingOrMoving) {
    model().setQuery(QStringLiteral("a"));
    settleEvents();
    ASSERT_TRUE(model().searching());
    EXPECT_EQ(shape(menu({QStringLiteral("d.png")})).split(QLatin1Char('\n')).first(), QStringLiteral("批量重命名…"));
    EXPECT_EQ(shape(menu({QStringLiteral("d.png")})).split(QLatin1Char('\n')).last(), QStringLiteral("(移到回收站…)"));
    model().setQuery(QString());
    ASSERT_TRUE(searched());

    m_clock->hold();
    model().requestTrash(entries({QStringLiteral("e.zip")}));
    ASSERT_TRUE(model().trashRequest().has_value());
    model().moveToTrash(*model().trashRequest());
    ASSERT_TRUE(model().movingToTrash());
    const QStringList lines = shape(menu({QStringLiteral("d.png")})).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("(批量重命名…)"));
    EXPECT_EQ(lines.last(), QStringLiteral("(移到回收站…)"));
    m_clock->release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().movingToTrash(); }, 20000));
}

TEST_F(FileMenuTest, TheMenuShowsTheItemsWithTheirStates) {
    QMenu shown;
    FileMenu::fill(shown, menu({QStringLiteral("a.pdf")}));
    QStringList texts;
    for (QAction* action : shown.actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("批量重命名…"), QStringLiteral("在文件管理器中显示"),
                                  QStringLiteral("归档副本到其他目录…"), QStringLiteral("选为对比基准"),
                                  QStringLiteral("合集"), QStringLiteral("-"), QStringLiteral("移到回收站…")}));
    const bool built = window().sheets().available(QStringLiteral("archiveCopyEntry"));
    EXPECT_EQ(shown.actions().at(2)->isEnabled(), built);
    EXPECT_EQ(shown.actions().at(2)->toolTip() == notYetAvailableText(), !built) << "a sheet not built yet says so";
    ASSERT_NE(shown.actions().at(4)->menu(), nullptr);
    shown.actions().last()->trigger();
    ASSERT_TRUE(model().trashRequest().has_value());
    EXPECT_EQ(model().trashRequest()->entries.first().relativePath, QStringLiteral("a.pdf"));
}

} // namespace
} // namespace veldmark::test

namespace veldmark::test {
namespace {

// As a new user does it: files of two pages saved as a new collection through the menu and the prompt, opened
// from the picker, one removed through its menu; the stored collections follow.
class NewUserCollectionTest : public BrowserTest {};

TEST_F(NewUserCollectionTest, SelectionOfTwoPagesBecomesACollectionThatOpensAndShrinks) {
    makeFiles(path(QStringLiteral("big")), 501);
    ASSERT_TRUE(model().add(path(QStringLiteral("big"))));
    ASSERT_TRUE(settle());
    showBrowser();
    const auto file = [this](int n) { return path(QStringLiteral("big/f%1.txt").arg(n, 4, 10, QLatin1Char('0'))); };
    model().setSelectedFileIDs({file(0), file(500)});
    settleEvents();

    std::unique_ptr<QMenu> menu(face().selectionBar()->fileMenu());
    QMenu* batch = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("批量加入合集")) {
            batch = action->menu();
        }
    }
    ASSERT_NE(batch, nullptr);
    batch->actions().last()->trigger(); // "保存为新合集…"
    settleEvents();
    auto* prompt = presented<CollectionPrompt>();
    ASSERT_NE(prompt, nullptr);
    QTest::keyClicks(prompt->nameField(), QStringLiteral("Picks"));
    settleEvents();
    QTest::mouseClick(prompt->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().source()->collections.has_value());
    EXPECT_EQ(model().source()->collections->value(QStringLiteral("Picks")),
              (QSet<QString>{QStringLiteral("f0000.txt"), QStringLiteral("f0500.txt")}));

    QMenu picker;
    face().collectionMenu()->fill(picker);
    ASSERT_EQ(picker.actions().first()->text(), QStringLiteral("Picks"));
    picker.actions().first()->trigger();
    ASSERT_TRUE(searched());
    ASSERT_EQ(model().matches().size(), 2);

    QMenu one;
    FileMenu::fill(one, FileMenu::items(model(), BrowserWindow{[this]() -> const WindowState& { return state(); },
                                                               [this](const std::function<void(WindowState&)>& edit) {
                                                                   window().change(edit);
                                                               },
                                                               {}, {}, {}, {}, {}, {},
                                                               [this](const QString& name) {
                                                                   return window().sheets().available(name);
                                                               }},
                                        Workspace::system(), {model().matches().first()}));
    QMenu* collections = nullptr;
    for (QAction* action : one.actions()) {
        if (action->text() == QStringLiteral("合集")) {
            collections = action->menu();
        }
    }
    ASSERT_NE(collections, nullptr);
    ASSERT_EQ(collections->actions().first()->text(), QStringLiteral("从「Picks」移除"));
    collections->actions().first()->trigger();
    ASSERT_TRUE(searched());
    EXPECT_EQ(model().matches().size(), 1);

    // What the store holds now.
    const InventoryStore::LoadedSources stored = InventoryStore(*model().databaseURL()).sources();
    ASSERT_EQ(stored.sources.size(), 1);
    EXPECT_EQ(stored.sources.first().collections->value(QStringLiteral("Picks")), QSet<QString>{QStringLiteral("f0500.txt")});
}

} // namespace
} // namespace veldmark::test
