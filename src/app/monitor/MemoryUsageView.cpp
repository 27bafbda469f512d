#include "app/monitor/MemoryUsageView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelClock.h"
#include "app/model/ModelTasks.h"
#include "app/monitor/HardwareDetails.h"
#include "app/monitor/MonitorTexts.h"
#include "app/monitor/RunningApplicationList.h"
#include "app/monitor/TrendChart.h"
#include "platform/RunningApplications.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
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

// A callout label after its symbol, both in `tint`.
KitLabel* symbolLabel(const QString& name, const QString& symbol, const KitColor& tint, QHBoxLayout* row,
                      QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setObjectName(name);
    label->setColor(tint);
    label->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout)); });
    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(new KitSymbolView(symbol, tint, SymbolTable::sideForFontSize(12), parent));
    pair->addWidget(label);
    row->addLayout(pair);
    return label;
}

// What one background pass hands back: the candidates it read the footprints of, the readings, and which
// candidates had ended by the time the readings were done.
struct PassResult {
    QList<RunningApplication> candidates;
    MonitorPass pass;
    QSet<qint32> terminated;
};

} // namespace

MemoryUsageView::MemoryUsageView(QWidget* parent) : MemoryUsageView(Sources{}, parent) {}

MemoryUsageView::MemoryUsageView(Sources sources, QWidget* parent)
    : SheetDialog(QStringLiteral("系统监控"), std::nullopt, QStringLiteral("gauge.with.dots.needle.50percent"),
                  InventoryAppearance::teal, QStringLiteral("完成"), parent),
      m_sources(std::move(sources)) {
    setObjectName(kName);
    setMinimumSize(590, 660);
    if (!m_sources.applications) {
        m_sources.applications = makeRunningApplications();
    }
    if (!m_sources.clock) {
        m_sources.clock = std::make_shared<SystemClock>();
    }
    if (!m_sources.installedMemory) {
        m_sources.installedMemory = [] { return MonitorTexts::physicalMemory(); };
    }

    auto* refreshButton = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                                        KitButton::Style::bordered, KitButton::ControlSize::regular, header());
    refreshButton->setObjectName(kRefreshName);
    connect(refreshButton, &KitButton::clicked, this, &MemoryUsageView::refresh);
    header()->addControl(refreshButton);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // System overview.
    auto* system = new KitBackdrop(InventoryAppearance::panel, content);
    auto* systemColumn = new QVBoxLayout(system);
    systemColumn->setContentsMargins(20, 14, 20, 14);
    systemColumn->setSpacing(12);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(18);
    const auto metric = [system](const QString& name, const QString& label) {
        auto* item = new InventoryMetricItem(label, QStringLiteral("—"), InventoryAppearance::primary, system);
        item->setObjectName(name);
        return item;
    };
    m_temperature = metric(QStringLiteral("monitorTemperature"), QStringLiteral("CPU 温度"));
    m_fan = metric(QStringLiteral("monitorFan"), QStringLiteral("风扇转速"));
    m_disk = metric(QStringLiteral("monitorDisk"), QStringLiteral("系统磁盘占用"));
    for (auto* item : {m_temperature, m_fan, m_disk}) {
        metrics->addWidget(item, 1, Qt::AlignLeft | Qt::AlignTop);
    }
    m_hardware = new KitButton(QStringLiteral("硬件详情"), QStringLiteral("info.circle"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, system);
    m_hardware->setObjectName(kHardwareName);
    connect(m_hardware, &KitButton::clicked, this, &MemoryUsageView::showHardware);
    metrics->addWidget(m_hardware, 0, Qt::AlignTop);
    systemColumn->addLayout(metrics);

    auto* speeds = new QHBoxLayout;
    speeds->setSpacing(12);
    m_capacity = symbolLabel(QStringLiteral("monitorCapacity"), QStringLiteral("internaldrive"),
                             InventoryAppearance::primary, speeds, system);
    speeds->addStretch(1);
    m_upload = symbolLabel(QStringLiteral("monitorUpload"), QStringLiteral("arrow.up"), InventoryAppearance::info,
                           speeds, system);
    m_upload->setAccessibleName(QStringLiteral("上传"));
    m_download = symbolLabel(QStringLiteral("monitorDownload"), QStringLiteral("arrow.down"),
                             InventoryAppearance::teal, speeds, system);
    m_download->setAccessibleName(QStringLiteral("下载"));
    systemColumn->addLayout(speeds);

    m_networkText = caption(QStringLiteral("monitorNetworkText"), system);
    m_networkText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_networkChart = new TrendChart(system);
    m_networkChart->setObjectName(QStringLiteral("monitorNetworkChart"));
    m_networkChart->setAccessibleName(QStringLiteral("最近的上传和下载速率趋势"));
    m_networkChart->setFixedHeight(44);
    m_networkText->setFixedHeight(44);
    systemColumn->addWidget(m_networkText);
    systemColumn->addWidget(m_networkChart);
    column->addWidget(system);
    column->addWidget(new KitDivider(Qt::Horizontal, content));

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
    column->addWidget(new KitDivider(Qt::Horizontal, content));

    // Memory block and its divider, while there is a reading.
    m_memoryBlock = new QWidget(content);
    m_memoryBlock->setObjectName(QStringLiteral("monitorMemory"));
    auto* memoryOuter = new QVBoxLayout(m_memoryBlock);
    memoryOuter->setContentsMargins(0, 0, 0, 0);
    memoryOuter->setSpacing(0);
    auto* memoryColumn = new QVBoxLayout;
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
    m_memoryAmounts = new KitLabel(m_memoryBlock);
    m_memoryAmounts->setObjectName(QStringLiteral("monitorMemoryAmounts"));
    m_memoryAmounts->setColor(InventoryAppearance::secondary);
    m_memoryAmounts->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::body)); });
    memoryTitle->addWidget(memoryHeadline, 0, Qt::AlignBaseline);
    memoryTitle->addWidget(m_memoryPercent, 0, Qt::AlignBaseline);
    memoryTitle->addStretch(1);
    memoryTitle->addWidget(m_memoryAmounts, 0, Qt::AlignBaseline);
    memoryColumn->addLayout(memoryTitle);
    m_memoryBar = new QProgressBar(m_memoryBlock);
    m_memoryBar->setObjectName(QStringLiteral("monitorMemoryBar"));
    m_memoryBar->setAccessibleName(QStringLiteral("已用物理内存"));
    m_memoryBar->setRange(0, 1000);
    m_memoryBar->setTextVisible(false);
    m_memoryBar->setMaximumHeight(8);
    QPalette bar = m_memoryBar->palette();
    bar.setColor(QPalette::Highlight, InventoryAppearance::teal.color());
    m_memoryBar->setPalette(bar);
    memoryColumn->addWidget(m_memoryBar);
    m_compressed = caption(QStringLiteral("monitorCompressed"), m_memoryBlock);
    memoryColumn->addWidget(m_compressed);
    memoryOuter->addLayout(memoryColumn);
    memoryOuter->addWidget(new KitDivider(Qt::Horizontal, m_memoryBlock));
    column->addWidget(m_memoryBlock);

    // The list header, above the rows' memory column.
    auto* listHeader = new KitBackdrop(InventoryAppearance::panel, content);
    auto* headerRow = new QHBoxLayout(listHeader);
    headerRow->setContentsMargins(RunningApplicationList::kInset, 9,
                                  RunningApplicationList::kInset + RunningApplicationList::kQuitWidth +
                                      RunningApplicationList::kSpacing - 2,
                                  9);
    auto* listTitle = new KitLabel(listHeader);
    listTitle->setFullText(QStringLiteral("运行中的应用"));
    listTitle->setFontFactory([] { return TextStyles::sized(11, QFont::DemiBold); });
    auto* memoryTitleLabel = new KitLabel(listHeader);
    memoryTitleLabel->setFullText(QStringLiteral("主进程内存"));
    memoryTitleLabel->setToolTip(QStringLiteral("按主进程的物理内存占用排序"));
    memoryTitleLabel->setColor(InventoryAppearance::secondary);
    memoryTitleLabel->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
    headerRow->addWidget(listTitle);
    headerRow->addStretch(1);
    headerRow->addWidget(memoryTitleLabel);
    column->addWidget(listHeader);

    // The list area: the spinner until the first pass, then the empty state or the rows.
    m_listArea = new QStackedWidget(content);
    m_loading = new QWidget(m_listArea);
    m_loading->setObjectName(kLoadingName);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    auto* spinner = new InventorySpinner(m_loading, 20);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new KitLabel(m_loading);
    loadingText->setFullText(QStringLiteral("正在读取内存…"));
    loadingText->setColor(InventoryAppearance::secondary);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_empty = new InventoryEmptyState(QStringLiteral("暂无运行中的应用"), QStringLiteral("memorychip"), std::nullopt,
                                      InventoryAppearance::accent, m_listArea);
    m_empty->setObjectName(kEmptyName);
    m_list = new RunningApplicationList(m_listArea);
    connect(m_list, &RunningApplicationList::quitRequested, this, &MemoryUsageView::askToQuit);
    m_listArea->addWidget(m_loading);
    m_listArea->addWidget(m_empty);
    m_listArea->addWidget(m_list);
    column->addWidget(m_listArea, 1);

    m_readError = new InventoryStatusBanner(InventoryStatusBanner::Kind::warning, QString(), {}, content);
    m_readError->setObjectName(kReadErrorName);
    column->addWidget(m_readError);
    m_statusBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(),
                                               [this] { setStatus(std::nullopt); }, content);
    m_statusBanner->setObjectName(kStatusName);
    m_statusBanner->hide();
    column->addWidget(m_statusBanner);

    m_details = new HardwareDetails([this] { m_showsHardware = false; }, m_sources.installedMemory, this);

    setContent(content);
    showState();
    restart();
}

