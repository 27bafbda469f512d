// The package action sheet opened from the development sheet over a fixture machine whose npm prefix holds a
// recording bin/npm, and a real model over a temporary store with a scanned folder of projects: choosing the
// operation, the impact check, what blocks it, the confirmation and the manager's run.
#include "app/development/DevelopmentView.h"
#include "app/development/PackageActionView.h"
#include "app/development/ToolBrowser.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "support/FixtureMachine.h"
#include "support/PackageFixtures.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <unistd.h>

namespace veldmark::test {
namespace {

using Kind = InstalledTool::Kind;
using Operation = PackageAction::Operation;

class PackageActionViewTest : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        openStore();
        m_prefix = m.system(QStringLiteral("/usr/local"));
        m_package = m.npmPackage(m_prefix, QStringLiteral("left-pad"),
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("left-pad")},
                                             {QStringLiteral("version"), QStringLiteral("1.3.0")}});
        m.file(m_package + QStringLiteral("/index.js"), QByteArray(3000, 'x'));
        m_marks = path(QStringLiteral("marks"));
        manager(0);
        // The scanned folder is a project that declares the package: a possible reference only.
        writeFile(path(QStringLiteral("home/projects/package.json")),
                  R"({"name":"web","dependencies":{"left-pad":"^1.3.0"}})");
    }

    void TearDown() override {
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
        KitWidgetTest::TearDown();
    }

    void manager(int status, const QByteArray& before = {}) {
        recordingManager(m_prefix + QStringLiteral("/bin/npm"), m_marks, status, before);
    }

    InstalledTool leftPad() {
        const DevelopmentInventory inventory =
            DevelopmentInventory::scanLocal(m.home(), QStringList{}, CancellationToken::none(), m.machine());
        for (const InstalledTool& tool : inventory.tools) {
            if (tool.kind == Kind::npm && tool.packageName == QStringLiteral("left-pad")) {
                return tool;
            }
        }
        ADD_FAILURE() << "no left-pad";
        return {};
    }

    // Scans the projects, opens the development sheet on the package and presses its "更新或卸载…".
    PackageActionView& openFromDevelopment() {
        if (!model().source()) {
            addSource(path(QStringLiteral("home/projects")));
        }
        DevelopmentView::Inputs inputs;
        inputs.searchTarget = leftPad();
        inputs.machine = m.machine();
        inputs.journal = path(QStringLiteral("data/.operation-history"));
        inputs.workspace = &m_workspace;
        inputs.pipxCandidates = QStringList{path(QStringLiteral("no/pipx"))};
        if (const std::optional<InventorySource> source = model().source()) {
            inputs.sources = {*source};
        }
        m_view = std::make_unique<DevelopmentView>(std::move(inputs));
        m_view->resize(1000, 640);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
        auto* button = m_view->browser()->detail()->findChild<KitButton*>(ToolBrowser::kPackageName);
        EXPECT_TRUE(button);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->title(), QStringLiteral("更新或卸载…"));
        QTest::mouseClick(button, Qt::LeftButton);
        PackageActionView* sheet = m_view->packageAction();
        EXPECT_TRUE(sheet);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), m_view.get());
        return *sheet;
    }

    // A sheet of its own for a hand-made record.
    std::unique_ptr<PackageActionView> openDirectly(const InstalledTool& tool,
                                                    DiskUsageAccumulator::EntryFault fault = {}) {
        PackageActionView::Inputs inputs;
        inputs.tool = tool;
        inputs.home = m.home();
        inputs.environment = m.environment;
        inputs.workspace = &m_workspace;
        inputs.usageFault = std::move(fault);
        inputs.refresh = [this](auto) { ++m_refreshes; };
        auto sheet = std::make_unique<PackageActionView>(std::move(inputs));
        sheet->show();
        return sheet;
    }

    static bool check(PackageActionView& sheet) {
        QSignalSpy idle(&sheet, &PackageActionView::idle);
        if (!sheet.previewButton()->isEnabled()) {
            return false;
        }
        QTest::mouseClick(sheet.previewButton(), Qt::LeftButton);
        return idle.count() > 0 || idle.wait(20000);
    }
    static void choose(PackageActionView& sheet, Operation operation) {
        QTest::mouseClick(sheet.operationPicker()->segment(operation == Operation::update ? 0 : 1), Qt::LeftButton);
    }
    static bool shows(const PackageActionView& sheet, const QString& name) {
        const QWidget* widget = sheet.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&sheet);
    }
    static QStringList rows(const PackageActionView& sheet, const QString& name) {
        QStringList found;
        for (const InventoryPathRow* row : sheet.findChildren<InventoryPathRow*>(name)) {
            if (row->isVisibleTo(&sheet)) {
                found.append(row->url());
            }
        }
        return found;
    }
    static QString banner(const PackageActionView& sheet) {
        const auto* shown = sheet.findChild<InventoryStatusBanner*>(PackageActionView::kStatusName);
        return shown && shown->isVisibleTo(&sheet) ? shown->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText()
                                                  : QString();
    }

    FixtureMachine m;
    QString m_prefix;
    QString m_package;
    QString m_marks;
    RecordingWorkspace m_workspace;
    std::unique_ptr<DevelopmentView> m_view;
    int m_refreshes = 0;
};

