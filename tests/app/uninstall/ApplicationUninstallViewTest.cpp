// The uninstall sheet over fixture application folders and a fixture home: opened from "本机应用管理" over a real
// model on a temporary store, the real freedesktop Trash in the fixture's data home, the fake signer where a
// vendor's uninstaller is needed, the fake running applications (and once the real ones with a real process),
// and an activation the test emits. Nothing of the user's session or 回收站 is touched.
#include "app/development/DevelopmentView.h"
#include "app/development/ToolBrowser.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "app/uninstall/ApplicationUninstallView.h"
#include "engine/core/FileSystem.h"
#include "platform/Pasteboard.h"
#include "platform/SoftwareCentre.h"
#include "support/FakeRunningApplications.h"
#include "support/FixtureMachine.h"
#include "support/UninstallFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThreadPool>

namespace veldmark::test {
namespace {

using View = ApplicationUninstallView;
using Kind = ApplicationUninstall::Route::Kind;

const QString kTool = QStringLiteral("com.example.Tool");

class ApplicationUninstallViewTest : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        openStore();
        m_entries = m.home(QStringLiteral(".local/share/applications"));
        m_entry = m.desktopEntry(m_entries + QLatin1Char('/') + kTool + QStringLiteral(".desktop"),
                                 FixtureMachine::desktopEntryText(QStringLiteral("Tool")));
        m_config = m.folder(m.home(QStringLiteral(".config/")) + kTool);
        m.file(m_config + QStringLiteral("/settings.ini"), "a=1");
        m_cache = m.folder(m.home(QStringLiteral(".cache/")) + kTool);
        m.file(m_cache + QStringLiteral("/blob"), "x");
    }

    void TearDown() override {
        m_sheet.reset();
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
        KitWidgetTest::TearDown();
    }

    UninstallServices services() { return {m_signer, m_running, nullptr, &m_activation, &m_centre}; }

    // "本机应用管理" opened on the tool, then its "卸载应用…"; returns the sheet once it planned.
    View& openFromApplications() {
        const DevelopmentInventory inventory =
            DevelopmentInventory::scanApplications(std::nullopt, CancellationToken::none(), m.machine());
        std::optional<InstalledTool> target;
        for (const InstalledTool& tool : inventory.tools) {
            if (tool.location == m_entry) {
                target = tool;
            }
        }
        EXPECT_TRUE(target);
        DevelopmentView::Inputs inputs;
        inputs.managesLocalApplications = true;
        inputs.searchTarget = target;
        inputs.machine = m.machine();
        inputs.workspace = &m_workspace;
        inputs.uninstall = services();
        m_view = std::make_unique<DevelopmentView>(std::move(inputs));
        m_view->resize(1000, 640);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
        auto* button = m_view->browser()->detail()->findChild<KitButton*>(ToolBrowser::kUninstallName);
        EXPECT_TRUE(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        View* sheet = m_view->uninstallSheet();
        EXPECT_TRUE(sheet);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), m_view.get());
        EXPECT_TRUE(QTest::qWaitFor([sheet] { return !sheet->isBusy(); }, 20000));
        return *sheet;
    }

    // A sheet of its own, shown and not yet planned.
    View& openDirectly(const QString& location, std::optional<QStringList> roots, const QString& name = QStringLiteral("B")) {
        View::Inputs inputs;
        inputs.tool.kind = InstalledTool::Kind::application;
        inputs.tool.name = name;
        inputs.tool.location = location;
        inputs.tool.version = QStringLiteral("2.0");
        inputs.roots = std::move(roots);
        inputs.refresh = [this] { ++m_refreshes; };
        inputs.machine = m.machine();
        inputs.services = services();
        inputs.workspace = &m_workspace;
        m_sheet = std::make_unique<View>(std::move(inputs));
        m_sheet->show();
        return *m_sheet;
    }

    static bool settle(View& sheet) { return QTest::qWaitFor([&sheet] { return !sheet.isBusy(); }, 20000); }
    static bool shows(const View& sheet, const QString& name) {
        const QWidget* widget = sheet.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&sheet);
    }
    static QString banner(const View& sheet) {
        const auto* shown = sheet.findChild<InventoryStatusBanner*>(View::kErrorName);
        return shown && shown->isVisibleTo(&sheet) ? shown->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText()
                                                  : QString();
    }
    static bool headerShows(const View& sheet, const QString& text) {
        for (const KitLabel* label : sheet.header()->findChildren<KitLabel*>()) {
            if (label->fullText() == text && label->isVisibleTo(&sheet)) {
                return true;
            }
        }
        return false;
    }
    static QString heading(const View& sheet) {
        return sheet.findChild<KitLabel*>(View::kLeftoverHeaderName)->fullText();
    }
    static QStandardItemModel* rows(const View& sheet, const QString& name) {
        return qobject_cast<QStandardItemModel*>(sheet.findChild<QListView*>(name)->model());
    }
    static QStringList texts(const View& sheet, const QString& name) {
        QStringList found;
        const QStandardItemModel* model = rows(sheet, name);
        for (int i = 0; i < model->rowCount(); ++i) {
            found.append(model->item(i)->text().section(QLatin1Char('\n'), 0, 0));
        }
        return found;
    }
    static void click(View& sheet, const QString& name) {
        auto* button = sheet.findChild<KitButton*>(name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisibleTo(&sheet)) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses the button `name`, then the confirmation's `action`; waits for the action to end.
    static void confirm(View& sheet, const QString& name, const QString& title, const QString& action) {
        QSignalSpy idle(&sheet, &View::idle);
        click(sheet, name);
        QMessageBox* box = nullptr;
        for (QMessageBox* shown : sheet.findChildren<QMessageBox*>(View::kConfirmationName)) {
            if (shown->isVisible()) {
                box = shown; // an earlier one may await its deletion
            }
        }
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), title);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == action) {
                chosen = button;
            }
        }
        ASSERT_TRUE(chosen);
        EXPECT_EQ(box->buttonRole(chosen), QMessageBox::DestructiveRole);
        // Return never confirms what cannot be taken back.
        EXPECT_NE(box->defaultButton(), chosen);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("取消"));
        QTest::mouseClick(chosen, Qt::LeftButton);
        ASSERT_TRUE(idle.count() > 0 || idle.wait(20000));
    }
    QString trashFiles(const QString& name = {}) const { return m.home(QStringLiteral(".local/share/Trash/files/")) + name; }

    FixtureMachine m;
    QString m_entries;
    QString m_entry;
    QString m_config;
    QString m_cache;
    std::shared_ptr<FakeCodeSigning> m_signer = std::make_shared<FakeCodeSigning>();
    std::shared_ptr<FakeRunningApplications> m_running = std::make_shared<FakeRunningApplications>();
    ApplicationActivation m_activation;
    FreedesktopSoftwareCentre m_centre{m.machine()};
    RecordingWorkspace m_workspace;
    std::unique_ptr<DevelopmentView> m_view;
    std::unique_ptr<View> m_sheet;
    int m_refreshes = 0;
};

