// The system monitor's readings as text: the metrics before the first reading ("—"), when a reading failed
// or is absent, and when it is present.
// Thread rules: main thread (the formats follow the current locale).
#pragma once

#include "engine/monitor/MonitorPass.h"

#include <QString>

namespace veldmark::MonitorTexts {

// Bytes per second as a file-style count of the whole number ("1 kB/s"); beyond the largest count, that count.
QString speed(double bytesPerSecond);
// A memory-style byte count; beyond the largest count, that count.
QString memory(quint64 bytes);
// Revolutions per minute as a whole number, then " RPM".
QString fanSpeed(double rpm);

QString temperatureText(const MonitorState& state);
// The fastest fan; "无风扇" when the reading lists none.
QString fanText(const MonitorState& state);
// The used share of the startup disk.
QString diskText(const MonitorState& state);
// "可用 … / 共 …" of the startup disk.
QString diskCapacityText(const MonitorState& state);

// The host's installed memory in bytes (0 when it cannot be asked).
qint64 physicalMemory();

} // namespace veldmark::MonitorTexts