TEST_F(PackageActionViewTest, NpmOffersBothOperationsAndTheVersionFieldFollowsTheChoice) {
    PackageActionView& sheet = openFromDevelopment();
    EXPECT_GE(sheet.minimumWidth(), 640);
    EXPECT_GE(sheet.minimumHeight(), 490);
    KitSegmentedControl* picker = sheet.operationPicker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->segment(0)->text(), QStringLiteral("更新"));
    EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("卸载"));
    EXPECT_EQ(picker->currentIndex(), 1) << "the workspace opens on the uninstall";
    EXPECT_FALSE(sheet.versionEdit()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.previewButton()->title(), QStringLiteral("预览卸载影响"));
    EXPECT_TRUE(sheet.previewButton()->isEnabled());

    choose(sheet, Operation::update);
    EXPECT_EQ(sheet.operation(), Operation::update);
    EXPECT_TRUE(sheet.versionEdit()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.versionEdit()->placeholderText(), QStringLiteral("例如 1.2.3"));
    EXPECT_EQ(sheet.previewButton()->title(), QStringLiteral("预览更新影响"));
    EXPECT_FALSE(sheet.previewButton()->isEnabled());
    QTest::keyClicks(sheet.versionEdit(), QStringLiteral("  "));
    EXPECT_FALSE(sheet.previewButton()->isEnabled()) << "blanks are no version";
    QTest::keyClicks(sheet.versionEdit(), QStringLiteral("1.2.3"));
    EXPECT_TRUE(sheet.previewButton()->isEnabled());
}

TEST_F(PackageActionViewTest, ACheckWithPossibleReferencesPreparesTheCommandAndChangedInputsClearIt) {
    PackageActionView& sheet = openFromDevelopment();
    ASSERT_TRUE(check(sheet));
    ASSERT_TRUE(sheet.impact());
    EXPECT_EQ(sheet.impact()->projectCount, 1);
    EXPECT_TRUE(shows(sheet, PackageActionView::kNoConfirmedName)) << "shown beside possible references";
    EXPECT_EQ(rows(sheet, PackageActionView::kPossibleName),
              QStringList{path(QStringLiteral("home/projects/package.json"))});
    EXPECT_TRUE(rows(sheet, PackageActionView::kConfirmedName).isEmpty());
    EXPECT_TRUE(shows(sheet, PackageActionView::kUsageName));
    EXPECT_FALSE(shows(sheet, PackageActionView::kProblemsName));
    EXPECT_TRUE(banner(sheet).isEmpty());
    ASSERT_TRUE(shows(sheet, PackageActionView::kConfirmSectionName));
    EXPECT_EQ(sheet.confirmButton()->title(), QStringLiteral("确认卸载"));
    const auto* arguments = sheet.findChild<KitLabel*>(PackageActionView::kArgumentsName);
    ASSERT_TRUE(arguments);
    EXPECT_FALSE(arguments->isVisibleTo(&sheet)) << "the command is collapsed at first";
    EXPECT_EQ(arguments->fullText(), QStringLiteral("--prefix ") + m_prefix +
                                         QStringLiteral(" --global --ignore-scripts --no-audit --no-fund uninstall left-pad"));
    EXPECT_FALSE(shows(sheet, PackageActionView::kFactName + QStringLiteral("目标版本")));

    // Switching the operation clears the check and the confirmation.
    choose(sheet, Operation::update);
    EXPECT_FALSE(sheet.impact());
    EXPECT_FALSE(shows(sheet, PackageActionView::kImpactName));
    EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName));
    QTest::keyClicks(sheet.versionEdit(), QStringLiteral(" 2.0.0 "));
    ASSERT_TRUE(check(sheet));
    ASSERT_TRUE(sheet.preview());
    EXPECT_EQ(sheet.confirmButton()->title(), QStringLiteral("确认更新"));
    EXPECT_TRUE(shows(sheet, PackageActionView::kFactName + QStringLiteral("目标版本")));
    EXPECT_TRUE(sheet.findChild<KitLabel*>(PackageActionView::kArgumentsName)->fullText().endsWith(QStringLiteral("install left-pad@2.0.0")));

    // So does typing.
    QTest::keyClick(sheet.versionEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(sheet.impact());
    EXPECT_FALSE(sheet.preview());
    EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName));
    EXPECT_FALSE(test::managerRun(m_marks)) << "nothing ran";
}

