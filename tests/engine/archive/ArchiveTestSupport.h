// Fixtures of the archive tests: a scanned folder in a temporary home, a view of the files in it, and a system
// whose calls can be recorded, failed or acted on in the gap before them.
#pragma once

#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/ArchiveSystem.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace veldmark::test {

// The real system with a hook before every call. The hook gets the call's kind and its number among calls
// of that kind (from 1) and returns 0 to go on or an errno value to fail the call with.
class ScriptedSystem : public ArchiveSystem {
public:
    enum class Call { openDirectory, openFile, fileStatus, nameStatus, read, rename, sync, journal };
    std::function<int(Call, int)> before = [](Call, int) { return 0; };
    QList<Call> calls;
    QByteArray lastName;    // the name the last openFile or nameStatus call was given
    QByteArray lastJournal; // the last journal text written successfully

    int openDirectory(int dirFd, const QByteArray& name) override {
        return fail(Call::openDirectory) ? -1 : ArchiveSystem::openDirectory(dirFd, name);
    }
    int openFile(int dirFd, const QByteArray& name) override {
        lastName = name;
        return fail(Call::openFile) ? -1 : ArchiveSystem::openFile(dirFd, name);
    }
    int fileStatus(int fd, struct stat* status) override {
        return fail(Call::fileStatus) ? -1 : ArchiveSystem::fileStatus(fd, status);
    }
    int nameStatus(int dirFd, const QByteArray& name, struct stat* status) override {
        lastName = name;
        return fail(Call::nameStatus) ? -1 : ArchiveSystem::nameStatus(dirFd, name, status);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return fail(Call::read) ? -1 : ArchiveSystem::read(fd, buffer, size);
    }
    int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) override {
        return fail(Call::rename) ? -1 : ArchiveSystem::renameExclusive(fromDirFd, from, toDirFd, to);
    }
    int syncFolder(int dirFd) override { return fail(Call::sync) ? -1 : ArchiveSystem::syncFolder(dirFd); }
    void writeJournal(const QString& path, const QByteArray& data) override {
        if (const int error = step(Call::journal)) {
            throw SystemError(error, path);
        }
        ArchiveSystem::writeJournal(path, data);
        lastJournal = data;
    }

    int count(Call call) const { return static_cast<int>(calls.count(call)); }
    // The calls of the kinds that change the disk, in order, as short words.
    QStringList changes() const {
        QStringList words;
        for (const Call call : calls) {
            if (call == Call::rename) {
                words << QStringLiteral("rename");
            } else if (call == Call::sync) {
                words << QStringLiteral("sync");
            } else if (call == Call::journal) {
                words << QStringLiteral("journal");
            }
        }
        return words;
    }

private:
    int step(Call call) {
        calls.append(call);
        return before(call, count(call));
    }
    bool fail(Call call) {
        if (const int error = step(call)) {
            errno = error;
            return true;
        }
        return false;
    }
};

inline QString canonical(const QString& path) {
    makeFolder(path);
    return FileSystem::realPath(path);
}

inline QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every regular file below `root` by relative path, with its content.
inline QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size() + 1), contentsOf(path));
    }
    return files;
}

// Every level of the folder scanned; the entries in scan order.
inline QList<FileEntry> scanAll(const QString& root) {
    std::optional<FileInventory> snapshot;
    QStringList levels{QString()};
    while (!levels.isEmpty()) {
        const QString level = levels.takeFirst();
        snapshot = FileScanner::scanLevel(root, level, snapshot);
        levels += snapshot->loadedDirectories()->value(level);
    }
    return snapshot->entries().toList();
}

inline FileEntry scanned(const QList<FileEntry>& entries, const QString& relativePath) {
    for (const FileEntry& entry : entries) {
        if (entry.relativePath == relativePath) {
            return entry;
        }
    }
    ADD_FAILURE() << "not scanned: " << relativePath.toStdString();
    return {};
}

inline const ArchiveBatch::Item& itemOf(const ArchiveBatch& batch, const QString& source) {
    for (const ArchiveBatch::Item& item : batch.items) {
        if (item.source == source) {
            return item;
        }
    }
    static const ArchiveBatch::Item none;
    ADD_FAILURE() << "no item for " << source.toStdString();
    return none;
}

inline void renamePath(const QString& from, const QString& to) {
    ASSERT_EQ(::rename(FileSystem::encode(from).constData(), FileSystem::encode(to).constData()), 0)
        << from.toStdString();
}

} // namespace veldmark::test

namespace veldmark {
inline void PrintTo(ArchiveBatch::State state, std::ostream* os) {
    *os << rawValue(state).toStdString();
}
} // namespace veldmark
