// The system monitor sheet opened through the window over scripted readers, fake running applications and the
// test clock: what each pass shows, failures and their recovery, the hardware popover, the application list
// with its bars and quit requests, the keyboard, and one quit request to a real child through the real layer.
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/monitor/HardwareDetails.h"
#include "app/monitor/MemoryUsageView.h"
#include "app/monitor/MonitorTexts.h"
#include "app/monitor/RunningApplicationList.h"
#include "app/monitor/TrendChart.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/FileSystem.h"
#include "support/FakeRunningApplications.h"
#include "support/FixtureMachine.h"
#include "support/KitSupport.h"
#include "support/MonitorScript.h"

#include <QAccessible>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThreadPool>

namespace veldmark::test {
namespace {

using Policy = RunningApplication::ActivationPolicy;
using Tool = InventoryOverview::Tool;

// Footprints are given in bytes; this factor keeps the scripted values readable.
constexpr quint64 kMiB = 1024 * 1024;
// The cast comes before the shift because 24 << 30 does not fit in a 32-bit int; the result is
// 25,769,803,776 bytes.
constexpr qint64 kInstalled = qint64(24) << 30; // the installed memory the sheet is told, never this machine's

// Connects the sheet to three things the tests control: scripted readers, fake applications and
// the clock. A test changes the script, advances the clock and waits until m_applied shows that
// the pass reached the sheet. Widgets are found by object name, so renaming one breaks these
// tests.
class MonitorSheet : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Has to come after the base set-up and before a sheet is opened, so that the sheet's
        // first pass already reads from the script.
        launcher().setMonitorSources({m_script->readers(), m_applications, m_clock, [] { return kInstalled; }});
    }
    void TearDown() override {
        // Released first: a pass still held in its listing would keep waitForDone from returning.
        // The base then tears the window down with no pass running.
        m_applications->release();
        QThreadPool::globalInstance()->waitForDone();
        WindowTest::TearDown();
    }

    // Opens the tool and waits for the first pass (unless the applications are held).
    // The sheet, then its "硬件详情" popover from its button.
    HardwareDetails* openHardware() {
        openSheet();
        // A failed ASSERT inside openSheet leaves only that function, so the pointer has to be
        // checked again here.
        if (!m_sheet) {
            return nullptr;
        }
        m_sheet->activateWindow();
        named<KitButton>(MemoryUsageView::kHardwareName)->click();
        settleEvents();
        return m_sheet->hardwareDetails();
    }

    // Pass false when the applications are held; the first pass cannot finish then, and waiting
    // for it would run into the timeout.
    void openSheet(bool waitForPass = true) {
        open();
        ASSERT_TRUE(window().toolAvailable(Tool::memory));
        window().openTool(Tool::memory);
        settleEvents();
        m_sheet = presented<MemoryUsageView>();
        ASSERT_TRUE(m_sheet);
        // Results come through the event loop, so none arrived between the presentation and here but one.
        m_applied = m_sheet->state().loading ? 0 : 1;
        // The sheet is the context object, so the connection ends with it. A test that opens a
        // second sheet starts counting afresh.
        QObject::connect(m_sheet, &MemoryUsageView::passApplied, m_sheet, [this] { ++m_applied; });
        if (waitForPass) {
            waitForPasses(1);
        }
    }
    void waitForPasses(int count) {
        // Compares with >= because further passes may arrive while the event loop runs; an exact
        // match could be missed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_applied >= count; }, 20000)) << m_applied << " of " << count;
        settleEvents();
    }
    // Lets the pause run out and waits for the pass it starts.
    void nextPass() {
        // Read before the clock moves, so the pass that the advance sets off is the one counted.
        const int before = m_applied;
        m_clock->advance(3);
        waitForPasses(before + 1);
    }

    template <typename T>
    T* named(const QString& name) {
        T* found = m_sheet->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QString text(const QString& name) { return named<KitLabel>(name)->fullText(); }
    QString metric(const QString& name) { return named<InventoryMetricItem>(name)->value(); }
    // Asks whether the widget would be visible inside the sheet. The answer does not depend on the
    // sheet itself being on the screen.
    bool shown(const QString& name) { return named<QWidget>(name)->isVisibleTo(m_sheet); }
    static QString bannerText(InventoryStatusBanner* banner) {
        return banner->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText();
    }
    static QString description(QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
    }
    RunningApplicationList& list() { return *m_sheet->applicationList(); }
    // Names come in the model's row order, so comparing the list also checks the sorting.
    QStringList listedNames() {
        QStringList names;
        for (const ApplicationMemory& application : list().applicationModel()->applications()) {
            names.append(application.name());
        }
        return names;
    }
    // Gives -1 when no application has the name, which pressQuit turns into a failure.
    int rowOf(const QString& name) { return int(listedNames().indexOf(name)); }
    // The quit button is part of a list row and not a widget of its own, so the click goes to the
    // viewport at the button's rectangle. It takes the same way as a user's click, including on a
    // disabled button.
    void pressQuit(const QString& name) {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().quitRect(row).center());
        settleEvents();
    }
    // Finds the button by its visible text, which includes the application's name on the
    // confirming one. It returns right after the click, so the box is not touched once it has
    // closed.
    void choose(const QString& button) {
        QMessageBox* box = m_sheet->confirmation();
        ASSERT_TRUE(box);
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button) {
                candidate->click();
                settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }

