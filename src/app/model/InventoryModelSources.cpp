// Opening the store at start-up and adding folder sources.
#include "app/model/InventoryModel.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Heap.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

// Creates the database file readable by the user alone before SQLite opens it.
void makePrivateFile(const QString& path) {
    const QByteArray bytes = FileSystem::encode(path);
    // Never through a link: what it leads to is not ours to make private.
    const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno(errno, path);
    }
    const int changed = ::fchmod(fd, 0600);
    const int saved = errno;
    ::close(fd);
    if (changed != 0) {
        throwErrno(saved, path);
    }
}

QString resolvedPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

void InventoryModel::load(const std::optional<QString>& folder) {
    if (m_store) {
        return;
    }
    Publish publish(this);
    std::unique_ptr<InventoryStore> opened;
    InventoryStore::LoadedSources loadedSources;
    QList<LibraryAlbum> library;
    QString databasePath;
    try {
        const QString place = folder.value_or(FileSystem::applicationDataFolder());
        // The inventory holds every indexed document's text: only the user may enter its folder.
        FileSystem::makePrivateFolder(place);
        databasePath = QDir(place).filePath(QStringLiteral("inventory.sqlite"));
        makePrivateFile(databasePath);
        opened = std::make_unique<InventoryStore>(databasePath);
        loadedSources = opened->sources();
        library = opened->albums();
        Heap::mapLargeBuffersApart();
    } catch (const std::exception& error) {
        setStorageError(veldmark::errorMessage(error));
        return;
    }
    const QList<InventorySource>& loaded = loadedSources.sources;
    m_albums = library;
    touch(LibraryGroup);
    for (const InventorySource& source : std::as_const(loaded)) {
        try {
            const auto [url, stale] = source.resolve(*m_locator);
            (void)stale;
            if (!QFileInfo(url).isDir()) {
                throw FileError(FileError::ReadNoSuchFile, url);
            }
            if (resolvedPath(url) != resolvedPath(source.directory)) {
                m_sourceErrors.insert(source.id, QStringLiteral("目录位置已改变，请重新扫描。"));
            }
        } catch (const std::exception& error) {
            m_sourceErrors.insert(source.id, source.availabilityMessage(error, *m_locator));
        }
    }
    touch(MessagesGroup);
    m_sources = loaded;
    touch(SourcesGroup);
    setSourceID(loaded.isEmpty() ? std::nullopt : std::optional<QUuid>(loaded.first().id));
    // Rows the store had to skip, and a safety copy it could not remove, are worth telling; the store works.
    QStringList notes = loadedSources.problems;
    if (opened->warning()) {
        notes.append(*opened->warning());
    }
    m_store = std::make_unique<StoreThread>(std::move(opened));
    m_databaseURL = databasePath;
    updateSearch(false, true);
    setStorageError(notes.isEmpty() ? std::nullopt : std::optional<QString>(notes.join(QLatin1Char('\n'))));
}

bool InventoryModel::add(const QString& directory) {
    if (!m_store) {
        return false;
    }
    Publish publish(this);
    const QString target = resolvedPath(directory);
    std::optional<QUuid> chosen;
    for (const InventorySource& source : std::as_const(m_sources)) {
        try {
            const auto [url, stale] = source.resolve(*m_locator);
            (void)stale;
            if (resolvedPath(url) == target) {
                chosen = source.id;
                break;
            }
        } catch (const std::exception&) {
            continue; // a source that cannot be found cannot be the one chosen
        }
    }
    if (!chosen) {
        try {
            InventorySource created = InventorySource::create(directory, *m_locator);
            m_store->run([&](InventoryStore& store) { store.save(created); });
            m_sources.append(created);
            touch(SourcesGroup);
            chosen = created.id;
        } catch (const std::exception& error) {
            setStorageError(veldmark::errorMessage(error));
            return false;
        }
    }
    setSourceID(chosen);
    m_query.clear();
    touch(BrowsingGroup);
    startScan(*chosen);
    return true;
}

} // namespace veldmark
