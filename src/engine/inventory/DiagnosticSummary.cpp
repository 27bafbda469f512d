/*
 * Takes all its counts in the constructor and later writes the stored totals as JSON, so an export
 * shows the sources as they stood when the summary was built.
 */
#include "engine/inventory/DiagnosticSummary.h"

#include "engine/core/Json.h"

#include <QJsonObject>
#include <QSysInfo>

namespace veldmark {

namespace {

QString operatingSystemVersion() {
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

} // namespace

DiagnosticSummary::DiagnosticSummary(const QString& version, const QList<InventorySource>& sources)
    : m_version(version), m_operatingSystem(operatingSystemVersion()), m_sourceCount(sources.size()) {
    for (const InventorySource& source : sources) {
        // A source without a snapshot still counts as a source, and perhaps as indexed, but adds
        // no files or issues: one with 5 entries and 1 issue plus one without a snapshot give 2
        // sources, 5 files, 1 issue.
        if (source.snapshot) {
            m_fileCount += source.snapshot->entries().size();
            m_scanIssueCount += source.snapshot->issues.size();
        }
        if (source.indexesDocumentText()) {
            ++m_indexedSourceCount;
        }
    }
}

QByteArray DiagnosticSummary::encoded() const {
    QJsonObject object;
    object.insert(QStringLiteral("version"), m_version);
    object.insert(QStringLiteral("operatingSystem"), m_operatingSystem);
    object.insert(QStringLiteral("sourceCount"), m_sourceCount);
    object.insert(QStringLiteral("fileCount"), m_fileCount);
    object.insert(QStringLiteral("indexedSourceCount"), m_indexedSourceCount);
    object.insert(QStringLiteral("scanIssueCount"), m_scanIssueCount);
    return Json::exportText(object);
}

} // namespace veldmark