    // Shared with the sheet's sources: the test keeps changing the script while passes read from
    // it.
    std::shared_ptr<MonitorScript> m_script = std::make_shared<MonitorScript>();
    std::shared_ptr<FakeRunningApplications> m_applications = std::make_shared<FakeRunningApplications>();
    // Not owned here; openSheet sets it to the sheet the window presents.
    MemoryUsageView* m_sheet = nullptr;
    int m_applied = 0;
};

TEST_F(MonitorSheet, PassesFillTheReadingsInTurnAndTheChartsComeWithTheThird) {
    // Each reading moves on by 2 user, 1 system and 7 idle parts, 10 in total. Two readings
    // therefore give 20% user, 10% system and 30% altogether.
    m_script->setProcessor(2, 1, 7);
    m_script->setNetwork(1000, 4000);
    m_applications->setApplications({FakeRunningApplications::application(501, QStringLiteral("Editor"))});
    m_script->setFootprints({{501, 300 * kMiB}});
    openSheet();

    EXPECT_EQ(metric(QStringLiteral("monitorTemperature")), QStringLiteral("48 °C"));
    EXPECT_EQ(metric(QStringLiteral("monitorFan")), MonitorTexts::fanSpeed(1850)) << "the fastest fan";
    EXPECT_EQ(metric(QStringLiteral("monitorDisk")), QStringLiteral("60%"));
    EXPECT_TRUE(text(QStringLiteral("monitorCapacity")).startsWith(QStringLiteral("可用 ")));
    EXPECT_TRUE(shown(QStringLiteral("monitorMemory")));
    EXPECT_EQ(text(QStringLiteral("monitorMemoryPercent")), QStringLiteral("25%"));
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Editor")});
    EXPECT_TRUE(list().isVisibleTo(m_sheet));
    EXPECT_FALSE(shown(MemoryUsageView::kLoadingName));
    // Processor and network values are differences between two readings, so the first pass can
    // only say that it is collecting.
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuPercent"))) << "one reading gives no sample";
    EXPECT_EQ(text(QStringLiteral("monitorCpuText")), QStringLiteral("正在采集 CPU 使用率…"));
    EXPECT_EQ(text(QStringLiteral("monitorNetworkText")), QStringLiteral("正在采集网络速率…"));
    // The dash is meant for the eye; the accessible description says in words that there is no
    // reading.
    for (const QString& name : {QStringLiteral("monitorUpload"), QStringLiteral("monitorDownload")}) {
        EXPECT_EQ(text(name), QStringLiteral("—"));
        EXPECT_EQ(description(named<KitLabel>(name)), QStringLiteral("暂无读数"));
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named<KitLabel>(QStringLiteral("monitorUpload")))
                  ->text(QAccessible::Name),
              QStringLiteral("上传"));

    // The second reading gives the first difference. It is enough for the numbers, but a chart
    // needs two points.
    nextPass();
    EXPECT_TRUE(shown(QStringLiteral("monitorCpuPercent")));
    EXPECT_EQ(text(QStringLiteral("monitorCpuPercent")), QStringLiteral("30%"));
    EXPECT_EQ(text(QStringLiteral("monitorCpuShares")), QStringLiteral("用户 20% · 系统 10%"));
    EXPECT_EQ(text(QStringLiteral("monitorUpload")), MonitorTexts::speed(1000));
    EXPECT_EQ(text(QStringLiteral("monitorDownload")), MonitorTexts::speed(4000));
    EXPECT_EQ(description(named<KitLabel>(QStringLiteral("monitorDownload"))), MonitorTexts::speed(4000));
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuChart"))) << "one value is no line yet";
    EXPECT_FALSE(shown(QStringLiteral("monitorNetworkChart")));

    // Three readings make two samples, the fewest that draw a line, and the chart takes the place
    // of the collecting text.
    nextPass();
    EXPECT_TRUE(shown(QStringLiteral("monitorCpuChart")));
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuText")));
    EXPECT_TRUE(shown(QStringLiteral("monitorNetworkChart")));
    const auto* network = named<TrendChart>(QStringLiteral("monitorNetworkChart"));
    ASSERT_EQ(network->series().size(), 2);
    EXPECT_EQ(network->series().at(0).values, (QList<double>{1000, 1000})) << "upload first";
    EXPECT_EQ(network->series().at(1).values, (QList<double>{4000, 4000})) << "download over it";
    // Both series share one scale, set by the largest value in either: 4000 from the download,
    // although the upload stays at 1000.
    EXPECT_EQ(network->scale(), 4000);

    // Thirty-one values: the oldest goes.
    m_script->setProcessor(1, 0, 9);
    // Two samples exist already, so 29 more make 31 and the limit of 30 drops the first. What
    // remains is one 0.3 from the old load and 29 times 0.1, since the new load is 1 part in 10.
    for (int i = 0; i < 29; ++i) {
        nextPass();
    }
    const auto* cpu = named<TrendChart>(QStringLiteral("monitorCpuChart"));
    ASSERT_EQ(cpu->series().size(), 1);
    ASSERT_EQ(cpu->series().first().values.size(), 30);
    EXPECT_DOUBLE_EQ(cpu->series().first().values.first(), 0.3) << "the second value is the oldest kept";
    EXPECT_DOUBLE_EQ(cpu->series().first().values.last(), 0.1);
    EXPECT_EQ(network->series().at(0).values.size(), 30);
}

