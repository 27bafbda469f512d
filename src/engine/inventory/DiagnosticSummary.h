// The count-only diagnostic export: version texts and four counts, nothing that names a folder or a file.
// Thread rules: immutable value; building it reads the system's version text once.
#pragma once

#include "engine/inventory/InventorySource.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veldmark {

class DiagnosticSummary {
public:
    // Counts the given sources; never fails.
    DiagnosticSummary(const QString& version, const QList<InventorySource>& sources);

    QString version() const { return m_version; }
    QString operatingSystem() const { return m_operatingSystem; }
    qint64 sourceCount() const { return m_sourceCount; }
    qint64 fileCount() const { return m_fileCount; }
    qint64 indexedSourceCount() const { return m_indexedSourceCount; }
    qint64 scanIssueCount() const { return m_scanIssueCount; }

    // Pretty-printed UTF-8 JSON with the six keys in ascending order.
    QByteArray encoded() const;

private:
    QString m_version;
    QString m_operatingSystem;
    qint64 m_sourceCount = 0;
    qint64 m_fileCount = 0;
    qint64 m_indexedSourceCount = 0;
    qint64 m_scanIssueCount = 0;
};

} // namespace veldmark