TEST_F(PackageActionViewTest, AConfirmedReferenceBlocksBothOperations) {
    // A project environment whose interpreter lies in the package's folder.
    const QString python = m.file(m_package + QStringLiteral("/bin/python"), "#!/bin/sh\n");
    QFile::setPermissions(python, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    writeFile(path(QStringLiteral("home/projects/requirements.txt")), "left-pad\n");
    writeFile(path(QStringLiteral("home/projects/.venv/pyvenv.cfg")), "home = /usr/bin\n");
    m.link(python, path(QStringLiteral("home/projects/.venv/bin/python")));
    PackageActionView& sheet = openFromDevelopment();
    for (const Operation operation : {Operation::uninstall, Operation::update}) {
        SCOPED_TRACE(PackageAction::rawValue(operation).toStdString());
        choose(sheet, operation);
        if (operation == Operation::update) {
            QTest::keyClicks(sheet.versionEdit(), QStringLiteral("1.2.3"));
        }
        ASSERT_TRUE(check(sheet));
        EXPECT_EQ(rows(sheet, PackageActionView::kConfirmedName), QStringList{path(QStringLiteral("home/projects"))});
        EXPECT_FALSE(shows(sheet, PackageActionView::kNoConfirmedName));
        EXPECT_EQ(banner(sheet), QStringLiteral("已核实引用此安装，请先处理引用。"));
        EXPECT_FALSE(sheet.preview());
        EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName));
    }
}

TEST_F(PackageActionViewTest, AnInvalidVersionShowsTheImpactAndTheBannerButNoConfirmation) {
    PackageActionView& sheet = openFromDevelopment();
    choose(sheet, Operation::update);
    QTest::keyClicks(sheet.versionEdit(), QStringLiteral("latest"));
    ASSERT_TRUE(check(sheet));
    EXPECT_TRUE(shows(sheet, PackageActionView::kImpactName));
    EXPECT_EQ(banner(sheet), QStringLiteral("请输入明确的目标版本，例如 1.2.3"));
    EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName));
}

TEST_F(PackageActionViewTest, AManagerExitingWithOneIsReportedAndTheWorkspaceReloadsOnce) {
    manager(1);
    PackageActionView& sheet = openFromDevelopment();
    ASSERT_TRUE(check(sheet));
    const int revision = m_view->state().revision;
    QSignalSpy idle(&sheet, &PackageActionView::idle);
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(banner(sheet), QStringLiteral("管理器退出码 1，正在刷新安装记录。"));
    EXPECT_FALSE(sheet.findChild<InventoryStatusBanner*>(PackageActionView::kStatusName)->hasDismissButton());
    EXPECT_EQ(m_view->state().revision, revision + 1);
    EXPECT_TRUE(shows(sheet, PackageActionView::kImpactName)) << "the check stays on screen";
    EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName)) << "not until a new check";
    EXPECT_TRUE(sheet.previewButton()->isEnabled());
    EXPECT_TRUE(sheet.operationPicker()->isEnabled());
    const std::optional<ManagerRun> run = managerRun(m_marks);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments.last(), QStringLiteral("left-pad"));
    EXPECT_EQ(run->environment.value(QStringLiteral("HOME")), m.home());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
}