TEST_F(MonitorSheet, AProcessorFailureShowsItsTextAndTheHistoryStartsAgain) {
    openSheet();
    nextPass();
    nextPass();
    ASSERT_TRUE(shown(QStringLiteral("monitorCpuChart")));

    // A failed reading drops the collected samples and the previous reading. A difference taken
    // across the gap would not describe one interval.
    m_script->failProcessor();
    nextPass();
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuChart")));
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuPercent")));
    EXPECT_TRUE(text(QStringLiteral("monitorCpuText")).startsWith(QStringLiteral("CPU 使用率无法读取 · ")))
        << text(QStringLiteral("monitorCpuText")).toStdString();
    EXPECT_TRUE(m_sheet->state().cpuHistory.isEmpty());

    m_script->failProcessor(false);
    // Recovery takes the same three steps as opening: this reading is only a base, the next gives
    // the percentage, and the one after it brings the chart back.
    nextPass();
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuPercent"))) << "no previous reading, no value";
    EXPECT_EQ(text(QStringLiteral("monitorCpuText")), QStringLiteral("正在采集 CPU 使用率…"));
    nextPass();
    EXPECT_TRUE(shown(QStringLiteral("monitorCpuPercent")));
    EXPECT_FALSE(shown(QStringLiteral("monitorCpuChart")));
    nextPass();
    EXPECT_TRUE(shown(QStringLiteral("monitorCpuChart")));

    // Network readings fail separately from the processor's, with their own text and with the dash
    // back in place of the speeds.
    m_script->failNetwork();
    nextPass();
    EXPECT_TRUE(text(QStringLiteral("monitorNetworkText")).startsWith(QStringLiteral("网络速率无法读取 · ")));
    EXPECT_EQ(text(QStringLiteral("monitorUpload")), QStringLiteral("—"));
    EXPECT_EQ(description(named<KitLabel>(QStringLiteral("monitorUpload"))), QStringLiteral("暂无读数"));
}

TEST_F(MonitorSheet, AMemoryFailureRemovesTheBlockAndShowsTheBannerUntilTheNextReading) {
    m_applications->setApplications({FakeRunningApplications::application(501, QStringLiteral("Editor"))});
    openSheet();
    auto* banner = named<InventoryStatusBanner>(MemoryUsageView::kReadErrorName);
    EXPECT_FALSE(banner->isVisibleTo(m_sheet));

    // Only the memory reading fails. The list and the disk value must still be filled by the same
    // pass.
    m_script->setMemory(std::nullopt);
    nextPass();
    EXPECT_FALSE(shown(QStringLiteral("monitorMemory")));
    EXPECT_TRUE(banner->isVisibleTo(m_sheet));
    EXPECT_EQ(banner->kind(), InventoryStatusBanner::Kind::warning);
    // The banner cannot be closed by hand; it describes a present state and goes away with the
    // next successful reading.
    EXPECT_FALSE(banner->hasDismissButton());
    EXPECT_TRUE(bannerText(banner).startsWith(QStringLiteral("无法读取系统内存 · "))) << bannerText(banner).toStdString();
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Editor")}) << "the list stays";
    EXPECT_EQ(metric(QStringLiteral("monitorDisk")), QStringLiteral("60%")) << "and the other readings";

    m_script->setMemory(MemoryUsage{1000, 500, 0});
    nextPass();
    EXPECT_TRUE(shown(QStringLiteral("monitorMemory")));
    EXPECT_FALSE(banner->isVisibleTo(m_sheet));
}

