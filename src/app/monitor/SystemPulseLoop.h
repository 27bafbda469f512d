// The live readings loop behind the home screen's pulse card and the menu-bar popover: a reading at once,
// the next 0.8 s after the first reading with processor counters (so it has a load), then every 3 s.
// Thread rules: main thread; each reading is taken on the thread pool, one at a time.
#pragma once

#include "engine/monitor/SystemPulseReadings.h"

#include <QObject>
#include <memory>

namespace veldmark {

class ModelClock;

class SystemPulseLoop : public QObject {
    Q_OBJECT
public:
    // `clock` times the pauses (the system clock when null); `readers` take the readings.
    explicit SystemPulseLoop(QObject* parent = nullptr, std::shared_ptr<ModelClock> clock = nullptr,
                             SystemPulseReadings::Readers readers = SystemPulseReadings::Readers::system());
    ~SystemPulseLoop() override;

    // Starts a loop without previous counters; a running loop is left alone.
    void start();
    // Stops the loop; a reading still being taken is dropped.
    void stop();
    bool running() const { return m_running; }

signals:
    // Each reading of a running loop, in order.
    void readingTaken(const veldmark::SystemPulseReadings& readings);

private:
    void takeReading(quint64 generation);

    std::shared_ptr<ModelClock> m_clock;
    SystemPulseReadings::Readers m_readers;
    bool m_running = false;
    quint64 m_generation = 0;
    std::optional<CPUUsage> m_previous;
    bool m_previousHadNoCounters = true;
};

} // namespace veldmark