TEST_F(ApplicationUninstallViewTest, AnEntryInstalledByHandGoesToTheTrashWithItsTickedLeftoversAndTheReport) {
    View& sheet = openFromApplications();
    EXPECT_GE(sheet.minimumWidth(), 660);
    EXPECT_GE(sheet.minimumHeight(), 490);
    ASSERT_TRUE(sheet.plan());
    EXPECT_EQ(sheet.plan()->route().kind, Kind::trash);
    EXPECT_TRUE(headerShows(sheet, kTool)) << "the identifier once planned";
    EXPECT_EQ(heading(sheet), QStringLiteral("发现的关联数据（2）"));
    EXPECT_EQ(texts(sheet, View::kLeftoversName),
              (QStringList{QStringLiteral("配置 · ") + m_config, QStringLiteral("缓存 · ") + m_cache}));
    EXPECT_FALSE(rows(sheet, View::kLeftoversName)->item(0)->data(Qt::CheckStateRole).isValid())
        << "nothing to tick before the removal";
    EXPECT_FALSE(shows(sheet, View::kReviewSectionName));
    EXPECT_FALSE(shows(sheet, View::kResultSectionName));
    EXPECT_TRUE(shows(sheet, View::kRecheckName));

    // Running under its ID in other letters: nothing moves.
    m_running->setApplications({FakeRunningApplications::application(42, QStringLiteral("Tool"),
                                                                     RunningApplication::ActivationPolicy::regular,
                                                                     QStringLiteral("COM.EXAMPLE.TOOL"))});
    confirm(sheet, View::kRemoveName, QStringLiteral("卸载 Tool？"), QStringLiteral("卸载应用"));
    EXPECT_EQ(banner(sheet), View::runningMessage(QStringLiteral("Tool")));
    EXPECT_TRUE(QFileInfo::exists(m_entry));
    EXPECT_TRUE(sheet.outcomes().isEmpty());

    // Once it ended, the move goes through and the inventory is read again once.
    m_running->end(42);
    const int revision = m_view->state().revision;
    confirm(sheet, View::kRemoveName, QStringLiteral("卸载 Tool？"), QStringLiteral("卸载应用"));
    EXPECT_TRUE(banner(sheet).isEmpty());
    ASSERT_TRUE(sheet.isRemoved());
    EXPECT_EQ(m_view->state().revision, revision + 1);
    ASSERT_EQ(sheet.outcomes().size(), 1);
    EXPECT_EQ(sheet.outcomes().first().destination, trashFiles(kTool + QStringLiteral(".desktop")));
    EXPECT_TRUE(sheet.absentAfterRemoval().isEmpty()) << "a move of its own, no vendor";
    const QList<KitLabel*> location = sheet.findChild<InventoryPathRow*>(View::kLocationName)->findChildren<KitLabel*>();
    EXPECT_TRUE(std::any_of(location.cbegin(), location.cend(),
                            [](const KitLabel* label) { return label->fullText() == QStringLiteral("已核实原位置移除"); }));
    EXPECT_FALSE(shows(sheet, View::kRouteName));
    EXPECT_TRUE(shows(sheet, View::kResultSectionName));
    EXPECT_EQ(texts(sheet, View::kOutcomesName), QStringList{QStringLiteral("已移到回收站 · ") + m_entry});
    EXPECT_TRUE(rows(sheet, View::kOutcomesName)->item(0)->text().contains(QStringLiteral("回收站位置 · ") + trashFiles()));
    EXPECT_EQ(heading(sheet), QStringLiteral("待清理数据（2）"));
    auto* clean = sheet.findChild<KitButton*>(View::kCleanName);
    EXPECT_EQ(clean->title(), QStringLiteral("将所选 0 项移到回收站…"));
    EXPECT_FALSE(clean->isEnabled());

    // Space ticks the focused check box (the first one Tab reaches in the list).
    auto* list = sheet.findChild<KitCardList*>(View::kLeftoversName);
    QStandardItemModel* model = rows(sheet, View::kLeftoversName);
    ASSERT_TRUE(model->item(0)->data(Qt::CheckStateRole).isValid());
    QApplication::setActiveWindow(&sheet);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->focusedButton(), std::pair(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&sheet, this] { return sheet.selected() == QSet<QString>{m_config}; }));
    EXPECT_EQ(clean->title(), QStringLiteral("将所选 1 项移到回收站…"));
    EXPECT_EQ(list->focusedButton(), std::pair(0, 0)) << "a tick keeps the focus where it is";
    click(sheet, View::kSelectAllName);
    EXPECT_EQ(sheet.selected(), (QSet<QString>{m_config, m_cache}));

    // A re-check after the cache went elsewhere keeps only what is still listed, and reads no inventory.
    ASSERT_TRUE(QDir(m_cache).removeRecursively());
    QSignalSpy idle(&sheet, &View::idle);
    click(sheet, View::kRecheckLeftoversName);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(sheet.selected(), QSet<QString>{m_config});
    EXPECT_EQ(m_view->state().revision, revision + 1);
    EXPECT_TRUE(sheet.absentAfterRemoval().isEmpty());
    EXPECT_EQ(heading(sheet), QStringLiteral("待清理数据（1）"));

    confirm(sheet, View::kCleanName, QStringLiteral("清理所选应用数据？"), QStringLiteral("清理所选数据"));
    ASSERT_EQ(sheet.outcomes().size(), 2);
    EXPECT_EQ(sheet.outcomes().last().destination, trashFiles(kTool));
    EXPECT_TRUE(sheet.selected().isEmpty()) << "cleaned items leave the selection";
    EXPECT_TRUE(shows(sheet, View::kNoLeftoversName));
    EXPECT_EQ(heading(sheet), QStringLiteral("待清理数据（0）"));
    EXPECT_FALSE(shows(sheet, View::kCleanName));
    // Both can be put back from the desktop's Trash.
    EXPECT_TRUE(QFileInfo::exists(trashFiles(kTool + QStringLiteral("/settings.ini"))));
    for (const QString& name : {kTool, kTool + QStringLiteral(".desktop")}) {
        EXPECT_TRUE(QFileInfo::exists(m.home(QStringLiteral(".local/share/Trash/info/")) + name + QStringLiteral(".trashinfo")));
    }

    // The report replaces whatever the clipboard held.
    auto* earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>old</b>"));
    earlier->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(earlier);
    click(sheet, View::kCopyReportName);
    const PasteboardContents pasted = SystemPasteboard().read();
    EXPECT_EQ(pasted.text, QStringList({QStringLiteral("Tool · ") + kTool,
                                        QStringLiteral("原位置已移除 · ") + m_entry,
                                        QStringLiteral("已移到回收站 · ") + m_entry + QStringLiteral(" → ") +
                                            trashFiles(kTool + QStringLiteral(".desktop")),
                                        QStringLiteral("已移到回收站 · ") + m_config + QStringLiteral(" → ") + trashFiles(kTool),
                                        QStringLiteral("在检查范围内未发现残留")})
                               .join(QLatin1Char('\n')));
    EXPECT_FALSE(pasted.types.contains(QStringLiteral("text/html")));
}