TEST_F(MonitorSheet, ThePopoverListsEachFanAndEscapeClosesItThenTheSheet) {
    HardwareDetails* details = openHardware();
    // Checks the pointer before using it, because openHardware returns null when the sheet did not
    // open.
    ASSERT_TRUE(details && details->isVisible());
    EXPECT_TRUE(m_sheet->showsHardware());
    EXPECT_EQ(QApplication::focusWidget(), details) << "focus moves into the popover";
    const QString installed = MonitorTexts::memory(quint64(kInstalled));
    using Rows = QList<std::pair<QString, QString>>;
    // The popover has a numbered row for each fan, 1200 and 1850, where the sheet's single metric
    // shows only the faster one.
    EXPECT_EQ(details->shownRows(), (Rows{{QStringLiteral("CPU 温度"), QStringLiteral("48 °C")},
                                          {QStringLiteral("风扇 1"), MonitorTexts::fanSpeed(1200)},
                                          {QStringLiteral("风扇 2"), MonitorTexts::fanSpeed(1850)},
                                          {QStringLiteral("物理内存"), installed},
                                          {QStringLiteral("系统磁盘"), text(QStringLiteral("monitorCapacity"))}}));
    EXPECT_FALSE(details->findChild<KitLabel*>(HardwareDetails::kDiskErrorName)->isVisibleTo(details));

    // The next pass brings its readings into the open popover.
    m_script->setSensors(HardwareSensors{std::nullopt, QList<double>{}});
    m_script->setMemory(std::nullopt);
    m_script->setDisk(std::nullopt);
    nextPass();
    // An empty fan list is a successful reading of a machine without fans. A missing list means
    // that the reading failed, and it gets another text further down.
    EXPECT_EQ(metric(QStringLiteral("monitorFan")), QStringLiteral("无风扇"));
    EXPECT_EQ(metric(QStringLiteral("monitorTemperature")), QStringLiteral("无法读取"));
    EXPECT_EQ(metric(QStringLiteral("monitorDisk")), QStringLiteral("无法读取"));
    EXPECT_EQ(details->shownRows(), (Rows{{QStringLiteral("CPU 温度"), QStringLiteral("无法读取")},
                                          {QStringLiteral("风扇"), QStringLiteral("无风扇")},
                                          {QStringLiteral("物理内存"), installed},
                                          {QStringLiteral("系统磁盘"), QStringLiteral("磁盘容量无法读取")}}))
        << "the installed memory whatever the memory reading says";
    auto* diskError = details->findChild<KitLabel*>(HardwareDetails::kDiskErrorName);
    EXPECT_TRUE(diskError->isVisibleTo(details));
    EXPECT_FALSE(diskError->fullText().isEmpty());

    // The fan list is now absent and not empty, while the temperature is present, so the two
    // sensor values are judged separately.
    m_script->setSensors(HardwareSensors{50, std::nullopt});
    nextPass();
    EXPECT_EQ(details->shownRows().at(1), std::pair(QStringLiteral("风扇"), QStringLiteral("无法读取")));

    // Sent to whatever has the focus, as a real key press would be. While the popover is open it
    // must take Escape before the sheet does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(details->isVisible());
    EXPECT_FALSE(m_sheet->showsHardware());
    EXPECT_TRUE(state().showsMemoryUsage) << "the first Escape closes only the popover";
    QTest::keyClick(m_sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsMemoryUsage);
}

TEST_F(MonitorSheet, AllZeroSpeedsKeepTheScaleAtOneAndRefreshKeepsTheHistories) {
    m_script->setNetwork(0, 0);
    openSheet();
    nextPass();
    nextPass();
    const auto* network = named<TrendChart>(QStringLiteral("monitorNetworkChart"));
    ASSERT_TRUE(network->isVisibleTo(m_sheet));
    // With nothing but zeros the largest value would be 0, which cannot be used to scale a chart;
    // the lower limit is 1.
    EXPECT_EQ(network->scale(), 1);
    EXPECT_EQ(text(QStringLiteral("monitorUpload")), MonitorTexts::speed(0));

    // Both counters are read before the click, so the pass it starts is measured alone.
    const int readings = m_script->readings();
    const int applied = m_applied;
    named<KitButton>(MemoryUsageView::kRefreshName)->click();
    waitForPasses(applied + 1);
    EXPECT_EQ(m_script->readings(), readings + 1) << "at once, without the pause";
    // Three passes gave two samples, and the refresh adds the fourth reading and so the third
    // sample. A cleared history would have none.
    EXPECT_EQ(m_sheet->state().cpuHistory.size(), 3) << "the histories stay";
    EXPECT_EQ(m_sheet->state().rates.size(), 3);
    // The old loop's pause runs out without a pass; the new loop's brings one.
    nextPass();
    // One reading from the refresh and one from this pause. If the loop from before the refresh
    // were still running, there would be a third.
    EXPECT_EQ(m_script->readings(), readings + 2);
}

TEST_F(MonitorSheet, ClosingDuringAHeldPassAppliesNothingAndNoPassFollows) {
    openSheet();
    // A copy of the state from before the held pass, to compare with after the sheet has closed.
    const MonitorState before = m_sheet->state();
    m_applications->hold();
    m_clock->advance(3);
    // Waits until the pass is really inside the listing, so that the sheet closes in the middle of
    // a pass and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_applications->heldListings() == 1; }, 20000));
    // Becomes null if closing deletes the sheet, which is why the state is checked only while it
    // still exists.
    QPointer<MemoryUsageView> sheet = m_sheet;
    const int applied = m_applied;
    m_sheet->header()->closeButton()->click();
    settleEvents();
    EXPECT_FALSE(state().showsMemoryUsage);
    // Changed while the pass is held, so that a result applied after closing would show as a lost
    // memory reading.
    m_script->setMemory(std::nullopt);
    m_applications->release();
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_EQ(m_applied, applied);
    if (sheet) {
        EXPECT_TRUE(sheet->state().usage) << "the held pass's failure never reached the sheet";
        EXPECT_EQ(sheet->state().cpuHistory, before.cpuHistory);
    }
    const int readings = m_script->readings();
    // Ten times the usual pause: a loop that survived the closing would have read again by now.
    m_clock->advance(30);
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_EQ(m_script->readings(), readings);
}

