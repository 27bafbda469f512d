// The pulse card on the real home face: what each reading shows, the warning banner, the hover colour, and
// that it reads only while it is on screen.
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/ReduceMotion.h"
#include "app/monitor/PulseScript.h"
#include "app/monitor/SystemPulse.h"
#include "app/shell/WindowTestSupport.h"
#include "support/KitSupport.h"

#include <QSignalSpy>

namespace veldmark::test {
namespace {

using Metric = SystemPulse::Metric;

class PulseCard : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ReduceMotion::setOverride(true);
        // The window again, now reading from the script.
        m_window.reset();
        launcher().setPulseSource(m_clock, m_script->readers());
        m_window = std::make_unique<MainWindow>(*m_launcher);
    }
    void TearDown() override {
        ReduceMotion::setOverride(std::nullopt);
        WindowTest::TearDown();
    }

    SystemPulse& pulse() { return *window().findChild<InventoryOverview*>()->pulse(); }
    QString cores() { return QString::number(CPUUsage::activeProcessorCount()) + QStringLiteral(" 核"); }
    // Lets the loop's pause run out and waits for the reading it takes.
    void nextReading(double pause) {
        const int before = m_script->readings();
        m_clock->advance(pause);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_script->readings() > before; }, 5000));
        QThreadPool::globalInstance()->waitForDone();
        settleEvents();
    }
    void firstReading() {
        open();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_script->readings() > 0; }, 5000));
        QThreadPool::globalInstance()->waitForDone();
        settleEvents();
    }

    std::shared_ptr<PulseScript> m_script = std::make_shared<PulseScript>();
};

TEST(PulseCardAlone, ANewCardShowsNoValuesAndNoBanner) {
    SystemPulse card({}, nullptr, SystemPulseReadings::Readers::system());
    EXPECT_FALSE(card.sampling()) << "never shown, so no readings";
    const QString cores = QString::number(CPUUsage::activeProcessorCount()) + QStringLiteral(" 核");
    for (Metric metric : {Metric::processor, Metric::memory, Metric::disk}) {
        EXPECT_EQ(card.valueText(metric), QStringLiteral("—"));
    }
    EXPECT_EQ(card.detailText(Metric::processor), cores);
    EXPECT_EQ(card.detailText(Metric::memory), QStringLiteral("暂无读数"));
    EXPECT_EQ(card.detailText(Metric::disk), QStringLiteral("暂无读数"));
    EXPECT_TRUE(card.banner()->isHidden());
}

TEST_F(PulseCard, TheFirstReadingSamplesAndTheNextGivesTheLoad) {
    m_script->setProcessor(1, 3);
    m_script->setMemory(426, 1000);
    m_script->setDisk(0, 1000);
    firstReading();
    EXPECT_TRUE(pulse().sampling());
    EXPECT_EQ(pulse().valueText(Metric::processor), QStringLiteral("—"));
    EXPECT_EQ(pulse().detailText(Metric::processor), QStringLiteral("采样中"));
    EXPECT_EQ(pulse().valueText(Metric::memory), QStringLiteral("43%"));
    EXPECT_EQ(pulse().valueText(Metric::disk), QStringLiteral("100%")) << "nothing available";
    EXPECT_TRUE(pulse().detailText(Metric::memory).startsWith(QStringLiteral("已用 ")));
    EXPECT_TRUE(pulse().detailText(Metric::disk).startsWith(QStringLiteral("可用 ")));
    EXPECT_EQ(pulse().dial()->shownValue(0), 0.0) << "no load, an empty ring";
    EXPECT_DOUBLE_EQ(pulse().dial()->shownValue(1), 0.426);

    nextReading(0.8);
    EXPECT_EQ(pulse().valueText(Metric::processor), QStringLiteral("25%"));
    EXPECT_EQ(pulse().detailText(Metric::processor), cores());
    EXPECT_DOUBLE_EQ(pulse().dial()->shownValue(0), 0.25);

    // Only idle ticks: no load at all, not an absent one.
    m_script->setProcessor(0, 5);
    nextReading(3.0);
    EXPECT_EQ(pulse().valueText(Metric::processor), QStringLiteral("0%"));
}

