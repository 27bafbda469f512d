// The popover of "硬件详情" in the system monitor: the CPU temperature, each fan, the installed memory and the
// startup disk, kept up to date by every pass while it is open. Closing it in any way calls `closed`.
// Thread rules: main thread only.
#pragma once

#include "engine/monitor/MonitorPass.h"

#include <QWidget>
#include <functional>

class QGridLayout;

namespace veldmark {

class KitLabel;

class HardwareDetails : public QWidget {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("monitorHardwareDetails");
    static inline const QString kDiskErrorName = QStringLiteral("monitorHardwareDiskError");

    // The rows a state gives with the installed memory, label and value, top to bottom (the disk error is not
    // one of them).
    static QList<std::pair<QString, QString>> rows(const MonitorState& state, qint64 installedMemory);

    // `installedMemory` reads the machine's physical memory.
    HardwareDetails(std::function<void()> closed, std::function<qint64()> installedMemory, QWidget* parent);

    void setState(const MonitorState& state);
    const QList<std::pair<QString, QString>>& shownRows() const { return m_rows; }
    // Opens under `anchor`, its trailing edge at the anchor's.
    void showUnder(QWidget* anchor);

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_closed;
    std::function<qint64()> m_installedMemory;
    QGridLayout* m_grid;
    KitLabel* m_diskError;
    QList<std::pair<QString, QString>> m_rows;
    QList<KitLabel*> m_values; // each row's value, in row order
    int m_margin = 0;
};

} // namespace veldmark
