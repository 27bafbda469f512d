// The background tasks of a fixture user: the status of each unit, the crontab's entries and what could not be
// read, in the development sheet's section "后台任务" opened through the main window; a first reading that
// fails and its retry, two quick reloads of which only the second applies, and leaving the section while a
// reading is held.
#include "app/browser/SheetParts.h"
#include "app/development/DevelopmentView.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "app/startup/BackgroundView.h"
#include "engine/core/ProcessRunner.h"
#include "support/StartupFixtures.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>
#include <cerrno>

namespace veldmark::test {
namespace {

using Agent = BackgroundInventory::Agent;
using Tool = InventoryOverview::Tool;

TEST(BackgroundPill, APidWinsThenTheLoadState) {
    struct Case {
        const char* name;
        std::optional<qint64> pid;
        std::optional<bool> loaded;
        QString text;
        std::optional<QString> symbol;
        KitColor tint;
    } cases[] = {
        {"a pid, whatever loaded says", 4242, false, QStringLiteral("运行中 · PID 4242"), QStringLiteral("circle.fill"),
         InventoryAppearance::success},
        {"loaded without a process", std::nullopt, true, QStringLiteral("已加载 · 无进程"), std::nullopt,
         InventoryAppearance::warning},
        {"not loaded", std::nullopt, false, QStringLiteral("未加载"), std::nullopt, InventoryAppearance::secondary},
        {"no load state", std::nullopt, std::nullopt, QStringLiteral("无法核实"), std::nullopt,
         InventoryAppearance::secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        agent.label = QStringLiteral("a.service");
        agent.pid = c.pid;
        agent.loaded = c.loaded;
        const BackgroundView::Pill pill = BackgroundView::statePill(agent);
        EXPECT_EQ(pill.text, c.text);
        EXPECT_EQ(pill.symbol, c.symbol);
        EXPECT_EQ(pill.tint, c.tint);
    }
}

class BackgroundSection : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        machine = std::make_unique<StartupMachine>();
        launcher().setStartupSource({machine->patientPlaces(), nullptr});
    }

    void TearDown() override {
        machine->toolFile(QStringLiteral("release"), "");
        QThreadPool::globalInstance()->waitForDone();
        WindowTest::TearDown();
        machine.reset();
    }

    DevelopmentView* openSection() {
        open();
        window().openTool(Tool::development);
        settleEvents();
        auto* sheet = presented<DevelopmentView>();
        if (sheet) {
            sheet->showSection(WorkspaceSection::background);
        }
        return sheet;
    }

    static bool applied(BackgroundView* view) {
        return QTest::qWaitFor([view] { return view->report() || view->error(); }, 20000);
    }

    static QWidget* content(BackgroundView* view) { return view->findChild<QStackedWidget*>()->currentWidget(); }