TEST_F(ApplicationUninstallViewTest, PreparingRefusalsAndARefusedMove) {
    {
        const QString outside = m.desktopEntry(m.home(QStringLiteral("elsewhere/org.example.B.desktop")),
                                               FixtureMachine::desktopEntryText(QStringLiteral("B")));
        View& sheet = openDirectly(outside, QStringList{m_entries});
        // The first frame: busy, only the location, the form off, and Escape does nothing.
        EXPECT_TRUE(sheet.isBusy());
        EXPECT_TRUE(headerShows(sheet, QStringLiteral("2.0"))) << "the version before a plan";
        EXPECT_TRUE(sheet.header()->isBusy());
        EXPECT_TRUE(shows(sheet, View::kLocationName));
        EXPECT_FALSE(shows(sheet, View::kRouteName));
        EXPECT_FALSE(shows(sheet, View::kRetryName));
        EXPECT_FALSE(sheet.findChild<InventoryPathRow*>(View::kLocationName)->isEnabledTo(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_TRUE(settle(sheet));
        EXPECT_FALSE(sheet.plan());
        EXPECT_EQ(banner(sheet), QStringLiteral("只支持已盘点的普通应用。系统应用与本工具受保护。"));
        EXPECT_TRUE(shows(sheet, View::kRetryName));
        EXPECT_FALSE(shows(sheet, View::kRecheckName));
        m_sheet.reset();
    }

    // The Trash cannot be used: the outcome carries why, and the check after it finds the entry still there.
    m.file(m.home(QStringLiteral(".local/share/Trash")), "not a folder");
    View& sheet = openDirectly(m_entry, QStringList{m_entries}, QStringLiteral("Tool"));
    ASSERT_TRUE(settle(sheet));
    ASSERT_TRUE(sheet.plan());
    confirm(sheet, View::kRemoveName, QStringLiteral("卸载 Tool？"), QStringLiteral("卸载应用"));
    ASSERT_EQ(sheet.outcomes().size(), 1);
    ASSERT_TRUE(sheet.outcomes().first().error);
    EXPECT_EQ(texts(sheet, View::kOutcomesName), QStringList{QStringLiteral("处理失败 · ") + m_entry});
    EXPECT_TRUE(rows(sheet, View::kOutcomesName)->item(0)->text().contains(*sheet.outcomes().first().error));
    EXPECT_EQ(banner(sheet), View::kStillPresent);
    EXPECT_FALSE(sheet.isRemoved());
    EXPECT_TRUE(shows(sheet, View::kRemoveName));
    EXPECT_EQ(m_refreshes, 0);

    // A second request while one runs is dropped.
    QSignalSpy idle(&sheet, &View::idle);
    sheet.check();
    sheet.check();
    ASSERT_TRUE(idle.wait(20000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(idle.count(), 1);
    EXPECT_EQ(banner(sheet), View::kStillPresent);
}

// One stop of the focus chain: what has the focus, its name on the bus, and where it stands in the sheet.
struct TabStop {
    QWidget* widget;
    QString name;
    QPoint at;
};

// The focus chain from the header's "完成" round to it again; within a list, each of its check boxes.
std::vector<TabStop> tabChain(View& sheet) {
    std::vector<TabStop> chain;
    QApplication::setActiveWindow(&sheet); // a closed confirmation may still count as the active window offscreen
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // what was just shown takes its place
    QWidget* close = sheet.findChild<QWidget*>(InventorySheetHeader::kCloseName);
    QWidget* form = sheet.findChild<QScrollArea*>()->widget(); // places in the form hold while it scrolls
    close->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == close) {
            break;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        TabStop stop{focused, accessible ? accessible->text(QAccessible::Name) : QString(),
                     focused->mapTo(form, QPoint(0, focused->height() / 2))};
        auto* list = qobject_cast<KitCardList*>(focused);
        if (const auto button = list ? list->focusedButton() : std::nullopt) {
            stop.name = list->accessibleButton(button->first, button->second)->text(QAccessible::Name);
            stop.at = list->viewport()->mapTo(form, list->buttonRect(button->first, button->second).center());
        }
        chain.push_back(stop);
    }
    return chain;
}

bool isChinese(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// Tab walks the form top to bottom (left to right in a row), reaching each control shown, each with a Chinese name.
void expectReadingOrder(View& sheet, const QStringList& expected) {
    QStringList names;
    QPoint last(-1, -1);
    for (const TabStop& stop : tabChain(sheet)) {
        SCOPED_TRACE(stop.name.toStdString());
        names.append(stop.name);
        EXPECT_TRUE(isChinese(stop.name)) << stop.widget->metaObject()->className() << " "
                                          << stop.widget->objectName().toStdString();
        EXPECT_TRUE(stop.at.y() > last.y() + 4 || (std::abs(stop.at.y() - last.y()) <= 4 && stop.at.x() > last.x()))
            << "after " << names.value(names.size() - 2).toStdString();
        last = stop.at;
    }
    for (const QString& name : expected) {
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " in " << names.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(ApplicationUninstallViewTest, TheKeyboardWalksTheSheetInReadingOrderAndTheBusNamesEveryControl) {
    View& sheet = openDirectly(m_entry, QStringList{m_entries}, QStringLiteral("Tool"));
    ASSERT_TRUE(settle(sheet));
    ASSERT_TRUE(sheet.plan());
    expectReadingOrder(sheet, {QStringLiteral("卸载应用…"), QStringLiteral("重新核对原位置"), QStringLiteral("关联数据")});

    // Return on "卸载应用…" opens the confirmation; Escape there leaves everything, and so does Return, whose
    // default is "取消"; Space on the focused destructive button goes ahead.
    auto* remove = sheet.findChild<KitButton*>(View::kRemoveName);
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Return);
    const auto confirmation = [&sheet]() -> QMessageBox* {
        for (QMessageBox* box : sheet.findChildren<QMessageBox*>(View::kConfirmationName)) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(confirmation());
    QTest::keyClick(confirmation(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmation(); }));
    EXPECT_TRUE(QFileInfo::exists(m_entry));
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(remove, Qt::Key_Return);
    ASSERT_TRUE(confirmation());
    QTest::keyClick(confirmation(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmation(); }));
    EXPECT_TRUE(QFileInfo::exists(m_entry));
    QTest::keyClick(remove, Qt::Key_Return);
    ASSERT_TRUE(confirmation());
    QAbstractButton* destructive = nullptr;
    for (QAbstractButton* button : confirmation()->buttons()) {
        destructive = confirmation()->buttonRole(button) == QMessageBox::DestructiveRole ? button : destructive;
    }
    ASSERT_TRUE(destructive);
    destructive->setFocus(Qt::TabFocusReason);
    QSignalSpy idle(&sheet, &View::idle);
    QTest::keyClick(destructive, Qt::Key_Space);
    ASSERT_TRUE(idle.wait(20000));
    ASSERT_TRUE(sheet.isRemoved());

    // Removed: the leftovers' check boxes, then their actions and the result's, all by keyboard.
    expectReadingOrder(sheet, {QStringLiteral("选择 配置"), QStringLiteral("选择 缓存"), QStringLiteral("全选"),
                               QStringLiteral("复查残留"),
                               QStringLiteral("复制卸载明细"), QStringLiteral("执行明细")});
    // Each leftover's check box is on the bus as "选择 <name>", with its state and a press that ticks it.
    auto* list = sheet.findChild<KitCardList*>(View::kLeftoversName);
    QAccessibleInterface* card = list->accessibleCard(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("配置 · ") + m_config);
    ASSERT_EQ(card->childCount(), 1);
    QAccessibleInterface* box = card->child(0);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("选择 配置"));
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked);
    ASSERT_TRUE(box->actionInterface());
    box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&sheet, this] { return sheet.selected() == QSet<QString>{m_config}; }));
    EXPECT_TRUE(list->accessibleButton(0, 0)->state().checked);
    // Space on the focused box unticks it; a click on a row's text does not tick, one on its box does.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&sheet] { return sheet.selected().isEmpty(); }));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center() + QPoint(100, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.selected().isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(14, 12));
    EXPECT_TRUE(QTest::qWaitFor([&sheet, this] { return sheet.selected() == QSet<QString>{m_cache}; }));

    auto* clean = sheet.findChild<KitButton*>(View::kCleanName);
    clean->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clean, Qt::Key_Return);
    ASSERT_TRUE(confirmation());
    EXPECT_EQ(confirmation()->text(), QStringLiteral("清理所选应用数据？"));
    QTest::keyClick(confirmation(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmation(); }));
    EXPECT_TRUE(QFileInfo::exists(m_config));

    // Escape on the sheet, when nothing runs, closes it.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&sheet] { return !sheet.isVisible(); }));
}

