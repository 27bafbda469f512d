#include "model/InventoryModelTrash.h"

#include <QStringList>

namespace veldmark {

namespace TrashTexts {

QString status(qsizetype moved) {
    return QStringLiteral("已将 %1 个文件移到废纸篓").arg(moved);
}

QString failures(qsizetype moved, const QList<Failure>& failures) {
    QStringList lines;
    lines << QStringLiteral("已移动 %1 项，失败 %2 项。").arg(moved).arg(failures.size());
    for (qsizetype i = 0; i < failures.size() && i < kListedFailures; ++i) {
        lines << failures.at(i).first + QStringLiteral(" · ") + failures.at(i).second;
    }
    if (failures.size() > kListedFailures) {
        lines << QStringLiteral("另有 %1 项失败").arg(failures.size() - kListedFailures);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace TrashTexts

} // namespace veldmark