    std::unique_ptr<StartupMachine> machine;
};

TEST_F(BackgroundSection, UnitsSchedulesAndWhatCouldNotBeRead) {
    machine->userUnit(QStringLiteral("running.service"), StartupMachine::service("/usr/bin/running --serve"));
    machine->userUnit(QStringLiteral("idle.service"), StartupMachine::service("/usr/bin/idle"));
    machine->userUnit(QStringLiteral("timer-only.timer"), "[Timer]\nOnCalendar=daily\n");
    machine->toolFile(QStringLiteral("show"), "Id=running.service\nLoadState=loaded\nMainPID=4242\n\n"
                                              "Id=idle.service\nLoadState=loaded\nMainPID=0\n");
    machine->toolFile(QStringLiteral("crontab.err"), "no crontab for user\n");
    machine->toolFile(QStringLiteral("crontab.code"), "1");
    DevelopmentView* sheet = openSection();
    ASSERT_NE(sheet, nullptr);
    BackgroundView* view = sheet->background();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(sheet->findChild<QWidget*>(BackgroundView::kObservedName)->isVisibleTo(view)) << "no reading yet";
    ASSERT_TRUE(applied(view));
    EXPECT_EQ(content(view), view->list());
    EXPECT_TRUE(sheet->findChild<KitLabel*>(BackgroundView::kObservedName)->fullText().startsWith(QStringLiteral("观测时间：")));
    EXPECT_EQ(view->rowTexts(), (QStringList{QStringLiteral("systemd 用户单元（3）"), QStringLiteral("idle.service · 已加载 · 无进程"),
                                             QStringLiteral("running.service · 运行中 · PID 4242"),
                                             QStringLiteral("timer-only.timer · 未加载"), QStringLiteral("用户定时任务（0）"),
                                             QStringLiteral("暂无用户 crontab 定时任务")}))
        << "no issues, no issues section";
    // A unit's row carries its file's copy and reveal buttons; one without a program is shorter.
    EXPECT_EQ(view->list()->accessibleButton(1, 0)->text(QAccessible::Name), QStringLiteral("复制路径"));
    EXPECT_EQ(view->list()->accessibleButton(1, 1)->text(QAccessible::Name), QStringLiteral("在文件管理器中显示"));
    const auto height = [view](int row) { return view->list()->visualRect(view->list()->model()->index(row, 0)).height(); };
    EXPECT_LT(height(3), height(1));

    // systemctl refuses and the crontab has an entry on its third line: every unit unverified, the issue listed.
    machine->behave("fail");
    machine->toolFile(QStringLiteral("crontab.code"), "0");
    machine->toolFile(QStringLiteral("crontab.err"), "");
    machine->toolFile(QStringLiteral("crontab.out"), "# nightly\n\n30 2 * * * /usr/bin/backup\n");
    QSignalSpy spy(view, &BackgroundView::applied);
    view->findChild<KitButton*>(BackgroundView::kRefreshName)->click();
    ASSERT_TRUE(spy.wait(20000));
    const ScanIssue issue = view->report()->issues.first();
    EXPECT_EQ(view->rowTexts(), (QStringList{QStringLiteral("systemd 用户单元（3）"), QStringLiteral("idle.service · 无法核实"),
                                             QStringLiteral("running.service · 无法核实"), QStringLiteral("timer-only.timer · 无法核实"),
                                             QStringLiteral("用户定时任务（1）"), QStringLiteral("30 2 * * * · 第 3 行"),
                                             QStringLiteral("读取状态（1）"), issue.path + QStringLiteral(" · ") + issue.message}));
    EXPECT_EQ(issue.message, QStringLiteral("无法核实当前用户域的加载状态"));
}

TEST_F(BackgroundSection, LeavingTheSectionDuringALoadAppliesNothing) {
    machine->userUnit(QStringLiteral("a.service"), StartupMachine::service("/usr/bin/a"));
    machine->behave("hold");
    DevelopmentView* sheet = openSection();
    ASSERT_NE(sheet, nullptr);
    QPointer<BackgroundView> first = sheet->background();
    ASSERT_TRUE(first);
    EXPECT_EQ(content(first)->objectName(), BackgroundView::kLoadingName);
    sheet->showSection(WorkspaceSection::overview);
    EXPECT_FALSE(first) << "the section's view goes with it";
    EXPECT_EQ(sheet->background(), nullptr);
    sheet->showSection(WorkspaceSection::background);
    BackgroundView* second = sheet->background();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(content(second)->objectName(), BackgroundView::kLoadingName) << "a new view reads afresh";
    machine->toolFile(QStringLiteral("release"), "");
    ASSERT_TRUE(applied(second));
    EXPECT_EQ(second->rowTexts().first(), QStringLiteral("systemd 用户单元（1）"));
}

class BackgroundViewTest : public StartupFixture {
protected:
    void TearDown() override {
        toolFile(QStringLiteral("release"), "");
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    BackgroundView& make(BackgroundView::Inputs inputs) {
        m_view = std::make_unique<BackgroundView>(std::move(inputs));
        m_view->resize(700, 500);
        m_view->show();
        return *m_view;
    }

    std::unique_ptr<BackgroundView> m_view;
};

TEST_F(BackgroundViewTest, AFailedFirstReadingIsShownAndRetried) {
    int calls = 0;
    BackgroundView::Inputs inputs;
    inputs.places = places();
    inputs.inspect = [&calls](const QString& home, const StartupPlaces& at, const CancellationToken& token) {
        if (++calls == 1) {
            throw SystemError(EACCES, home);
        }
        return BackgroundInventory::inspect(home, at, token);
    };
    BackgroundView& view = make(std::move(inputs));
    QSignalSpy spy(&view, &BackgroundView::applied);
    ASSERT_TRUE(spy.wait(20000));
    auto* failure = view.findChild<InventoryEmptyState*>(BackgroundView::kFailureName);
    EXPECT_EQ(view.findChild<QStackedWidget*>()->currentWidget(), failure);
    ASSERT_TRUE(view.error());
    EXPECT_TRUE(failure->showsMessage());
    EXPECT_EQ(failure->findChild<KitLabel*>(InventoryEmptyState::kMessageName)->fullText(), *view.error());
    bool titled = false;
    for (KitLabel* label : failure->findChildren<KitLabel*>()) {
        titled = titled || label->fullText() == QStringLiteral("后台任务不可用");
    }
    EXPECT_TRUE(titled);

    view.findChild<KitButton*>(BackgroundView::kRefreshName)->click();
    EXPECT_EQ(view.findChild<QStackedWidget*>()->currentWidget(), failure) << "the failure stays until the retry ends";
    ASSERT_TRUE(spy.wait(20000));
    EXPECT_EQ(view.findChild<QStackedWidget*>()->currentWidget(), view.list());
    EXPECT_FALSE(view.error());
}

TEST_F(BackgroundViewTest, OfTwoQuickReloadsOnlyTheSecondApplies) {
    userUnit(QStringLiteral("a.service"), service("/usr/bin/a"));
    BackgroundView::Inputs inputs;
    inputs.places = patientPlaces();
    BackgroundView& view = make(std::move(inputs));
    QSignalSpy spy(&view, &BackgroundView::applied);
    ASSERT_TRUE(spy.wait(20000));

    behave("hold");
    view.refresh();
    userUnit(QStringLiteral("b.service"), service("/usr/bin/b"));
    view.refresh();
    toolFile(QStringLiteral("release"), "");
    ASSERT_TRUE(spy.wait(20000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2) << "the first reload was dropped";
    EXPECT_EQ(view.refreshCount(), 2);
    EXPECT_EQ(view.rowTexts().first(), QStringLiteral("systemd 用户单元（2）"));
}

} // namespace
} // namespace veldmark::test
