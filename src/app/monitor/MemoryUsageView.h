// The system monitor sheet: live readings every 3 s while it is open (processor load and network speeds with
// short histories, memory, the startup disk, temperature and fans) and the running applications by memory.
// Thread rules: main thread; each pass reads on the thread pool and is applied in one turn.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/monitor/MonitorPass.h"

#include <memory>

class QProgressBar;

namespace veldmark {

class InventoryMetricItem;
class InventoryStatusBanner;
class KitButton;
class KitLabel;
class ModelClock;
class RunningApplications;
class TrendChart;

class MemoryUsageView : public SheetDialog {
    Q_OBJECT
public:
    // What the sheet reads with; tests pass fakes.
    struct Sources {
        MonitorPass::Readers readers = MonitorPass::Readers::system();
        std::shared_ptr<RunningApplications> applications; // the session's when null
        std::shared_ptr<ModelClock> clock;                 // the system clock when null
    };

    explicit MemoryUsageView(QWidget* parent = nullptr);
    MemoryUsageView(Sources sources, QWidget* parent);
    ~MemoryUsageView() override;

    const MonitorState& state() const { return m_state; }

signals:
    // After each applied pass (tests step passes with it).
    void passApplied();

protected:
    void done(int result) override;

private:
    void restart();
    void runPass(quint64 generation);
    void showState();

    Sources m_sources;
    MonitorState m_state;
    quint64 m_generation = 0;
    CancellationToken m_token;
    bool m_closed = false;

    InventoryMetricItem* m_temperature = nullptr;
    InventoryMetricItem* m_fan = nullptr;
    InventoryMetricItem* m_disk = nullptr;
    KitButton* m_hardware = nullptr;
    KitLabel* m_capacity = nullptr;
    KitLabel* m_upload = nullptr;
    KitLabel* m_download = nullptr;
    KitLabel* m_networkText = nullptr;
    TrendChart* m_networkChart = nullptr;
    KitLabel* m_cpuPercent = nullptr;
    KitLabel* m_cpuShares = nullptr;
    KitLabel* m_cpuText = nullptr;
    TrendChart* m_cpuChart = nullptr;
    QWidget* m_memoryBlock = nullptr;
    KitLabel* m_memoryPercent = nullptr;
    KitLabel* m_memoryAmounts = nullptr;
    QProgressBar* m_memoryBar = nullptr;
    KitLabel* m_compressed = nullptr;
    InventoryStatusBanner* m_readError = nullptr;
};

} // namespace veldmark