TEST_F(PackageActionViewTest, AfterTheReloadTheBannerSaysWhatTheRecordsShow) {
    struct Case {
        const char* name;
        Operation operation;
        QByteArray script; // what the manager does before it exits 0
        QString banner;
    };
    const QByteArray manifest = m_package.toUtf8() + "/package.json";
    const Case cases[] = {
        {"an uninstall that removed nothing", Operation::uninstall, {},
         QStringLiteral("管理器已退出。安装记录未变：left-pad 仍为版本 1.3.0。")},
        {"an uninstall", Operation::uninstall, "rm -r '" + m_package.toUtf8() + "'",
         QStringLiteral("管理器已退出。安装记录显示 left-pad 已移除。")},
        {"an update", Operation::update,
         "printf '{\"name\":\"left-pad\",\"version\":\"2.0.0\"}' > '" + manifest + "'",
         QStringLiteral("管理器已退出。安装记录显示 left-pad 已更新到版本 2.0.0。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.reset();
        writeFile(m_package + QStringLiteral("/package.json"), R"({"name":"left-pad","version":"1.3.0"})");
        manager(0, c.script);
        PackageActionView& sheet = openFromDevelopment();
        choose(sheet, c.operation);
        if (c.operation == Operation::update) {
            QTest::keyClicks(sheet.versionEdit(), QStringLiteral("2.0.0"));
        }
        ASSERT_TRUE(check(sheet));
        QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return banner(sheet) == c.banner; }, 20000)) << banner(sheet).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
    }
}

