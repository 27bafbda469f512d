#include "app/monitor/MemoryUsageView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelClock.h"
#include "app/model/ModelTasks.h"
#include "app/monitor/MonitorTexts.h"
#include "app/monitor/TrendChart.h"
#include "platform/RunningApplications.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {
namespace {

constexpr double kPause = 3.0;

KitLabel* caption(const QString& name, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setObjectName(name);
    label->setColor(InventoryAppearance::secondary);
    label->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

// What one background pass hands back: the candidates it read the footprints of, and the readings.
struct PassResult {
    QList<RunningApplication> candidates;
    MonitorPass pass;
    QList<ApplicationMemory> applications;
};

} // namespace

MemoryUsageView::MemoryUsageView(QWidget* parent) : MemoryUsageView(Sources{}, parent) {}

MemoryUsageView::MemoryUsageView(Sources sources, QWidget* parent)
    : SheetDialog(QStringLiteral("系统监控"), std::nullopt, QStringLiteral("gauge.with.dots.needle.50percent"),
                  InventoryAppearance::teal, QStringLiteral("完成"), parent),
      m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("memoryUsageView"));
    setMinimumSize(590, 660);
    if (!m_sources.applications)
        m_sources.applications = makeRunningApplications();
    if (!m_sources.clock)
        m_sources.clock = std::make_shared<SystemClock>();

    auto* refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                                  KitButton::Style::bordered, KitButton::ControlSize::regular, header());
    refresh->setObjectName(QStringLiteral("monitorRefresh"));
    connect(refresh, &KitButton::clicked, this, [this] { restart(); });
    header()->addControl(refresh);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // System overview.
    auto* system = new QWidget(content);
    auto* systemColumn = new QVBoxLayout(system);
    systemColumn->setContentsMargins(20, 14, 20, 14);
    systemColumn->setSpacing(12);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(18);
    m_temperature = new InventoryMetricItem(QStringLiteral("CPU 温度"), QStringLiteral("—"),
                                            InventoryAppearance::primary, system);
    m_temperature->setObjectName(QStringLiteral("monitorTemperature"));
    m_fan = new InventoryMetricItem(QStringLiteral("风扇转速"), QStringLiteral("—"), InventoryAppearance::primary,
                                    system);
    m_fan->setObjectName(QStringLiteral("monitorFan"));
    m_disk = new InventoryMetricItem(QStringLiteral("启动磁盘占用"), QStringLiteral("—"),
                                     InventoryAppearance::primary, system);
    m_disk->setObjectName(QStringLiteral("monitorDisk"));
    for (auto* metric : {m_temperature, m_fan, m_disk})
        metrics->addWidget(metric, 1, Qt::AlignLeft | Qt::AlignTop);
    m_hardware = new KitButton(QStringLiteral("硬件详情"), QStringLiteral("info.circle"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, system);
    m_hardware->setObjectName(QStringLiteral("monitorHardware"));
    metrics->addWidget(m_hardware, 0, Qt::AlignTop);
    systemColumn->addLayout(metrics);

    auto* speeds = new QHBoxLayout;
    speeds->setSpacing(12);
    m_capacity = caption(QStringLiteral("monitorCapacity"), system);
    m_upload = caption(QStringLiteral("monitorUpload"), system);
    m_upload->setColor(InventoryAppearance::info);
    m_upload->setAccessibleName(QStringLiteral("上传"));
    m_download = caption(QStringLiteral("monitorDownload"), system);
    m_download->setColor(InventoryAppearance::teal);
    m_download->setAccessibleName(QStringLiteral("下载"));
    speeds->addWidget(m_capacity);
    speeds->addStretch(1);
    speeds->addWidget(m_upload);
    speeds->addWidget(m_download);
    systemColumn->addLayout(speeds);

    m_networkText = caption(QStringLiteral("monitorNetworkText"), system);
    m_networkChart = new TrendChart(system);
    m_networkChart->setObjectName(QStringLiteral("monitorNetworkChart"));
    m_networkChart->setAccessibleName(QStringLiteral("最近的上传和下载速率趋势"));
    m_networkChart->setFixedHeight(44);
    m_networkText->setFixedHeight(44);
    systemColumn->addWidget(m_networkText);
    systemColumn->addWidget(m_networkChart);
    column->addWidget(system);
    column->addWidget(divider(content));

    // Processor overview.
    auto* cpu = new QWidget(content);
    auto* cpuColumn = new QVBoxLayout(cpu);
    cpuColumn->setContentsMargins(20, 12, 20, 12);
    cpuColumn->setSpacing(8);
    auto* cpuTitle = new QHBoxLayout;
    cpuTitle->setSpacing(10);
    auto* cpuHeadline = new KitLabel(cpu);
    cpuHeadline->setFullText(QStringLiteral("CPU 使用率"));
    cpuHeadline->setToolTip(QStringLiteral("所有逻辑核心合计，满载为 100%"));
    cpuHeadline->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_cpuPercent = new KitLabel(cpu);
    m_cpuPercent->setObjectName(QStringLiteral("monitorCpuPercent"));
    m_cpuPercent->setFontFactory(
        [] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::title3, QFont::DemiBold)); });
    m_cpuShares = caption(QStringLiteral("monitorCpuShares"), cpu);
    cpuTitle->addWidget(cpuHeadline);
    cpuTitle->addWidget(m_cpuPercent);
    cpuTitle->addStretch(1);
    cpuTitle->addWidget(m_cpuShares);
    cpuColumn->addLayout(cpuTitle);
    m_cpuText = caption(QStringLiteral("monitorCpuText"), cpu);
    m_cpuText->setFixedHeight(34);
    m_cpuChart = new TrendChart(cpu);
    m_cpuChart->setObjectName(QStringLiteral("monitorCpuChart"));
    m_cpuChart->setAccessibleName(QStringLiteral("近期 CPU 使用率趋势"));
    m_cpuChart->setFixedHeight(34);
    cpuColumn->addWidget(m_cpuText);
    cpuColumn->addWidget(m_cpuChart);
    column->addWidget(cpu);
    column->addWidget(divider(content));

    // Memory block, while there is a reading.
    m_memoryBlock = new QWidget(content);
    m_memoryBlock->setObjectName(QStringLiteral("monitorMemory"));
    auto* memoryColumn = new QVBoxLayout(m_memoryBlock);
    memoryColumn->setContentsMargins(20, 16, 20, 16);
    memoryColumn->setSpacing(10);
    auto* memoryTitle = new QHBoxLayout;
    memoryTitle->setSpacing(8);
    auto* memoryHeadline = new KitLabel(m_memoryBlock);
    memoryHeadline->setFullText(QStringLiteral("已用内存"));
    memoryHeadline->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_memoryPercent = new KitLabel(m_memoryBlock);
    m_memoryPercent->setObjectName(QStringLiteral("monitorMemoryPercent"));
    m_memoryPercent->setFontFactory(
        [] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::title3, QFont::DemiBold)); });
    m_memoryAmounts = caption(QStringLiteral("monitorMemoryAmounts"), m_memoryBlock);
    memoryTitle->addWidget(memoryHeadline);
    memoryTitle->addWidget(m_memoryPercent);
    memoryTitle->addStretch(1);
    memoryTitle->addWidget(m_memoryAmounts);
    memoryColumn->addLayout(memoryTitle);
    m_memoryBar = new QProgressBar(m_memoryBlock);
    m_memoryBar->setObjectName(QStringLiteral("monitorMemoryBar"));
    m_memoryBar->setAccessibleName(QStringLiteral("已用物理内存"));
    m_memoryBar->setRange(0, 1000);
    m_memoryBar->setTextVisible(false);
    memoryColumn->addWidget(m_memoryBar);
    m_compressed = caption(QStringLiteral("monitorCompressed"), m_memoryBlock);
    memoryColumn->addWidget(m_compressed);
    column->addWidget(m_memoryBlock);

    // The running applications go here (list header, list area).
    column->addStretch(1);

    m_readError = new InventoryStatusBanner(InventoryStatusBanner::Kind::warning, QString(), {}, content);
    m_readError->setObjectName(QStringLiteral("monitorReadError"));
    column->addWidget(m_readError);

    setContent(content);
    showState();
    restart();
}

