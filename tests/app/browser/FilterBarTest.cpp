// The filter bar, its popover and the collection picker and bar on the real face: what the bar shows for each
// state, clearing against resetting, the pickers writing the model, the smart collection's rule, the collection
// menus, and the archive hand-over of a collection's loaded files.
#include "app/browser/BrowserTestSupport.h"
#include "app/browser/CollectionMenu.h"
#include "app/browser/FilterBar.h"
#include "app/browser/FilterPopover.h"
#include "app/kit/InventoryFilterChip.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/shell/SheetPresenter.h"
#include "support/KitSupport.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace veldmark::test {
namespace {

class FilterBarTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        for (const char* name : {"a.pdf", "b.PNG", "sub/c.pdf"}) {
            writeFile(path(QStringLiteral("docs/") + QString::fromLatin1(name)), "x");
        }
        ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
        ASSERT_TRUE(settle());
        showBrowser();
    }
    FilterBar& bar() { return *face().filterBar(); }
    InventoryFilterChip* chip() { return named<InventoryFilterChip>(FilterBar::kChipName); }
    QWidget* clear() { return named<QWidget>(FilterBar::kClearName); }
    QString labels() {
        auto* label = named<KitLabel>(FilterBar::kLabelsName);
        return label->isVisible() ? label->fullText() : QStringLiteral("(hidden)");
    }
    QStringList menuTexts(QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-")
                                            : (action->isEnabled() ? action->text() : QLatin1Char('(') + action->text() + QLatin1Char(')')));
        }
        return texts;
    }
};

