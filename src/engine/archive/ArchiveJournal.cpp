#include "engine/archive/ArchiveJournal.h"

#include "engine/core/FileSystem.h"

#include <QSet>

namespace veldmark {

bool ArchiveJournal::isDocument(const FileEntry& entry) {
    static const QSet<QString> extensions = {
        QStringLiteral("txt"),   QStringLiteral("md"),    QStringLiteral("markdown"), QStringLiteral("pdf"),
        QStringLiteral("rtf"),   QStringLiteral("docx"),  QStringLiteral("xlsx"),     QStringLiteral("pptx"),
        QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"),
    };
    // Dependency and build folders: their documents belong to the project, not to the user's papers.
    static const QSet<QString> excludedFolders = {
        QStringLiteral("node_modules"), QStringLiteral("vendor"), QStringLiteral("Pods"), QStringLiteral("target"),
    };
    if (!extensions.contains(FileSystem::lowerExtension(entry.name()))) {
        return false;
    }
    for (const QString& component : entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(QLatin1Char('.')) || excludedFolders.contains(component)) {
            return false;
        }
    }
    return true;
}

} // namespace veldmark
