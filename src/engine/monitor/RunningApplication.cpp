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

} // namespace veldmark