TEST_F(PulseCard, FailingReadersShowTheBannerUntilTheNextSuccess) {
    m_script->failAll();
    firstReading();
    ASSERT_TRUE(pulse().banner()->isVisible());
    const QStringList lines = pulse().readings().errors;
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CPU · ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("内存 · ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("系统磁盘 · ")));
    auto* message = pulse().banner()->findChild<KitLabel*>(InventoryStatusBanner::kMessageName);
    EXPECT_EQ(message->fullText(), lines.join(QStringLiteral(" · ")));
    EXPECT_FALSE(pulse().banner()->hasDismissButton());
    EXPECT_EQ(pulse().valueText(Metric::processor), QStringLiteral("—"));
    EXPECT_EQ(pulse().detailText(Metric::processor), cores()) << "a failed reading is not sampling";
    EXPECT_EQ(pulse().detailText(Metric::memory), QStringLiteral("暂无读数"));
    EXPECT_EQ(pulse().detailText(Metric::disk), QStringLiteral("暂无读数"));

    m_script->setProcessor(1, 1);
    m_script->setMemory(10, 100);
    m_script->setDisk(50, 100);
    nextReading(3.0);
    EXPECT_FALSE(pulse().banner()->isVisible());
    EXPECT_EQ(pulse().detailText(Metric::processor), QStringLiteral("采样中"));
}

TEST_F(PulseCard, NoReadingsWhileTheHomeFaceIsHidden) {
    firstReading();
    nextReading(0.8);
    ASSERT_TRUE(pulse().readings().load);

    window().change([](WindowState& state) { state.showsOverview = false; });
    settleEvents();
    EXPECT_FALSE(pulse().sampling());
    const int taken = m_script->readings();
    m_clock->advance(10);
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_EQ(m_script->readings(), taken);

    // Back on screen: a new loop, whose first reading has no load again.
    window().change([](WindowState& state) { state.showsOverview = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_script->readings() > taken; }, 5000));
    QThreadPool::globalInstance()->waitForDone();
    settleEvents();
    EXPECT_TRUE(pulse().sampling());
    EXPECT_FALSE(pulse().readings().load);
    EXPECT_EQ(pulse().detailText(Metric::processor), QStringLiteral("采样中"));
}

TEST_F(PulseCard, ItsTextsStayLightOnTheDarkCardOnceShownInBothAppearances) {
    m_script->setProcessor(1, 3);
    m_script->setMemory(426, 1000);
    m_script->setDisk(300, 1000);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppearanceScope appearance(dark);
        m_window.reset();
        m_window = std::make_unique<MainWindow>(*m_launcher);
        firstReading();
        const QImage card = pulse().card()->grab().toImage();
        for (KitLabel* label : pulse().card()->findChildren<KitLabel*>()) {
            if (label == pulse().link()) {
                continue; // dimmed while the monitor sheet is not built
            }
            SCOPED_TRACE(label->fullText().toStdString());
            EXPECT_EQ(label->palette().color(label->foregroundRole()), label->palette().color(QPalette::WindowText));
            const QRect area(label->mapTo(pulse().card(), QPoint(0, 0)), label->size());
            EXPECT_GE(renderedContrast(card, area), 4.5);
        }
    }
}

TEST_F(PulseCard, AClickOpensTheMemoryTool) {
    open();
    if (!window().toolAvailable(InventoryOverview::Tool::memory)) {
        // Until the monitor sheet exists the card shows its readings but offers no click.
        EXPECT_FALSE(pulse().openable());
        EXPECT_EQ(pulse().card()->toolTip(), QStringLiteral("此功能尚未提供"));
        QTest::mouseClick(pulse().card(), Qt::LeftButton);
        settleEvents();
        EXPECT_FALSE(window().sheets().current());
        return;
    }
    QTest::mouseClick(pulse().card(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(state().showsMemoryUsage);
}

TEST(PulseCardAlone, AClickRunsTheActionAndHoveringTurnsTheLinkMint) {
    int opened = 0;
    SystemPulse card([&opened] { ++opened; }, nullptr, SystemPulseReadings::Readers::system());
    card.resize(900, 200);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(card.card()->toolTip(), QStringLiteral("查看应用内存、网络、CPU 和硬件详情"));
    // On the dial, over the text: the whole card takes the click.
    QTest::mouseClick(card.card(), Qt::LeftButton, {}, card.dial()->geometry().center());
    QTest::mouseClick(card.card(), Qt::LeftButton, {}, card.link()->geometry().center());
    QTest::mouseClick(card.card(), Qt::LeftButton, {}, QPoint(card.card()->width() - 5, 5));
    EXPECT_EQ(opened, 3);

    const auto linkColor = [&card] { return card.link()->palette().color(QPalette::WindowText); };
    QColor white(255, 255, 255);
    white.setAlphaF(0.86f);
    EXPECT_EQ(linkColor(), white);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(card.card(), &enter);
    EXPECT_EQ(linkColor(), PulseColors::mint.color());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card.card(), &leave);
    EXPECT_EQ(linkColor(), white);
}

} // namespace
} // namespace veldmark::test