MemoryUsageView::~MemoryUsageView() {
    m_token.cancel();
    m_details->close();
}

QMessageBox* MemoryUsageView::confirmation() const {
    return m_confirmation;
}

void MemoryUsageView::done(int result) {
    // Closing stops the loop; a pass still reading applies nothing.
    m_closed = true;
    ++m_generation;
    m_token.cancel();
    m_details->close();
    SheetDialog::done(result);
}

void MemoryUsageView::refresh() {
    restart();
}

void MemoryUsageView::showHardware() {
    m_showsHardware = true;
    m_details->setState(m_state);
    m_details->showUnder(m_hardware);
}

void MemoryUsageView::restart() {
    if (m_closed) {
        return;
    }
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
                     for (const auto& candidate : result.candidates) {
                         pids.append(candidate.processIdentifier);
                     }
                     result.pass = MonitorPass::take(pids, token, readers);
                     // An application that ended while it was read leaves the list with this pass.
                     for (const auto& candidate : result.candidates) {
                         if (token.isCancelled()) {
                             break;
                         }
                         try {
                             if (applications->isTerminated(candidate)) {
                                 result.terminated.insert(candidate.processIdentifier);
                             }
                         } catch (const std::exception&) {
                             // Listed as it was: the next pass looks again.
                         }
                     }
                     return result;
                 }),
                 [this, generation](const PassResult& result) {
                     if (m_closed || generation != m_generation) {
                         return;
                     }
                     applyPass(result.pass, result.candidates, result.terminated);
                     m_sources.clock->after(kPause, this, [this, generation] {
                         if (!m_closed && generation == m_generation) {
                             runPass(generation);
                         }
                     });
                 });
}