TEST_F(FilterBarTest, TheBarShowsTheFiltersAndClearingResetsTheSortWhereResettingKeepsIt) {
    struct Case {
        const char* name;
        std::function<void(InventoryModel&)> set;
        std::optional<int> count;
        QString labels;
        bool clear;
    };
    const QList<Case> cases{
        {"nothing set", [](InventoryModel&) {}, std::nullopt, QStringLiteral("(hidden)"), false},
        {"a sort alone", [](InventoryModel& m) { InventoryFileFilters f; f.sort = InventoryFileFilters::Sort::largest; m.setFileFilters(f); },
         std::nullopt, QStringLiteral("(hidden)"), true},
        {"a query alone", [](InventoryModel& m) { m.setQuery(QStringLiteral("a")); }, std::nullopt, QStringLiteral("(hidden)"), true},
        {"type, format and the root's files",
         [](InventoryModel& m) {
             m.setFileType(QStringLiteral("pdf"));
             InventoryFileFilters f;
             f.kind = InventoryFileFilters::Kind::image;
             f.directory = QString();
             m.setFileFilters(f);
         },
         3, QStringLiteral("PDF · 图片 · 根目录文件"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face().results()->clearSearch();
        c.set(model());
        settleEvents();
        EXPECT_EQ(chip()->count(), c.count);
        EXPECT_EQ(chip()->isSelected(), c.count.has_value());
        EXPECT_EQ(labels(), c.labels);
        EXPECT_EQ(clear()->isVisible(), c.clear);
    }

    InventoryFileFilters sorted;
    sorted.sort = InventoryFileFilters::Sort::newest;
    sorted.size = InventoryFileFilters::Size::large;
    model().setFileFilters(sorted);
    model().setLocation(QStringLiteral("sub"));
    settleEvents();
    BrowserWindow hooks;
    hooks.state = [this]() -> const WindowState& { return state(); };
    hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
    FilterPopover popover(model(), hooks);
    popover.reset();
    EXPECT_EQ(model().fileFilters().sort, InventoryFileFilters::Sort::newest) << "reset keeps the sort";
    EXPECT_EQ(model().fileFilters().size, InventoryFileFilters::Size::any);
    EXPECT_TRUE(model().location().isEmpty());
    EXPECT_FALSE(popover.findChild<QWidget*>(FilterPopover::kResetName)->isEnabled());
    settleEvents();
    QTest::mouseClick(clear(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(model().fileFilters(), InventoryFileFilters{}) << "clearing resets the sort";
    EXPECT_FALSE(clear()->isVisible());
}

TEST_F(FilterBarTest, TheChipOpensThePopoverWhosePickersWriteTheModel) {
    ASSERT_TRUE(searched());
    QTest::mouseClick(chip(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(state().showAdvancedFilters);
    FilterPopover* popover = bar().popover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_TRUE(chip()->isSelected()) << "open without labels";

    auto* type = popover->findChild<QComboBox*>(FilterPopover::kTypeName);
    QStringList shown;
    for (int i = 0; i < type->count(); ++i) {
        shown << type->itemText(i);
    }
    EXPECT_EQ(shown.first(), QStringLiteral("全部类型"));
    EXPECT_TRUE(shown.contains(QStringLiteral("PNG")));
    const int png = type->findText(QStringLiteral("PNG"));
    type->setCurrentIndex(png);
    emit type->activated(png);
    settleEvents();
    EXPECT_EQ(model().fileType(), QStringLiteral("png")) << "lower case in the model";
    EXPECT_TRUE(popover->isVisible()) << "a pick leaves the popover open";
    EXPECT_EQ(chip()->count(), 1);

    auto* kind = popover->findChild<QComboBox*>(FilterPopover::kKindName);
    EXPECT_EQ(kind->itemText(kind->count() - 1), QStringLiteral("PDF"));
    EXPECT_EQ(FilterPopover::projectTitle(QStringLiteral(".")), QStringLiteral("根目录项目"));
    EXPECT_EQ(FilterPopover::projectTitle(QStringLiteral("apps/web")), QStringLiteral("apps/web"));

    QTest::keyClick(popover, Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(popover->isVisible()) << "完成 is the default";
    EXPECT_FALSE(state().showAdvancedFilters);
    window().change([](WindowState& edit) { edit.showAdvancedFilters = true; });
    settleEvents();
    ASSERT_TRUE(bar().popover()->isVisible());
    bar().popover()->close();
    settleEvents();
    EXPECT_FALSE(state().showAdvancedFilters) << "closed any way";
}

TEST_F(FilterBarTest, ThePopoverHangsUnderTheChipAsAFramedPanelWithAShadowOnlyWhereTheDesktopComposites) {
    ASSERT_TRUE(searched());
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "compositing" : "no compositor");
        CompositorScope scope(compositor);
        BrowserWindow hooks;
        hooks.state = [this]() -> const WindowState& { return state(); };
        hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
        FilterPopover popover(model(), hooks, &window());
        popover.showUnder(chip());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        const int margin = popover.shadowMargin();
        EXPECT_EQ(margin > 0, compositor);
        EXPECT_EQ(popover.testAttribute(Qt::WA_TranslucentBackground), compositor);
        const QImage image = popover.grab().toImage();
        const QColor edge = image.pixelColor(image.width() / 2, margin);
        const QColor inside = image.pixelColor(image.width() / 2, margin + 6);
        EXPECT_EQ(inside, InventoryAppearance::elevated.color());
        EXPECT_GE(InventoryAppearance::contrastRatio(edge, inside), 1.2) << "a hairline along the panel's edge";
        if (compositor) {
            EXPECT_LT(image.pixelColor(0, 0).alpha(), 20) << "the shadow fades to the desktop beneath";
            EXPECT_GT(image.pixelColor(image.width() / 2, image.height() - margin / 2).alpha(), 0) << "a shadow below";
        } else {
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
        }
        // The panel itself, not its shadow, hangs under the chip (the offscreen screen may nudge a window a little).
        const QPoint panel = popover.mapToGlobal(QPoint(margin, margin));
        const QPoint under = chip()->mapToGlobal(QPoint(0, chip()->height() + 4));
        EXPECT_NEAR(panel.y(), under.y(), 2);
        EXPECT_NEAR(panel.x(), under.x(), 2);
        popover.close();
    }
}

TEST(FilterBarRule, OnlyTheCurrentFolderScopeKeepsToTheFolderLevel) {
    LibraryRule rule;
    rule.type = QStringLiteral("pdf");
    EXPECT_EQ(FilterBar::smartCollectionRule(rule, FileSearchScope::folder, QStringLiteral("a/b")).directParent,
              QStringLiteral("a/b"));
    EXPECT_EQ(FilterBar::smartCollectionRule(rule, FileSearchScope::folder, QString()).directParent, QString());
    EXPECT_EQ(FilterBar::smartCollectionRule(rule, FileSearchScope::loaded, QStringLiteral("a/b")).directParent,
              std::nullopt);
}

TEST_F(FilterBarTest, TheCollectionMenusOfTheBarAndTheHeader) {
    ASSERT_TRUE(searched());
    std::unique_ptr<QMenu> menu(bar().collectionMenu());
    // Items whose sheet is not built yet say so.
    for (const auto& [index, sheet] : {std::pair{0, QStringLiteral("showsCollections")},
                                       std::pair{1, QStringLiteral("creatingCollection")}}) {
        const bool built = window().sheets().available(sheet);
        EXPECT_EQ(menu->actions().at(index)->isEnabled(), built) << sheet.toStdString();
        EXPECT_EQ(menu->actions().at(index)->toolTip() == notYetAvailableText(), !built) << sheet.toStdString();
    }
    // A window whose sheets all exist shows the items' own conditions.
    BrowserWindow hooks;
    hooks.state = [this]() -> const WindowState& { return state(); };
    hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
    hooks.sheetAvailable = [](const QString&) { return true; };
    FilterBar built(model(), hooks, [] {});
    menu.reset(built.collectionMenu());
    EXPECT_EQ(menuTexts(*menu), (QStringList{QStringLiteral("保存为智能合集…"), QStringLiteral("保存结果为合集…")}));
    model().setQuery(QStringLiteral("a"));
    settleEvents();
    ASSERT_TRUE(model().searching());
    menu.reset(built.collectionMenu());
    EXPECT_EQ(menuTexts(*menu).at(1), QStringLiteral("(保存结果为合集…)")) << "while a search runs";
    model().setQuery(QStringLiteral("nothing matches this"));
    ASSERT_TRUE(searched());
    menu.reset(built.collectionMenu());
    EXPECT_EQ(menuTexts(*menu).at(1), QStringLiteral("(保存结果为合集…)")) << "without results";
    model().setQuery(QString());
    ASSERT_TRUE(searched());

    // The header's picker: localized order, the count in its title, the open one marked.
    CollectionMenu* picker = face().collectionMenu();
    EXPECT_EQ(picker->text(), QStringLiteral("我的合集"));
    QMenu empty;
    picker->fill(empty);
    const QString manage = window().sheets().available(QStringLiteral("showsCollections"))
                               ? QStringLiteral("管理文件合集…")
                               : QStringLiteral("(管理文件合集…)");
    EXPECT_EQ(menuTexts(empty), (QStringList{QStringLiteral("(尚无已保存合集)"), QStringLiteral("-"), manage}));
    model().addToCollection(QStringList{QStringLiteral("a.pdf")}, QStringLiteral("合集10"));
    model().addToCollection(QStringList{QStringLiteral("b.PNG"), QStringLiteral("sub/c.pdf"), QStringLiteral("x"),
                                        QStringLiteral("y"), QStringLiteral("a.pdf")},
                            QStringLiteral("合集2"));
    model().addToCollection(QStringList{QStringLiteral("b.PNG")}, QStringLiteral("其他"));
    settleEvents();
    EXPECT_EQ(picker->text(), QStringLiteral("我的合集 (3)"));
    QMenu three;
    picker->fill(three);
    EXPECT_EQ(menuTexts(three).mid(0, 3),
              (QStringList{QStringLiteral("合集2"), QStringLiteral("合集10"), QStringLiteral("其他")}));
    three.actions().first()->trigger();
    ASSERT_TRUE(searched());
    EXPECT_EQ(model().collection(), QStringLiteral("合集2"));

    // The band: every stored member counted; the archive gets the loaded ones, in snapshot order.
    ASSERT_TRUE(header().collectionBarSlot()->isVisible());
    EXPECT_EQ(named<InventoryStatusPill>(CollectionBar::kPillName)->text(), QStringLiteral("合集 · 合集2"));
    EXPECT_EQ(named<KitLabel>(CollectionBar::kCountName)->fullText(), QStringLiteral("5 个成员"));
    QTest::mouseClick(named<QWidget>(CollectionBar::kArchiveName), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(state().classifiedArchiveFiles.has_value());
    QStringList handed;
    for (const FileEntry& entry : *state().classifiedArchiveFiles) {
        handed << entry.relativePath;
    }
    EXPECT_EQ(handed, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.PNG")})) << "sub/ is not loaded";
    EXPECT_EQ(state().archiveCollectionName, QStringLiteral("合集2"));
    window().change([](WindowState& edit) {
        edit.showsArchive = false;
        edit.classifiedArchiveFiles.reset();
    });
    settleEvents();

    // Choosing the open collection again starts it over; the bar's menu offers deleting it.
    model().setQuery(QStringLiteral("a"));
    model().setSelectedFileIDs({path(QStringLiteral("docs/a.pdf"))});
    ASSERT_TRUE(searched());
    QMenu again;
    picker->fill(again);
    EXPECT_EQ(menuTexts(again).first(), QStringLiteral("合集2"));
    EXPECT_TRUE(menuTexts(again).contains(QStringLiteral("返回文件清单")));
    again.actions().first()->trigger();
    ASSERT_TRUE(searched());
    EXPECT_EQ(model().collection(), QStringLiteral("合集2"));
    EXPECT_TRUE(model().query().isEmpty());
    EXPECT_TRUE(model().selectedFileIDs().isEmpty());
    EXPECT_EQ(model().page(), 0);
    menu.reset(built.collectionMenu());
    EXPECT_EQ(menuTexts(*menu), (QStringList{QStringLiteral("(保存为智能合集…)"), QStringLiteral("保存结果为合集…"),
                                             QStringLiteral("-"), QStringLiteral("删除合集…")}));
    menu->actions().last()->trigger();
    settleEvents();
    EXPECT_EQ(state().pendingCollectionDeletion, QStringLiteral("合集2"));
    menu.reset(); // before the bar that is its parent
}

} // namespace
} // namespace veldmark::test