TEST_F(MonitorSheet, TheSpinnerShowsOnlyUntilTheFirstPassThenTheEmptyState) {
    m_applications->hold();
    // Does not wait, because the first pass is held and the sheet has to be examined before any
    // result.
    openSheet(false);
    EXPECT_TRUE(shown(MemoryUsageView::kLoadingName));
    EXPECT_FALSE(list().isVisibleTo(m_sheet));
    EXPECT_EQ(metric(QStringLiteral("monitorTemperature")), QStringLiteral("—"));
    // Before the first reading the capacity line shows only its title.
    EXPECT_EQ(text(QStringLiteral("monitorCapacity")), QStringLiteral("系统磁盘"));
    EXPECT_FALSE(shown(QStringLiteral("monitorMemory")));
    m_applications->release();
    waitForPasses(1);
    EXPECT_FALSE(shown(MemoryUsageView::kLoadingName));
    EXPECT_TRUE(shown(MemoryUsageView::kEmptyName));

    // The new application is known to the fake, but the held pass has not delivered it, so the
    // empty state must stay until the release.
    m_applications->setApplications({FakeRunningApplications::application(501, QStringLiteral("Editor"))});
    m_applications->hold();
    named<KitButton>(MemoryUsageView::kRefreshName)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_applications->heldListings() == 1; }, 20000));
    settleEvents();
    EXPECT_FALSE(shown(MemoryUsageView::kLoadingName)) << "a restart keeps what the last pass showed";
    EXPECT_TRUE(shown(MemoryUsageView::kEmptyName));
    m_applications->release();
    // Counts from the opening: the first pass and the one started by the refresh.
    waitForPasses(2);
    EXPECT_TRUE(list().isVisibleTo(m_sheet));
}

// A bar's width is the footprint divided by the largest one, times the name cell's width. 400 of
// 800 MiB gives half the cell, and an application without a footprint gets none and sorts last.
TEST_F(MonitorSheet, BarsFollowTheLargestFootprintAndUnreadOnesSaySo) {
    m_applications->setApplications({FakeRunningApplications::application(501, QStringLiteral("Small")),
                                     FakeRunningApplications::application(502, QStringLiteral("Large")),
                                     FakeRunningApplications::application(503, QStringLiteral("Unread"))});
    m_script->setFootprints({{501, 400 * kMiB}, {502, 800 * kMiB}});
    openSheet();
    ASSERT_EQ(listedNames(), (QStringList{QStringLiteral("Large"), QStringLiteral("Small"), QStringLiteral("Unread")}));
    const ApplicationListModel& rows = *list().applicationModel();
    const struct {
        const char* name;
        int row;
        double share;
        QString memory;
    } cases[] = {
        {"the peak fills its cell", 0, 1.0, MonitorTexts::memory(800 * kMiB)},
        {"half the peak, half the cell", 1, 0.5, MonitorTexts::memory(400 * kMiB)},
        {"no footprint, no bar", 2, 0.0, QStringLiteral("无法读取")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The widths are fractions of a cell, so they are compared with a small tolerance and not
        // for equality.
        EXPECT_NEAR(list().barRect(c.row).width(), list().nameCell(c.row).width() * c.share, 0.01);
        EXPECT_EQ(rows.index(c.row).data(ApplicationListModel::MemoryRole).toString(), c.memory);
    }
    // Guards the comparisons above, which would all hold if the cells had no width.
    EXPECT_GT(list().nameCell(0).width(), 100);

    // With no footprint at all the peak is 0. Every share must then be 0 and not the result of a
    // division by it.
    m_script->setFootprints({});
    nextPass();
    EXPECT_EQ(rows.peak(), 0u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rows.index(row).data(ApplicationListModel::MemoryRole).toString(), QStringLiteral("无法读取"));
        EXPECT_EQ(list().barRect(row).width(), 0);
    }
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("Large"), QStringLiteral("Small"), QStringLiteral("Unread")}))
        << "by name when nothing was read";

    // An application that ends leaves the list with the next pass.
    m_applications->end(502);
    nextPass();
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("Small"), QStringLiteral("Unread")}));
}

TEST_F(MonitorSheet, ThisProgramAndAccessoryApplicationsCannotBeAskedToQuit) {
    // The real process ID of the test program, because that is how the sheet can tell its own
    // entry from the others.
    const auto self = qint32(QCoreApplication::applicationPid());
    m_applications->setApplications({FakeRunningApplications::application(self, QStringLiteral("Lumaro")),
                                     FakeRunningApplications::application(601, QStringLiteral("Tray"), Policy::accessory),
                                     FakeRunningApplications::application(602, QStringLiteral("Viewer"))});
    openSheet();
    // The quit action is the row's button number 0. It is fetched by name on each call, since the
    // rows are sorted and their numbers can change.
    const auto quitItem = [this](const QString& name) { return list().accessibleButton(rowOf(name), 0); };
    for (const auto& [name, enabled] : {std::pair(QStringLiteral("Lumaro"), false),
                                        std::pair(QStringLiteral("Tray"), false),
                                        std::pair(QStringLiteral("Viewer"), true)}) {
        SCOPED_TRACE(name.toStdString());
        QAccessibleInterface* item = quitItem(name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("退出 ") + name);
        EXPECT_EQ(item->role(), QAccessible::PushButton);
        // The accessible state must agree with what a click does, so that assistive technology
        // does not offer an action that is refused.
        EXPECT_EQ(!item->state().disabled, enabled);
    }
    pressQuit(QStringLiteral("Tray"));
    pressQuit(QStringLiteral("Lumaro"));
    EXPECT_FALSE(m_sheet->confirmation()) << "a disabled button asks nothing";
    EXPECT_TRUE(m_applications->quitRequests().isEmpty());
}