TEST_F(PackageActionViewTest, WhileTheManagerRunsTheSheetIsBusyAndCannotClose) {
    const QString go = path(QStringLiteral("go"));
    manager(0, "while [ ! -e '" + go.toUtf8() + "' ]; do /bin/sleep 0.05; done");
    PackageActionView& sheet = openFromDevelopment();
    ASSERT_TRUE(check(sheet));
    QSignalSpy idle(&sheet, &PackageActionView::idle);
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isBusy());
    EXPECT_TRUE(sheet.header()->isBusy());
    EXPECT_FALSE(sheet.header()->closeButton()->isEnabled());
    EXPECT_FALSE(sheet.previewButton()->isEnabled());
    EXPECT_FALSE(sheet.operationPicker()->isEnabled());
    EXPECT_FALSE(shows(sheet, PackageActionView::kConfirmSectionName));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible()) << "a running manager keeps the sheet open";

    writeFile(go, "");
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_EQ(banner(sheet), QStringLiteral("管理器已退出，正在刷新安装记录。"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_view->packageAction() == nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
}

TEST_F(PackageActionViewTest, OnlyUninstallsAreOfferedForHomebrewAndPipxAndFactsFallBack) {
    const QString formula = m.formula(m.system(QStringLiteral("/home/linuxbrew/.linuxbrew")), QStringLiteral("wget"),
                                      QStringLiteral("1.24.5"));
    struct Case {
        const char* name;
        Kind kind;
        std::optional<QString> version;
        std::optional<QString> origin;
        QString shownVersion;
        QString shownOrigin;
    };
    const Case cases[] = {
        {"a formula without an origin", Kind::homebrew, QStringLiteral("1.24.5"), std::nullopt, QStringLiteral("1.24.5"),
         QStringLiteral("Homebrew")},
        {"a cask", Kind::homebrew, QStringLiteral("128.0"), QStringLiteral("Homebrew Cask"), QStringLiteral("128.0"),
         QStringLiteral("Homebrew Cask")},
        {"pipx without a version", Kind::pipx, std::nullopt, std::nullopt, QStringLiteral("未知"), QStringLiteral("pipx")},
        {"npm without a version", Kind::npm, std::nullopt, std::nullopt, QStringLiteral("未知"), QStringLiteral("npm 全局包")},
        {"a runtime", Kind::runtime, std::nullopt, std::nullopt, QStringLiteral("未知"), QStringLiteral("工具链")},
        {"an application", Kind::application, std::nullopt, std::nullopt, QStringLiteral("未知"), QStringLiteral("应用")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledTool tool;
        tool.name = QStringLiteral("wget");
        tool.kind = c.kind;
        tool.location = formula;
        tool.evidence = formula + QStringLiteral("/INSTALL_RECEIPT.json");
        tool.version = c.version;
        tool.origin = c.origin;
        tool.packageName = QStringLiteral("wget");
        tool.packagePrefix = m.system(QStringLiteral("/home/linuxbrew/.linuxbrew"));
        const std::unique_ptr<PackageActionView> sheet = openDirectly(tool);
        EXPECT_FALSE(sheet->operationPicker());
        EXPECT_FALSE(sheet->versionEdit()->isVisibleTo(sheet.get()));
        EXPECT_EQ(sheet->previewButton()->title(), QStringLiteral("预览卸载影响"));
        const auto fact = [&](const QString& name) {
            const QWidget* row = sheet->findChild<QWidget*>(PackageActionView::kFactName + name);
            const QList<KitLabel*> labels = row ? row->findChildren<KitLabel*>() : QList<KitLabel*>{};
            return labels.size() == 2 ? labels.at(1)->fullText() : QString();
        };
        EXPECT_EQ(fact(QStringLiteral("程序")), QStringLiteral("wget"));
        EXPECT_EQ(fact(QStringLiteral("安装版本")), c.shownVersion);
        EXPECT_EQ(fact(QStringLiteral("安装渠道")), c.shownOrigin);
    }
}

TEST_F(PackageActionViewTest, APartialMeasurementListsItsProblemsAfterTheChecksOwn) {
    m.file(m.home(QStringLiteral(".zshrc")), "\xff\xfe");
    const QString shared = m.file(m_package + QStringLiteral("/lib/a.js"), "a");
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(m_package + QStringLiteral("/b.js")).constData()), 0);
    const QString unreadable = m_package + QStringLiteral("/index.js");
    InstalledTool tool = leftPad();
    tool.origin.reset();
    const std::unique_ptr<PackageActionView> sheet =
        openDirectly(tool, [unreadable](const QString& entry) { return entry == unreadable ? EACCES : 0; });
    ASSERT_TRUE(check(*sheet));
    const QWidget* usage = sheet->findChild<QWidget*>(PackageActionView::kUsageName);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->findChildren<KitLabel*>().first()->fullText(), QStringLiteral("安装目录占用（部分）"));
    const auto* caption = sheet->findChild<KitLabel*>(PackageActionView::kSharedName);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->fullText(), QStringLiteral("含 2 个硬链接文件，实际释放量可能更少。"));

    auto* toggle = sheet->findChild<KitButton*>(PackageActionView::kProblemsName);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->title(), QStringLiteral("读取问题（2）"));
    auto* list = sheet->findChild<QListView*>(PackageActionView::kProblemListName);
    EXPECT_FALSE(list->isVisibleTo(sheet.get())) << "collapsed at first";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(list->isVisibleTo(sheet.get()));
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_TRUE(list->model()->index(0, 0).data().toString().startsWith(m.home(QStringLiteral(".zshrc")) + QStringLiteral(" · ")));
    EXPECT_TRUE(list->model()->index(1, 0).data().toString().startsWith(unreadable + QStringLiteral(" · ")));
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(PackageActionViewTest, TheKeyboardReachesEveryControlAndEachHasAChineseName) {
    PackageActionView& sheet = openFromDevelopment();
    sheet.activateWindow();
    sheet.operationPicker()->segment(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet.operationPicker()->segment(1), Qt::Key_Left);
    EXPECT_EQ(sheet.operation(), Operation::update);
    QWidget* focus = sheet.operationPicker()->segment(0);
    for (int i = 0; i < 6 && focus != sheet.versionEdit(); ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    ASSERT_EQ(focus, sheet.versionEdit());
    QTest::keyClicks(focus, QStringLiteral("1.2.3"));
    for (int i = 0; i < 6 && focus != sheet.previewButton(); ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    ASSERT_EQ(focus, sheet.previewButton());
    QSignalSpy idle(&sheet, &PackageActionView::idle);
    QTest::keyClick(focus, Qt::Key_Space);
    ASSERT_TRUE(idle.wait(20000));
    ASSERT_TRUE(sheet.preview());

    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&sheet) || !(qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget))) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible);
        const QString name = accessible->text(QAccessible::Name);
        EXPECT_TRUE(std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; }))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " '" << name.toStdString() << "'";
    }
}

} // namespace
} // namespace veldmark::test
