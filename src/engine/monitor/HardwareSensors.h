// The hottest processor temperature and the speed of each fan, from the kernel's hardware-monitor chips.
// Thread rules: plain value and a stateless reader; safe on any thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace veldmark {

struct HardwareSensors {
    // Degrees Celsius; absent when no sensor read gave a value in 1...125.
    std::optional<double> temperature;
    // Revolutions per minute in fan order; absent when the count or any speed gave no value or one out of
    // range; empty only when the Apple SMC reports no fans (other chips cannot tell none from unexposed).
    std::optional<QList<double>> fanSpeeds;

    // Below `sysRoot`/class/hwmon: first the "applesmc" chip (temperatures of the SMC processor keys, its fans),
    // taken when it gave a temperature or a fan list; else the processor chips (coretemp, k10temp, zenpower,
    // cpu_thermal) or, without a temperature from them, the processor's thermal zones, with the fans of every
    // chip. No other chip's temperature is read (a disk's driver may wake the disk). Never throws.
    static HardwareSensors read(const QString& sysRoot = QStringLiteral("/sys"));
};

} // namespace veldmark