TEST_F(MonitorSheet, AConfirmedQuitIsRequestedReportedAndFollowedByAPass) {
    m_applications->setApplications({FakeRunningApplications::application(701, QStringLiteral("Editor")),
                                     FakeRunningApplications::application(702, QStringLiteral("Viewer"))});
    m_script->setFootprints({{701, 200 * kMiB}, {702, 100 * kMiB}});
    openSheet();

    // Cancelling asks nothing.
    pressQuit(QStringLiteral("Viewer"));
    ASSERT_TRUE(m_sheet->confirmation());
    // The application waiting for an answer is stored beside the dialog, and cancelling clears it
    // without sending a request.
    ASSERT_TRUE(m_sheet->pendingQuit());
    EXPECT_EQ(m_sheet->pendingQuit()->id(), 702);
    choose(QStringLiteral("取消"));
    EXPECT_FALSE(m_sheet->pendingQuit());
    EXPECT_TRUE(m_applications->quitRequests().isEmpty());

    // The dialog keeps the application it was shown with while a pass reorders the list under it.
    pressQuit(QStringLiteral("Viewer"));
    QMessageBox* box = m_sheet->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("退出应用？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Viewer 将收到正常退出请求。"));
    // Modal only to its window, so passes go on and the list can change behind the open dialog.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The footprints change places, which moves Viewer from row 1 to row 0 while its dialog is
    // open. Confirming must still reach 702; a remembered row number would now reach 701.
    m_script->setFootprints({{701, 100 * kMiB}, {702, 200 * kMiB}});
    nextPass();
    ASSERT_EQ(rowOf(QStringLiteral("Viewer")), 0);
    // Read after the reordering pass, so that only the pass caused by the confirmation is counted.
    const int readings = m_script->readings();
    const int applied = m_applied;
    choose(QStringLiteral("退出 Viewer"));
    EXPECT_EQ(m_applications->quitRequests(), QList<qint32>{702});
    EXPECT_EQ(m_sheet->status(), QStringLiteral("已请求退出 Viewer"));
    auto* banner = named<InventoryStatusBanner>(MemoryUsageView::kStatusName);
    EXPECT_TRUE(banner->isVisibleTo(m_sheet));
    EXPECT_EQ(banner->kind(), InventoryStatusBanner::Kind::info);
    EXPECT_EQ(bannerText(banner), QStringLiteral("已请求退出 Viewer"));
    // The clock is not advanced here, so this pass can only come from the confirmation.
    waitForPasses(applied + 1);
    EXPECT_EQ(m_script->readings(), readings + 1) << "a pass at once";

    // A second request replaces the text; the banner's close button removes it.
    pressQuit(QStringLiteral("Editor"));
    choose(QStringLiteral("退出 Editor"));
    // Checked on the same banner as before: a second request changes its text and does not add
    // another banner.
    EXPECT_EQ(bannerText(banner), QStringLiteral("已请求退出 Editor"));
    banner->findChild<QAbstractButton*>(InventoryStatusBanner::kDismissName)->click();
    settleEvents();
    EXPECT_FALSE(m_sheet->status());
    EXPECT_FALSE(banner->isVisibleTo(m_sheet));
}

TEST_F(MonitorSheet, AQuitOfAnEndedApplicationChangesNothingAndARefusalIsReported) {
    m_applications->setApplications({FakeRunningApplications::application(701, QStringLiteral("Editor")),
                                     FakeRunningApplications::application(702, QStringLiteral("Viewer"))});
    openSheet();
    pressQuit(QStringLiteral("Editor"));
    // Ends while the dialog is open, so the confirmed request finds nothing to send to. No status
    // is set and no pass starts.
    m_applications->end(701);
    const int readings = m_script->readings();
    choose(QStringLiteral("退出 Editor"));
    // There is no pass to wait for, so the pool and the event queue are drained instead. A pass
    // started by mistake would be counted by then.
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_FALSE(m_sheet->status()) << "no banner";
    EXPECT_EQ(m_script->readings(), readings) << "no restart";
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("Editor"), QStringLiteral("Viewer")}))
        << "it leaves the list with the next pass";

    // The request now fails for an application that still runs, so the user is told and a new pass
    // begins.
    m_applications->setQuitAnswer(RunningApplications::QuitRequest::notSent);
    pressQuit(QStringLiteral("Viewer"));
    const int applied = m_applied;
    choose(QStringLiteral("退出 Viewer"));
    EXPECT_EQ(m_sheet->status(), QStringLiteral("无法请求退出 Viewer"));
    waitForPasses(applied + 1);
    // Still only one more than at the start of the test: the ended application caused none, and
    // the refused request caused one.
    EXPECT_EQ(m_script->readings(), readings + 1) << "a pass at once all the same";
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Viewer")});
}

