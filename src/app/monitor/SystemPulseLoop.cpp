#include "app/monitor/SystemPulseLoop.h"

#include "app/model/ModelClock.h"
#include "app/model/ModelTasks.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace veldmark {

SystemPulseLoop::SystemPulseLoop(QObject* parent, std::shared_ptr<ModelClock> clock,
                                 SystemPulseReadings::Readers readers)
    : QObject(parent), m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      m_readers(std::move(readers)) {}

SystemPulseLoop::~SystemPulseLoop() = default;

void SystemPulseLoop::start() {
    if (m_running)
        return;
    m_running = true;
    m_previous.reset();
    m_previousHadNoCounters = true;
    takeReading(++m_generation);
}

void SystemPulseLoop::stop() {
    m_running = false;
    ++m_generation;
}

void SystemPulseLoop::takeReading(quint64 generation) {
    const std::optional<CPUUsage> previous = m_previous;
    const SystemPulseReadings::Readers readers = m_readers;
    whenFinished(this, QtConcurrent::run([previous, readers] { return SystemPulseReadings::sample(previous, readers); }),
                 [this, generation](const SystemPulseReadings& readings) {
                     if (!m_running || generation != m_generation)
                         return;
                     emit readingTaken(readings);
                     if (!m_running || generation != m_generation)
                         return; // a receiver stopped the loop
                     const bool hasCounters = readings.processor.has_value();
                     const double pause = hasCounters && m_previousHadNoCounters ? 0.8 : 3.0;
                     m_previous = readings.processor;
                     m_previousHadNoCounters = !hasCounters;
                     m_clock->after(pause, this, [this, generation] {
                         if (m_running && generation == m_generation)
                             takeReading(generation);
                     });
                 });
}

} // namespace veldmark
