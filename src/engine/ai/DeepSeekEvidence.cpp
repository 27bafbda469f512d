#include "engine/ai/DeepSeekEvidence.h"

#include "engine/core/FileSystem.h"

#include <QStringList>

namespace veldmark::DeepSeekEvidence {

bool isSensitivePath(const QString& path) {
    static const QStringList words{QStringLiteral("credential"), QStringLiteral("secret"), QStringLiteral("password"),
                                   QStringLiteral("id_rsa"), QStringLiteral("id_ed25519")};
    static const QStringList extensions{QStringLiteral("pem"), QStringLiteral("key"), QStringLiteral("p12"),
                                        QStringLiteral("pfx"), QStringLiteral("env")};
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString component = part.toLower();
        if (component.startsWith(QLatin1Char('.')))
            return true;
        for (const QString& word : words) {
            if (component.contains(word))
                return true;
        }
        if (extensions.contains(FileSystem::lowerExtension(component)))
            return true;
    }
    return false;
}

bool canShare(const FileEntry& entry) {
    return !isSensitivePath(entry.relativePath);
}

} // namespace veldmark::DeepSeekEvidence
