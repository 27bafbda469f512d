#include "engine/monitor/HardwareSensors.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/monitor/SystemFiles.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>

namespace veldmark {

namespace {

// The SMC keys of the processor's temperature, in the order they are read.
constexpr std::array<const char*, 9> kTemperatureKeys = {"TC0P", "TC0D", "Tp09", "Tp0T", "Tp01",
                                                         "Tp05", "Tp0D", "Tp0H", "Tp0L"};
constexpr int kMostFans = 16;
constexpr double kFastestFan = 30000;

// The processor chips whose temperatures count.
const QSet<QByteArray>& processorChips() {
    static const QSet<QByteArray> names{"coretemp", "k10temp", "zenpower", "cpu_thermal"};
    return names;
}

struct Chip {
    QByteArray folder;
    QByteArray name;
    QStringList files;
};

// The names in `folder`, or none when it cannot be listed.
QStringList listing(const QByteArray& folder) {
    try {
        return FileSystem::folderNames(FileSystem::decode(folder));
    } catch (const Error&) {
        return {};
    }
}

// The value of one attribute, or nullopt when it is missing, unreadable, too large or empty.
std::optional<QByteArray> value(const QByteArray& path) {
    try {
        const std::optional<QByteArray> text = SystemFiles::read(path, SystemFiles::kValueLimit);
        if (!text) {
            return std::nullopt;
        }
        return SystemFiles::attributeValue(*text).toByteArray();
    } catch (const Error&) {
        return std::nullopt;
    }
}

// "temp3_input" with prefix "temp" and suffix "_input" gives 3.
std::optional<int> channel(const QString& file, QLatin1String prefix, QLatin1String suffix) {
    if (!file.startsWith(prefix) || !file.endsWith(suffix) || file.size() <= prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    const std::optional<quint64> number =
        SystemFiles::unsignedNumber(file.mid(prefix.size(), file.size() - prefix.size() - suffix.size()).toLatin1());
    if (!number || *number > 100000) {
        return std::nullopt;
    }
    return int(*number);
}

QList<int> channels(const QStringList& files, QLatin1String prefix, QLatin1String suffix) {
    QList<int> found;
    for (const QString& file : files) {
        if (const std::optional<int> n = channel(file, prefix, suffix)) {
            found.append(*n);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Millidegrees in `path` as degrees, when in 1...125.
std::optional<double> temperatureAt(const QByteArray& path) {
    const std::optional<QByteArray> text = value(path);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<qint64> millidegrees = SystemFiles::signedNumber(*text);
    if (!millidegrees) {
        return std::nullopt;
    }
    const double degrees = double(*millidegrees) / 1000.0;
    if (degrees < 1 || degrees > 125) {
        return std::nullopt;
    }
    return degrees;
}

void keepHottest(std::optional<double>& hottest, std::optional<double> reading) {
    if (reading && (!hottest || *reading > *hottest)) {
        hottest = reading;
    }
}

// A fan's speed in `path`, when it reads as a number in 0...30000.
std::optional<double> speedAt(const QByteArray& path) {
    const std::optional<QByteArray> text = value(path);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<quint64> rpm = SystemFiles::unsignedNumber(*text);
    if (!rpm || double(*rpm) > kFastestFan) {
        return std::nullopt;
    }
    return double(*rpm);
}

QByteArray fanInput(const Chip& chip, int n) {
    return chip.folder + "/fan" + QByteArray::number(n) + "_input";
}

// The SMC's own reading: the listed processor keys, and its fans counted by their inputs and read as fan 1
// to fan N. A chip without any sensor file answers nothing, so the next source is asked.
HardwareSensors appleSmc(const Chip& chip) {
    HardwareSensors reading;
    QHash<QByteArray, int> channelByKey;
    for (int n : channels(chip.files, QLatin1String("temp"), QLatin1String("_label"))) {
        if (const std::optional<QByteArray> key = value(chip.folder + "/temp" + QByteArray::number(n) + "_label")) {
            channelByKey.insert(key->trimmed(), n);
        }
    }
    for (const char* key : kTemperatureKeys) {
        if (const auto it = channelByKey.constFind(QByteArray(key)); it != channelByKey.cend()) {
            keepHottest(reading.temperature,
                        temperatureAt(chip.folder + "/temp" + QByteArray::number(*it) + "_input"));
        }
    }
    const qsizetype fanCount = channels(chip.files, QLatin1String("fan"), QLatin1String("_input")).size();
    const bool answers = fanCount > 0 || !channels(chip.files, QLatin1String("temp"), QLatin1String("_input")).isEmpty();
    if (!answers || fanCount > kMostFans) {
        return reading;
    }
    QList<double> speeds;
    for (int n = 1; n <= fanCount; ++n) {
        const std::optional<double> speed = speedAt(fanInput(chip, n));
        if (!speed) {
            return reading;
        }
        speeds.append(*speed);
    }
    reading.fanSpeeds = speeds;
    return reading;
}

// Every chip's fans in chip order, each chip's by number; none found gives no list.
std::optional<QList<double>> allFans(const QList<Chip>& chips) {
    QList<double> speeds;
    for (const Chip& chip : chips) {
        for (int n : channels(chip.files, QLatin1String("fan"), QLatin1String("_input"))) {
            const std::optional<double> speed = speedAt(fanInput(chip, n));
            if (!speed || speeds.size() == kMostFans) {
                return std::nullopt;
            }
            speeds.append(*speed);
        }
    }
    if (speeds.isEmpty()) {
        return std::nullopt;
    }
    return speeds;
}

std::optional<double> thermalZones(const QByteArray& sysRoot) {
    std::optional<double> hottest;
    const QByteArray folder = sysRoot + "/class/thermal";
    for (const QString& zone : listing(folder)) {
        if (!zone.startsWith(QLatin1String("thermal_zone"))) {
            continue;
        }
        const QByteArray zoneFolder = folder + '/' + FileSystem::encode(zone);
        const std::optional<QByteArray> type = value(zoneFolder + "/type");
        if (type && (*type == "x86_pkg_temp" || type->toLower().contains("cpu"))) {
            keepHottest(hottest, temperatureAt(zoneFolder + "/temp"));
        }
    }
    return hottest;
}

// hwmon0, hwmon1, … hwmon10 by number; other names after them by name.
bool chipOrder(const QString& a, const QString& b) {
    const std::optional<int> na = channel(a, QLatin1String("hwmon"), QLatin1String(""));
    const std::optional<int> nb = channel(b, QLatin1String("hwmon"), QLatin1String(""));
    if (na && nb) {
        return *na < *nb;
    }
    if (na || nb) {
        return bool(na);
    }
    return a < b;
}

} // namespace

HardwareSensors HardwareSensors::read(const QString& sysRoot) {
    const QByteArray root = FileSystem::encode(sysRoot);
    const QByteArray hwmon = root + "/class/hwmon";
    QStringList names = listing(hwmon);
    std::sort(names.begin(), names.end(), chipOrder);
    QList<Chip> chips;
    for (const QString& name : names) {
        Chip chip;
        chip.folder = hwmon + '/' + FileSystem::encode(name);
        std::optional<QByteArray> chipName = value(chip.folder + "/name");
        if (!chipName) {
            // Drivers of the older interface (applesmc among them) keep their values on the device.
            chip.folder += "/device";
            chipName = value(chip.folder + "/name");
        }
        chip.name = chipName.value_or(QByteArray()).trimmed();
        chip.files = listing(chip.folder);
        chips.append(chip);
    }

    for (const Chip& chip : chips) {
        if (chip.name == "applesmc") {
            const HardwareSensors smc = appleSmc(chip);
            if (smc.temperature || smc.fanSpeeds) {
                return smc;
            }
            break;
        }
    }

    HardwareSensors reading;
    for (const Chip& chip : chips) {
        if (!processorChips().contains(chip.name)) {
            continue;
        }
        for (int n : channels(chip.files, QLatin1String("temp"), QLatin1String("_input"))) {
            keepHottest(reading.temperature, temperatureAt(chip.folder + "/temp" + QByteArray::number(n) + "_input"));
        }
    }
    if (!reading.temperature) {
        reading.temperature = thermalZones(root);
    }
    reading.fanSpeeds = allFans(chips);
    return reading;
}

} // namespace veldmark