class VendorRoute : public ApplicationUninstallViewTest {
protected:
    void SetUp() override {
        ApplicationUninstallViewTest::SetUp();
        m_apps = m.home(QStringLiteral("Applications"));
        m_bundle = m.bundle(m_apps, QStringLiteral("B.app"), {{QStringLiteral("CFBundleIdentifier"), m_id}});
        m_uninstaller = m.bundle(m_apps, QStringLiteral("B Uninstaller.app"),
                                 {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.b.uninstall")}});
        m_signer->sign(m_bundle, QStringLiteral("TEAM1"));
        m_bCache = m.folder(m.home(QStringLiteral(".cache/")) + m_id);
        m_bConfig = m.folder(m.home(QStringLiteral(".config/")) + m_id);
    }
    const QString m_id = QStringLiteral("com.example.b");
    QString m_apps;
    QString m_bundle;
    QString m_uninstaller;
    QString m_bCache;
    QString m_bConfig;
};

TEST_F(VendorRoute, TheOpenedUninstallerIsFollowedByACheckOnEachReturn) {
    m_signer->sign(m_uninstaller, QStringLiteral("TEAM1"));
    View& sheet = openDirectly(m_bundle, QStringList{m_apps});
    ASSERT_TRUE(settle(sheet));
    ASSERT_TRUE(sheet.plan());
    ASSERT_EQ(sheet.plan()->route().kind, Kind::vendor);
    EXPECT_FALSE(shows(sheet, View::kRemoveName));
    EXPECT_FALSE(shows(sheet, View::kOpenedVendorName));
    // The uninstaller's row and button, made once the plan came, are reached where they stand.
    expectReadingOrder(sheet, {QStringLiteral("打开厂商卸载器 ") + m_uninstaller, QStringLiteral("重新核对原位置")});

    // Coming back before anything was opened starts nothing.
    QSignalSpy idle(&sheet, &View::idle);
    emit m_activation.becameActive();
    EXPECT_FALSE(sheet.isBusy());

    click(sheet, View::kOpenVendorName);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(m_workspace.opened, QList<QUrl>{QUrl::fromLocalFile(m_uninstaller)});
    EXPECT_EQ(sheet.vendor(), m_uninstaller);
    EXPECT_TRUE(shows(sheet, View::kOpenedVendorName));
    EXPECT_TRUE(banner(sheet).isEmpty());

    // Back while it is still there: nothing changes, no message.
    emit m_activation.becameActive();
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_FALSE(sheet.isRemoved());
    EXPECT_TRUE(banner(sheet).isEmpty());
    EXPECT_EQ(m_refreshes, 0);
    EXPECT_TRUE(shows(sheet, View::kOpenVendorName));

    // The uninstaller took the bundle and its cache: the next return finds it gone.
    ASSERT_TRUE(QDir(m_bundle).removeRecursively());
    ASSERT_TRUE(QDir(m_bCache).removeRecursively());
    emit m_activation.becameActive();
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_TRUE(sheet.isRemoved());
    EXPECT_EQ(m_refreshes, 1);
    ASSERT_EQ(sheet.absentAfterRemoval().size(), 1);
    EXPECT_EQ(sheet.absentAfterRemoval().first().url, m_bCache);
    EXPECT_EQ(texts(sheet, View::kOutcomesName), QStringList{QStringLiteral("卸载后复查未发现 · ") + m_bCache});
    EXPECT_EQ(heading(sheet), QStringLiteral("待清理数据（1）"));

    // "复查残留" keeps what the first check found missing and reads no inventory.
    click(sheet, View::kRecheckLeftoversName);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(sheet.absentAfterRemoval().size(), 1);

    // Found again at its place: leftovers and ticks go, the route returns.
    click(sheet, View::kSelectAllName);
    m.bundle(m_apps, QStringLiteral("B.app"), {{QStringLiteral("CFBundleIdentifier"), m_id}});
    click(sheet, View::kRecheckLeftoversName);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_FALSE(sheet.isRemoved());
    EXPECT_FALSE(sheet.residue());
    EXPECT_TRUE(sheet.selected().isEmpty());
    EXPECT_EQ(banner(sheet), View::kStillPresent);
    EXPECT_TRUE(shows(sheet, View::kRouteName));
}

TEST_F(VendorRoute, AnUnverifiedUninstallerIsOnlyListedAndARunningProgramInsideTheBundleBlocks) {
    {
        m_signer->sign(m_uninstaller, QStringLiteral("TEAM2"));
        View& sheet = openDirectly(m_bundle, QStringList{m_apps});
        ASSERT_TRUE(settle(sheet));
        ASSERT_EQ(sheet.plan()->route().kind, Kind::manual);
        EXPECT_TRUE(shows(sheet, View::kManualName));
        EXPECT_EQ(sheet.findChild<InventoryPathRow*>(View::kManualName)->url(), m_uninstaller);
        EXPECT_FALSE(shows(sheet, View::kOpenVendorName));
        EXPECT_FALSE(shows(sheet, View::kRemoveName));
        EXPECT_TRUE(shows(sheet, View::kRecheckName));
        m_sheet.reset();
    }

    // No uninstaller: the trash route. A real process started from a program inside the bundle blocks it.
    ASSERT_TRUE(QDir(m_uninstaller).removeRecursively());
    const QString program = m_bundle + QStringLiteral("/Contents/MacOS/b-sleep");
    ASSERT_TRUE(QDir().mkpath(FileSystem::parentPath(program)));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess child;
    child.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    ProcRunningApplications::Options options;
    options.machine = m.machine();
    options.applicationRoots = QStringList{m_apps};
    m_running.reset();
    auto real = std::make_shared<ProcRunningApplications>(options);

    View::Inputs inputs;
    inputs.tool.kind = InstalledTool::Kind::application;
    inputs.tool.name = QStringLiteral("B");
    inputs.tool.location = m_bundle;
    inputs.roots = QStringList{m_apps};
    inputs.machine = m.machine();
    inputs.services = {m_signer, real, nullptr, &m_activation};
    inputs.workspace = &m_workspace;
    m_sheet = std::make_unique<View>(std::move(inputs));
    m_sheet->show();
    View& sheet = *m_sheet;
    ASSERT_TRUE(settle(sheet));
    ASSERT_EQ(sheet.plan()->route().kind, Kind::trash);
    confirm(sheet, View::kRemoveName, QStringLiteral("卸载 B？"), QStringLiteral("卸载应用"));
    EXPECT_EQ(banner(sheet), View::runningMessage(QStringLiteral("B")));
    EXPECT_TRUE(QFileInfo::exists(m_bundle));

    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    confirm(sheet, View::kRemoveName, QStringLiteral("卸载 B？"), QStringLiteral("卸载应用"));
    EXPECT_TRUE(banner(sheet).isEmpty());
    EXPECT_TRUE(sheet.isRemoved());
    EXPECT_EQ(sheet.outcomes().first().destination, trashFiles(QStringLiteral("B.app")));
}


// The texts of the labels and pills shown inside the widget `name`.
QStringList labelTexts(const View& sheet, const QString& name) {
    QStringList found;
    if (const QWidget* widget = sheet.findChild<QWidget*>(name)) {
        for (const KitLabel* label : widget->findChildren<KitLabel*>()) {
            found.append(label->fullText());
        }
        for (const QWidget* child : widget->findChildren<QWidget*>()) {
            const auto* pill = dynamic_cast<const InventoryStatusPill*>(child); // a pill has no meta-object of its own
            if (pill && pill->isVisibleTo(&sheet)) {
                found.append(pill->text());
            }
        }
    }
    return found;
}

TEST_F(ApplicationUninstallViewTest, APackagedApplicationOpensTheSoftwareCentreOrShowsTheCommandToCopy) {
    // What no package claims among the system's entries is refused, saying why.
    const QString unclaimed = m.desktopEntry(m.system(QStringLiteral("/usr/share/applications/org.gnome.Maps.desktop")),
                                             FixtureMachine::desktopEntryText(QStringLiteral("地图")));
    View& refused = openDirectly(unclaimed, std::nullopt, QStringLiteral("地图"));
    ASSERT_TRUE(settle(refused));
    EXPECT_EQ(banner(refused), QStringLiteral("系统安装的应用请通过其软件包卸载。"));

    const QString id = QStringLiteral("org.gnome.Calculator");
    const QString installation = m.home(QStringLiteral(".local/share/flatpak"));
    const QString entry = m.flatpak(installation, id, FixtureMachine::desktopEntryText(QStringLiteral("计算器")), id);
    const QString data = m.folder(m.home(QStringLiteral(".var/app/")) + id);
    View& sheet = openDirectly(entry, std::nullopt, QStringLiteral("计算器"));
    ASSERT_TRUE(settle(sheet));
    ASSERT_TRUE(sheet.plan());
    ASSERT_EQ(sheet.plan()->route().kind, Kind::vendor);
    EXPECT_TRUE(banner(sheet).isEmpty());
    EXPECT_FALSE(shows(sheet, View::kRemoveName));
    EXPECT_TRUE(labelTexts(sheet, View::kVendorName).contains(QStringLiteral("厂商卸载器")));
    EXPECT_TRUE(labelTexts(sheet, View::kVendorName).contains(QStringLiteral("由 Flatpak（当前用户）安装")));
    EXPECT_FALSE(shows(sheet, View::kCommandName));

    // No software centre: the command to run, never run here, and a button that copies it.
    QSignalSpy idle(&sheet, &View::idle);
    click(sheet, View::kOpenVendorName);
    ASSERT_TRUE(idle.wait(20000));
    const QString command = QStringLiteral("flatpak uninstall --user org.gnome.Calculator");
    EXPECT_EQ(sheet.command(), command);
    EXPECT_EQ(sheet.vendor(), std::nullopt);
    EXPECT_TRUE(shows(sheet, View::kCommandName));
    EXPECT_EQ(sheet.findChild<KitLabel*>(View::kCommandName)->fullText(), command);
    click(sheet, View::kCopyCommandName);
    EXPECT_EQ(SystemPasteboard().read().text, command);
    EXPECT_TRUE(QFileInfo::exists(entry));

    // Coming back while it is still installed changes nothing.
    emit m_activation.becameActive();
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_FALSE(sheet.isRemoved());
    EXPECT_TRUE(banner(sheet).isEmpty());

    // With a software centre registered, it is started at the application.
    const QString opened = m.home(QStringLiteral("opened.txt"));
    const QString script = m.file(m.home(QStringLiteral("bin/centre.sh")),
                                  QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString centre = m.desktopEntry(
        m.home(QStringLiteral(".local/share/applications/org.example.Centre.desktop")),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=软件\nExec=\"%1\" %u\n").arg(script).toUtf8());
    m.file(m.home(QStringLiteral(".config/mimeapps.list")),
           "[Default Applications]\nx-scheme-handler/appstream=org.example.Centre.desktop\n");
    click(sheet, View::kOpenVendorName);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(sheet.vendor(), centre);
    EXPECT_TRUE(shows(sheet, View::kOpenedVendorName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(opened).size() > 0; }, 10000));
    QFile address(opened);
    ASSERT_TRUE(address.open(QIODevice::ReadOnly));
    EXPECT_EQ(address.readAll(), "appstream://org.gnome.Calculator");

    // Uninstalled there: the next return finds it gone, and its data may now go.
    ASSERT_TRUE(QFile::remove(entry));
    ASSERT_TRUE(QDir(installation + QStringLiteral("/app/") + id).removeRecursively());
    emit m_activation.becameActive();
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_TRUE(sheet.isRemoved());
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(heading(sheet), QStringLiteral("待清理数据（1）"));
    EXPECT_EQ(texts(sheet, View::kLeftoversName), QStringList{QStringLiteral("应用容器 · ") + data});
}

TEST_F(ApplicationUninstallViewTest, EachPackageManagerIsNamedWithItsOwnCommand) {
    const QByteArray text = FixtureMachine::desktopEntryText(QStringLiteral("应用"));
    const struct Case {
        const char* name;
        std::function<QString()> make; // the entry
        QString description;
        QString command;
    } cases[] = {
        {"a Debian package",
         [&] {
             m.debianPackage(QStringLiteral("gnome-calculator"),
                             {QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop")});
             return m.desktopEntry(m.system(QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop")), text);
         },
         QStringLiteral("由 Debian 软件包 gnome-calculator 安装"), QStringLiteral("sudo apt remove gnome-calculator")},
        {"a Flatpak of the system",
         [&] { return m.flatpak(m.system(QStringLiteral("/var/lib/flatpak")), QStringLiteral("org.kde.kate"), text); },
         QStringLiteral("由 Flatpak（系统）安装"), QStringLiteral("flatpak uninstall --system org.kde.kate")},
        {"a Snap",
         [&] { return m.snap(QStringLiteral("firefox"), QStringLiteral("firefox"), text); },
         QStringLiteral("由 Snap 软件包 firefox 安装"), QStringLiteral("sudo snap remove firefox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View& sheet = openDirectly(c.make(), std::nullopt, QStringLiteral("应用"));
        ASSERT_TRUE(settle(sheet));
        ASSERT_TRUE(sheet.plan());
        EXPECT_TRUE(labelTexts(sheet, View::kVendorName).contains(c.description));
        EXPECT_FALSE(shows(sheet, View::kRemoveName));
        QSignalSpy idle(&sheet, &View::idle);
        click(sheet, View::kOpenVendorName);
        ASSERT_TRUE(idle.wait(20000));
        EXPECT_TRUE(banner(sheet).isEmpty());
        EXPECT_EQ(sheet.findChild<KitLabel*>(View::kCommandName)->fullText(), c.command);
        click(sheet, View::kCopyCommandName);
        EXPECT_EQ(SystemPasteboard().read().text, c.command);
    }
}

TEST_F(ApplicationUninstallViewTest, AHandInstalledApplicationGoesToTheTrashTogetherWithItsProgram) {
    const struct Case {
        const char* name;
        QString program; // the program Exec starts
        QString moved;   // what goes with the entry
    } cases[] = {
        {"an AppImage", m.home(QStringLiteral("Applications/Zhibi.AppImage")), m.home(QStringLiteral("Applications/Zhibi.AppImage"))},
        {"a folder of its own", m.home(QStringLiteral("opt/zhibi/zhibi")), m.home(QStringLiteral("opt/zhibi"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.command(FileSystem::parentPath(c.program), c.program.mid(c.program.lastIndexOf(QLatin1Char('/')) + 1));
        const QString entry = m.desktopEntry(m_entries + QStringLiteral("/zhibi.desktop"),
                                             FixtureMachine::entryStarting(QStringLiteral("纸笔"), c.program));
        View& sheet = openDirectly(entry, std::nullopt, QStringLiteral("纸笔"));
        ASSERT_TRUE(settle(sheet));
        ASSERT_TRUE(sheet.plan() && sheet.plan()->program());
        EXPECT_TRUE(shows(sheet, View::kProgramName));
        EXPECT_TRUE(labelTexts(sheet, View::kProgramName).contains(QStringLiteral("安装位置")));
        confirm(sheet, View::kRemoveName, QStringLiteral("卸载 纸笔？"), QStringLiteral("卸载应用"));
        EXPECT_TRUE(banner(sheet).isEmpty());
        ASSERT_TRUE(sheet.isRemoved());
        const QString name = c.moved.mid(c.moved.lastIndexOf(QLatin1Char('/')) + 1);
        EXPECT_EQ(texts(sheet, View::kOutcomesName),
                  (QStringList{QStringLiteral("已移到回收站 · ") + entry, QStringLiteral("已移到回收站 · ") + c.moved}));
        EXPECT_EQ(sheet.outcomes().last().destination, trashFiles(name));
        EXPECT_FALSE(QFileInfo::exists(c.moved));
        EXPECT_TRUE(QFileInfo::exists(m.home(QStringLiteral(".local/share/Trash/info/")) + name + QStringLiteral(".trashinfo")));
        EXPECT_TRUE(labelTexts(sheet, View::kProgramName).contains(QStringLiteral("已核实原位置移除")));
        QDir(m.home(QStringLiteral(".local/share/Trash"))).removeRecursively();
    }
}

} // namespace
} // namespace veldmark::test
