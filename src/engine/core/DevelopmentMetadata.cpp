// STAND-IN until the metadata reader lands on main; replaced by it on merge.
#include "engine/core/DevelopmentMetadata.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

namespace veldmark::DevelopmentMetadata {

QString text(const QString& path, qint64 limit) {
    const QByteArray bytes = FileSystem::readRegularFile(path, limit);
    QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        throw FileError(FileError::ReadCorruptFile, path);
    return decoded;
}

} // namespace veldmark::DevelopmentMetadata