MemoryUsageView::~MemoryUsageView() { m_token.cancel(); }

void MemoryUsageView::done(int result) {
    // Closing stops the loop; a pass still reading applies nothing.
    m_closed = true;
    ++m_generation;
    m_token.cancel();
    SheetDialog::done(result);
}

void MemoryUsageView::restart() {
    if (m_closed)
        return;
    m_token.cancel();
    m_token = CancellationToken();
    runPass(++m_generation);
}

void MemoryUsageView::runPass(quint64 generation) {
    const auto applications = m_sources.applications;
    const auto readers = m_sources.readers;
    const CancellationToken token = m_token;
    whenFinished(this, QtConcurrent::run([applications, readers, token] {
                     PassResult result;
                     try {
                         result.candidates = applications->candidateApplications();
                     } catch (const std::exception&) {
                         // No list this pass; the readings still come.
                     }
                     QList<qint32> pids;
                     pids.reserve(result.candidates.size());
                     for (const auto& candidate : result.candidates)
                         pids.append(candidate.processIdentifier);
                     result.pass = MonitorPass::take(pids, token, readers);
                     return result;
                 }),
                 [this, generation](const PassResult& result) {
                     if (m_closed || generation != m_generation)
                         return;
                     const auto applications = m_sources.applications;
                     m_state.apply(result.pass, result.candidates,
                                   [&](const RunningApplication& a) { return applications->isTerminated(a); });
                     showState();
                     emit passApplied();
                     m_sources.clock->after(kPause, this, [this, generation] {
                         if (!m_closed && generation == m_generation)
                             runPass(generation);
                     });
                 });
}

