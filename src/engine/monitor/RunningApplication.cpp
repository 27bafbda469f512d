#include "engine/monitor/RunningApplication.h"

namespace veldmark {

QString RunningApplication::name() const {
    if (!localizedName.isEmpty()) {
        return localizedName;
    }
    const QString file = executable.mid(executable.lastIndexOf(QLatin1Char('/')) + 1);
    if (!file.isEmpty()) {
        return file;
    }
    return QStringLiteral("进程 ") + QString::number(processIdentifier);
}

bool RunningApplication::operator==(const RunningApplication& other) const {
    return processIdentifier == other.processIdentifier && startTime == other.startTime && uid == other.uid &&
           parentProcessIdentifier == other.parentProcessIdentifier && desktopFileId == other.desktopFileId &&
           executable == other.executable && localizedName == other.localizedName && icon == other.icon &&
           activationPolicy == other.activationPolicy;
}

} // namespace veldmark
