// The system monitor sheet: live readings every 3 s while it is open (processor load and network speeds with
// short histories, memory, the startup disk, temperature and fans) and the running applications by memory, of
// which a regular one can be asked to quit after a confirmation.
// Thread rules: main thread; each pass reads on the thread pool and is applied in one turn.
#pragma once

#include "app/kit/SheetDialog.h"
#include "app/monitor/MonitorSources.h"
#include "engine/core/CancellationToken.h"
#include "engine/monitor/MonitorPass.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class QMessageBox;
class QProgressBar;
class QStackedWidget;

namespace veldmark {

class HardwareDetails;
class InventoryMetricItem;
class InventoryStatusBanner;
class KitButton;
class KitLabel;
class RunningApplicationList;
class TrendChart;

class MemoryUsageView : public SheetDialog {
    Q_OBJECT
public:
    using Sources = MonitorSources;

    static inline const QString kName = QStringLiteral("memoryUsageView");
    static inline const QString kRefreshName = QStringLiteral("monitorRefresh");
    static inline const QString kHardwareName = QStringLiteral("monitorHardware");
    static inline const QString kLoadingName = QStringLiteral("monitorLoading");
    static inline const QString kEmptyName = QStringLiteral("monitorEmpty");
    static inline const QString kReadErrorName = QStringLiteral("monitorReadError");
    static inline const QString kStatusName = QStringLiteral("monitorStatus");
    static inline const QString kConfirmationName = QStringLiteral("monitorQuitConfirmation");

    explicit MemoryUsageView(QWidget* parent = nullptr);
    MemoryUsageView(Sources sources, QWidget* parent);
    ~MemoryUsageView() override;

    const MonitorState& state() const { return m_state; }
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<ApplicationMemory>& pendingQuit() const { return m_pendingQuit; }
    bool showsHardware() const { return m_showsHardware; }
    RunningApplicationList* applicationList() const { return m_list; }
    HardwareDetails* hardwareDetails() const { return m_details; }
    // The confirmation on screen, or null.
    QMessageBox* confirmation() const;

    // "刷新": a pass at once, then every 3 s again; the histories stay.
    void refresh();
    // "硬件详情": opens the popover under its button.
    void showHardware();
    // Takes in what one pass read over `candidates`, of which `terminated` had ended, in one turn: the state, every
    // reading shown and one reset of the list. The loop calls it with each pass it does not discard.
    void applyPass(const MonitorPass& pass, const QList<RunningApplication>& candidates,
                   const QSet<qint32>& terminated);

signals:
    // After each applied pass (tests step passes with it).
    void passApplied();

protected:
    void done(int result) override;

private:
    void restart();
    void runPass(quint64 generation);
    void showState();
    void askToQuit(const ApplicationMemory& application);
    void quit(const ApplicationMemory& application);
    void setStatus(const std::optional<QString>& status);

    Sources m_sources;
    MonitorState m_state;
    std::optional<ApplicationMemory> m_pendingQuit;
    std::optional<QString> m_status;
    bool m_showsHardware = false;
    quint64 m_generation = 0;
    CancellationToken m_token;
    bool m_closed = false;

    InventoryMetricItem* m_temperature = nullptr;
    InventoryMetricItem* m_fan = nullptr;
    InventoryMetricItem* m_disk = nullptr;
    KitButton* m_hardware = nullptr;
    HardwareDetails* m_details = nullptr;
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
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    RunningApplicationList* m_list = nullptr;
    InventoryStatusBanner* m_readError = nullptr;
    InventoryStatusBanner* m_statusBanner = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace veldmark
