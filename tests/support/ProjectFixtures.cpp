/*
 * Builds a project tree in a temporary folder and turns folders into inventory sources by scanning
 * them level by level. The builders take paths relative to the root and pass them through path(),
 * so what they return is absolute. A failed link, fifo or chmod call is recorded as a non-fatal
 * test failure, and the path is still returned.
 */
#include "support/ProjectFixtures.h"

#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::test {
namespace {

// `name` inside the project folder `project` ("" for the tree's root).
QString inside(const QString& project, const QString& name) {
    return project.isEmpty() ? name : project + QLatin1Char('/') + name;
}

} // namespace

ProjectTree::ProjectTree() {
    EXPECT_TRUE(m_dir.isValid());
    // Resolved once here, so that all paths built from m_root share one spelling of the prefix.
    m_root = FileSystem::realPath(m_dir.path());
}

QString ProjectTree::path(const QString& relative) const {
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

QString ProjectTree::file(const QString& relative, const QByteArray& data) const {
    writeFile(path(relative), data);
    return path(relative);
}

QString ProjectTree::folder(const QString& relative) const {
    makeFolder(path(relative));
    return path(relative);
}

QString ProjectTree::link(const QString& target, const QString& relative) const {
    makeFolder(FileSystem::parentPath(path(relative)));
    // The target is stored unchecked: it may be missing, and a relative one counts from the link's
    // own folder. A name already taken at `relative` fails the test.
    EXPECT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(path(relative)).constData()), 0)
        << relative.toStdString();
    return path(relative);
}

QString ProjectTree::hardLink(const QString& existing, const QString& relative) const {
    makeFolder(FileSystem::parentPath(path(relative)));
    // Both names share one inode, so `existing` must be there first, and a write through one shows
    // in the other.
    EXPECT_EQ(::link(FileSystem::encode(path(existing)).constData(), FileSystem::encode(path(relative)).constData()), 0)
        << relative.toStdString();
    return path(relative);
}

QString ProjectTree::executable(const QString& relative) const {
    file(relative, "#!/bin/sh\nexit 0\n");
    // Unlike a mode given at creation, chmod is not cut down by the umask.
    EXPECT_EQ(::chmod(FileSystem::encode(path(relative)).constData(), 0755), 0);
    return path(relative);
}

QString ProjectTree::fifo(const QString& relative) const {
    makeFolder(FileSystem::parentPath(path(relative)));
    EXPECT_EQ(::mkfifo(FileSystem::encode(path(relative)).constData(), 0644), 0) << relative.toStdString();
    return path(relative);
}

QString ProjectTree::packageJson(const QString& project, const QJsonObject& manifest) const {
    return file(inside(project, QStringLiteral("package.json")), QJsonDocument(manifest).toJson());
}

void ProjectTree::dependencyFiles(const QString& folder, int count, qint64 size, const QString& stem) const {
    const QByteArray data(size, 'd');
    for (int i = 0; i < count; ++i) {
        // The remainder spreads the files over ten subfolders, and the full index keeps names
        // unique: with stem "f", files 2 and 12 become pkg2/f2.js and pkg2/f12.js.
        file(QStringLiteral("%1/pkg%2/%3%4.js").arg(folder).arg(i % 10).arg(stem).arg(i), data);
    }
}

QString ProjectTree::virtualEnvironment(const QString& project, const QString& name,
                                        const QByteArray& configuration) const {
    // Stays relative, because file() and executable() put the root in front themselves.
    const QString environment = inside(project, name);
    if (!configuration.isEmpty()) {
        file(environment + QStringLiteral("/pyvenv.cfg"), configuration);
    }
    executable(environment + QStringLiteral("/bin/python"));
    return path(environment);
}

QString ProjectTree::vscode(const QString& project, const QString& name, const QByteArray& text) const {
    return file(inside(project, QStringLiteral(".vscode/") + name), text);
}

InventorySource ProjectTree::scannedSource(const QString& folder, const QStringList& unloaded) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.directory = folder;
    std::optional<FileInventory> snapshot;
    // The empty string is the folder's own level, so at least one scan runs and the snapshot is
    // set.
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString level = pending.takeFirst();
        // Each scan receives the snapshot of the one before, so the levels must be scanned one
        // after another, parents before children.
        snapshot = FileScanner::scanLevel(folder, level, snapshot);
        for (const QString& sub : snapshot->loadedDirectories()->value(level)) {
            // A skipped level is not scanned, so its subfolders are not found through it: leaving
            // out "a" also leaves out "a/b". Entries must be spelled as the scanner reports them.
            if (!unloaded.contains(sub)) {
                pending.append(sub);
            }
        }
    }
    source.snapshot = snapshot;
    return source;
}

} // namespace veldmark::test
