#include "engine/core/FolderLock.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

namespace veldmark::FolderLock {
namespace {

// The folder as the file system names it: links resolved in the part that exists already.
QString lockKey(const QString& directory) {
    QString existing = FileSystem::standardize(QFileInfo(directory).absoluteFilePath());
    QString rest;
    while (existing.size() > 1) {
        try {
            return FileSystem::realPath(existing) + rest;
        } catch (const Error&) {
            const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
            rest = existing.mid(slash) + rest;
            existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
        }
    }
    return rest.isEmpty() ? existing : rest; // nothing of it below "/" exists yet
}

// A program uses a handful of such folders, so the locks are kept for the life of the process.
std::recursive_mutex& lockFor(const QString& directory) {
    static std::mutex guard;
    static QHash<QString, std::shared_ptr<std::recursive_mutex>> locks;
    const QString key = lockKey(directory);
    const std::lock_guard<std::mutex> held(guard);
    std::shared_ptr<std::recursive_mutex>& slot = locks[key];
    if (!slot) {
        slot = std::make_shared<std::recursive_mutex>();
    }
    return *slot;
}

} // namespace

Lock hold(const QString& folder) {
    return Lock(lockFor(folder));
}

} // namespace veldmark::FolderLock