TEST_F(MonitorSheet, TabReachesEveryActionAndSpacePressesIt) {
    m_applications->setApplications({FakeRunningApplications::application(701, QStringLiteral("Editor")),
                                     FakeRunningApplications::application(702, QStringLiteral("Viewer"))});
    m_script->setFootprints({{701, 200 * kMiB}, {702, 100 * kMiB}});
    openSheet();
    m_sheet->activateWindow();
    QApplication::setActiveWindow(m_sheet);
    named<KitButton>(MemoryUsageView::kRefreshName)->setFocus(Qt::TabFocusReason);
    QStringList reached;
    // The limit of 12 presses ends the loop even if the focus circles without reaching eight
    // buttons.
    for (int i = 0; i < 12 && reached.size() < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // The list is one widget with its own focus on the row buttons inside it. The name
        // therefore comes from the focused button and not from the widget.
        if (focus == &list()) {
            const auto place = list().focusedButton();
            ASSERT_TRUE(place);
            reached.append(list().accessibleButton(place->first, place->second)->text(QAccessible::Name));
        } else if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
            reached.append(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
        }
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Only presence is checked, so other buttons may stand between these without breaking the
    // test.
    for (const QString& expected : {QStringLiteral("刷新"), QStringLiteral("硬件详情"), QStringLiteral("退出 Editor"),
                                   QStringLiteral("退出 Viewer")}) {
        EXPECT_TRUE(reached.contains(expected)) << expected.toStdString() << " in " << reached.join(u", ").toStdString();
    }

    // A pass that moves the focused row keeps the focus on its application.
    list().setFocus(Qt::TabFocusReason);
    // Focuses Viewer's button in row 1; the new footprints then move that application to row 0.
    list().setFocusedButton(rowOf(QStringLiteral("Viewer")), 0);
    m_script->setFootprints({{701, 100 * kMiB}, {702, 200 * kMiB}});
    nextPass();
    ASSERT_TRUE(list().focusedButton());
    EXPECT_EQ(list().focusedButton()->first, rowOf(QStringLiteral("Viewer")));
    // Shows that the key acts on the application and not on the old row, where Editor is now.
    QTest::keyClick(&list(), Qt::Key_Space);
    settleEvents();
    ASSERT_TRUE(m_sheet->pendingQuit());
    EXPECT_EQ(m_sheet->pendingQuit()->name(), QStringLiteral("Viewer"));
    choose(QStringLiteral("取消"));

    named<KitButton>(MemoryUsageView::kHardwareName)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(named<KitButton>(MemoryUsageView::kHardwareName), Qt::Key_Space);
    settleEvents();
    EXPECT_TRUE(m_sheet->hardwareDetails()->isVisible());
    // Closes the popover before the sheet and the window are torn down.
    m_sheet->hardwareDetails()->close();
}

// What the popover shows is on the accessibility bus: each row read whole, and Tab goes from row to row
// inside the popover, whose readings stay on the row the keyboard is on when the next pass comes.
TEST_F(MonitorSheet, ThePopoversRowsAreHeardAndReachedByTab) {
    HardwareDetails* details = openHardware();
    ASSERT_TRUE(details && details->isVisible());
    QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(details);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->text(QAccessible::Name), QStringLiteral("硬件详情"));
    QStringList heard;
    for (int i = 0; i < popover->childCount(); ++i) {
        // Hidden children are left out, because only what is shown may count as heard.
        if (QAccessibleInterface* child = popover->child(i); child && !child->state().invisible) {
            heard.append(child->text(QAccessible::Name));
        }
    }
    const QList<std::pair<QString, QString>> rows = details->shownRows();
    ASSERT_FALSE(rows.isEmpty());
    // Two names are expected for each row: the title by itself, and the title with its value,
    // which is what the focused row reads out.
    for (const auto& [title, value] : rows) {
        EXPECT_TRUE(heard.contains(title)) << title.toStdString();
        EXPECT_TRUE(heard.contains(title + QLatin1Char(' ') + value)) << heard.join(u'|').toStdString();
    }

    QStringList reached;
    // Focus begins on the popover itself, so one Tab for each row goes from the first row to the
    // last. The comparison below also fixes their order.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settleEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->window(), details) << "Tab stays inside the popover";
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(focused);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->state().focused);
        reached.append(row->text(QAccessible::Name));
    }
    QStringList expected;
    for (const auto& [title, value] : rows) {
        expected.append(title + QLatin1Char(' ') + value);
    }
    EXPECT_EQ(reached, expected);

    // The same widget has to keep the focus, so the rows must be updated in place; building them
    // anew would lose the keyboard's position.
    QWidget* last = QApplication::focusWidget();
    // The temperature changes from 48 to 61, while two fans remain, so the values differ but the
    // number of rows does not.
    m_script->setSensors(HardwareSensors{61, QList<double>{1200, 1850}});
    nextPass();
    EXPECT_EQ(QApplication::focusWidget(), last) << "a new reading keeps the row";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(details->isVisible()) << "Escape on a row closes the popover";
    EXPECT_TRUE(state().showsMemoryUsage);
}