void MemoryUsageView::showState() {
    using namespace MonitorTexts;
    m_temperature->setValue(temperatureText(m_state));
    m_fan->setValue(fanText(m_state));
    m_disk->setValue(diskText(m_state));
    m_capacity->setFullText(diskCapacityText(m_state));

    const bool hasRate = !m_state.rates.isEmpty();
    const QString upload = hasRate ? speed(m_state.rates.last().upload) : QStringLiteral("—");
    const QString download = hasRate ? speed(m_state.rates.last().download) : QStringLiteral("—");
    m_upload->setFullText(QStringLiteral("↑ ") + upload);
    m_download->setFullText(QStringLiteral("↓ ") + download);
    m_upload->setAccessibleDescription(hasRate ? upload : QStringLiteral("暂无读数"));
    m_download->setAccessibleDescription(hasRate ? download : QStringLiteral("暂无读数"));

    const bool networkChart = !m_state.networkError && m_state.rates.size() > 1;
    m_networkText->setFullText(m_state.networkError ? QStringLiteral("网络速率无法读取 · ") + *m_state.networkError
                                                    : QStringLiteral("正在采集网络速率…"));
    m_networkText->setVisible(!networkChart);
    m_networkChart->setVisible(networkChart);
    if (networkChart) {
        QList<double> uploads, downloads;
        for (const auto& rate : m_state.rates) {
            uploads.append(rate.upload);
            downloads.append(rate.download);
        }
        m_networkChart->setSeries({{uploads, InventoryAppearance::info}, {downloads, InventoryAppearance::teal}},
                                  m_state.networkScale());
    }

    m_cpuPercent->setVisible(m_state.cpuSample.has_value());
    m_cpuShares->setVisible(m_state.cpuSample.has_value());
    if (const auto& sample = m_state.cpuSample) {
        m_cpuPercent->setFullText(Formatting::percent(sample->total()));
        m_cpuShares->setFullText(QStringLiteral("用户 ") + Formatting::percent(sample->user) +
                                 QStringLiteral(" · 系统 ") + Formatting::percent(sample->system));
    }
    const bool cpuChart = !m_state.cpuError && m_state.cpuHistory.size() > 1;
    m_cpuText->setFullText(m_state.cpuError ? QStringLiteral("CPU 使用率无法读取 · ") + *m_state.cpuError
                                            : QStringLiteral("正在采集 CPU 使用率…"));
    m_cpuText->setVisible(!cpuChart);
    m_cpuChart->setVisible(cpuChart);
    if (cpuChart)
        m_cpuChart->setSeries({{m_state.cpuHistory, InventoryAppearance::indigo}}, 1);

    m_memoryBlock->setVisible(m_state.usage.has_value());
    if (const auto& usage = m_state.usage) {
        const auto memory = [](quint64 bytes) {
            return Formatting::memorySize(qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()))));
        };
        m_memoryPercent->setFullText(Formatting::percent(usage->fraction()));
        m_memoryAmounts->setFullText(memory(usage->used) + QStringLiteral(" / ") + memory(usage->total));
        m_memoryBar->setValue(int(usage->fraction() * 1000));
        m_compressed->setFullText(QStringLiteral("压缩内存 ") + memory(usage->compressed));
    }
    m_readError->setVisible(m_state.readError.has_value());
    if (m_state.readError)
        m_readError->setMessage(*m_state.readError);
}

} // namespace veldmark