void MemoryUsageView::applyPass(const MonitorPass& pass, const QList<RunningApplication>& candidates,
                                const QSet<qint32>& terminated) {
    m_state.apply(pass, candidates,
                  [&terminated](const RunningApplication& a) { return terminated.contains(a.processIdentifier); });
    showState();
    emit passApplied();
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
    m_upload->setFullText(upload);
    m_download->setFullText(download);
    // The speed is the value the bus reads after the name.
    m_upload->setAccessibleDescription(hasRate ? upload : QStringLiteral("暂无读数"));
    m_download->setAccessibleDescription(hasRate ? download : QStringLiteral("暂无读数"));

    const bool networkChart = !m_state.networkError && m_state.rates.size() > 1;
    m_networkText->setFullText(m_state.networkError ? QStringLiteral("网络速率无法读取 · ") + *m_state.networkError
                                                    : QStringLiteral("正在采集网络速率…"));
    m_networkText->setVisible(!networkChart);
    m_networkChart->setVisible(networkChart);
    if (networkChart) {
        QList<double> uploads;
        QList<double> downloads;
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
    if (cpuChart) {
        m_cpuChart->setSeries({{m_state.cpuHistory, InventoryAppearance::indigo}}, 1);
    }

    m_memoryBlock->setVisible(m_state.usage.has_value());
    if (const auto& usage = m_state.usage) {
        m_memoryPercent->setFullText(Formatting::percent(usage->fraction()));
        m_memoryAmounts->setFullText(memory(usage->used) + QStringLiteral(" / ") + memory(usage->total));
        m_memoryBar->setValue(int(std::clamp(usage->fraction(), 0.0, 1.0) * 1000));
        m_compressed->setFullText(QStringLiteral("压缩内存 ") + memory(usage->compressed));
    }

    if (m_state.loading) {
        m_listArea->setCurrentWidget(m_loading);
    } else {
        m_list->setApplications(m_state.applications);
        m_listArea->setCurrentWidget(m_state.applications.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
    }

    m_readError->setVisible(m_state.readError.has_value());
    if (m_state.readError) {
        m_readError->setMessage(*m_state.readError);
    }
    if (m_showsHardware) {
        m_details->setState(m_state);
    }
}

void MemoryUsageView::askToQuit(const ApplicationMemory& application) {
    if (m_confirmation) {
        return;
    }
    m_pendingQuit = application;
    const QString name = application.name();
    auto* box =
        new KitAlert(QStringLiteral("退出应用？"), name + QStringLiteral(" 将收到正常退出请求。"), this);
    box->setObjectName(kConfirmationName);
    QPushButton* quitButton = box->addAction(QStringLiteral("退出 ") + name, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The dialog keeps the record it was shown with, whatever later passes list.
    connect(box, &QMessageBox::finished, this, [this, box, quitButton, application] {
        const bool chosen = box->clickedButton() == quitButton;
        box->deleteLater();
        m_confirmation = nullptr;
        m_pendingQuit.reset();
        if (chosen) {
            quit(application);
        }
    });
    m_confirmation = box;
    box->open();
}

void MemoryUsageView::quit(const ApplicationMemory& application) {
    if (!ApplicationListModel::canQuit(application.process)) {
        return;
    }
    // The layer checks at the send that the pid still names the listed process.
    switch (m_sources.applications->terminate(application.process)) {
    case RunningApplications::QuitRequest::terminated:
        return;
    case RunningApplications::QuitRequest::sent:
        setStatus(QStringLiteral("已请求退出 ") + application.name());
        break;
    case RunningApplications::QuitRequest::notSent:
        setStatus(QStringLiteral("无法请求退出 ") + application.name());
        break;
    }
    restart();
}

void MemoryUsageView::setStatus(const std::optional<QString>& status) {
    m_status = status;
    m_statusBanner->setMessage(status.value_or(QString()));
    m_statusBanner->setVisible(status.has_value());
}

} // namespace veldmark