TEST_F(MonitorSheet, TextStandsOutInBothAppearances) {
    m_applications->setApplications({FakeRunningApplications::application(701, QStringLiteral("Editor")),
                                     FakeRunningApplications::application(702, QStringLiteral("Viewer"))});
    // Only one of the two applications has a footprint, so the list shows a value in one row and
    // the unread text in the other.
    m_script->setFootprints({{701, 200 * kMiB}});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Holds for one turn of the loop; the sheet is opened inside it, so it is built and
        // painted in that appearance.
        AppearanceScope appearance(dark);
        openSheet();
        nextPass();
        const QImage picture = m_sheet->grab().toImage();
        for (KitLabel* label : m_sheet->findChildren<KitLabel*>()) {
            // A hidden or empty label has no pixels of text that could be measured.
            if (!label->isVisibleTo(m_sheet) || label->fullText().isEmpty()) {
                continue;
            }
            SCOPED_TRACE(label->fullText().toStdString());
            EXPECT_GE(renderedContrast(picture, QRect(label->mapTo(m_sheet, QPoint(0, 0)), label->size())), 4.5);
        }
        // The rows are painted by the list and contain no labels, so the loop above does not reach
        // them. They are measured in a picture of the viewport, whose coordinates nameCell uses.
        const QImage rows = list().viewport()->grab().toImage();
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            // Cuts 44 from the left and 8 from the other sides, so that the icon and the cell's
            // edge do not count as text.
            const QRect name = list().nameCell(row).adjusted(44, 8, -8, -8); // the text, past the icon
            EXPECT_GE(renderedContrast(rows, name), 4.5);
        }
        // Closes the sheet so that the next appearance starts with a new one.
        m_sheet->reject();
        settleEvents();
    }
}

// The real layer in this session: a child started from a generated desktop entry.
class MonitorSheetSession : public WindowTest {};

// Runs the request against a real process: a copied program is started, matched to its desktop
// entry, confirmed in the dialog and ended by a signal. The processor, memory, network and disk
// readings stay scripted, so only the applications and their footprints depend on the session.
TEST_F(MonitorSheetSession, AChildOfADesktopEntryIsListedAskedToQuitAndLeavesTheList) {
    FixtureMachine machine;
    const QString program = machine.system(QStringLiteral("/opt/probe/probe-app"));
    QDir().mkpath(QFileInfo(program).path());
    // The copy has a path of its own, the one the desktop entry's Exec line gives, so the child
    // can be matched to this entry and not to another running sleep.
    ASSERT_TRUE(QFile::copy(FileSystem::realPath(QStringLiteral("/bin/sleep")), program));
    // The copy must be executable by its owner, or the child below could not start.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entries = machine.system(QStringLiteral("/usr/share/applications"));
    machine.desktopEntry(entries + QStringLiteral("/org.example.Probe.desktop"),
                         (QStringLiteral("[Desktop Entry]\nType=Application\nName=探针\nExec=") + program +
                          QStringLiteral(" 600\n"))
                             .toUtf8());
    ProcRunningApplications::Options options;
    options.machine = machine.machine();
    options.applicationRoots = QStringList{entries};
    auto applications = std::make_shared<ProcRunningApplications>(std::move(options));
    auto script = std::make_shared<MonitorScript>();
    MonitorPass::Readers readers = script->readers();
    // Replaces just the footprint reader with the system's, because the scripted one knows nothing
    // of the child's process ID.
    readers.footprints = MonitorPass::Readers::system().footprints;
    launcher().setMonitorSources({readers, applications, m_clock, {}});

    QProcess child;
    // Sleeps for 600 seconds, longer than the waits in this test, so an earlier end comes from the
    // quit request.
    child.start(program, {QStringLiteral("600")});
    ASSERT_TRUE(child.waitForStarted());
    open();
    window().openTool(Tool::memory);
    settleEvents();
    auto* sheet = presented<MemoryUsageView>();
    ASSERT_TRUE(sheet);
    auto* list = sheet->applicationList();
    const auto row = [list, &child] { return list->applicationModel()->rowOf(qint32(child.processId())); };
    // Loading ends with the first applied pass; before that the list has no rows to look in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->state().loading; }, 20000));
    settleEvents();
    ASSERT_GE(row(), 0);
    // Read before the event loop runs again, because a later pass may replace the applications in
    // the model.
    const ApplicationMemory& listed = list->applicationModel()->applications().at(row());
    EXPECT_EQ(listed.name(), QStringLiteral("探针"));
    EXPECT_TRUE(listed.bytes) << "its footprint was read";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->quitRect(row()).center());
    settleEvents();
    ASSERT_TRUE(sheet->confirmation());
    for (QAbstractButton* button : sheet->confirmation()->buttons()) {
        // The button's text includes the name from the desktop entry, so finding it also shows
        // that the dialog uses that name.
        if (button->text() == QStringLiteral("退出 探针")) {
            button->click();
        }
    }
    settleEvents();
    EXPECT_EQ(sheet->status(), QStringLiteral("已请求退出 探针"));
    // It may have ended, and been reaped, while the events above ran.
    ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
    // QProcess reports a death by signal as CrashExit; a sleep that ran to its end would give
    // NormalExit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    // The pass the request started may have seen it still running; a later one does not.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            m_clock->advance(3);
            return row() < 0;
        },
        20000))
        << "a later pass no longer lists it";
    // A pass started by the last advance may still be reading the generated tree, which goes away
    // with this function's locals.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace veldmark::test
