#include "engine/inventory/FileInventory.h"

#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace veldmark {

namespace {

const QString kUrl = QStringLiteral("url");
const QString kRelativePath = QStringLiteral("relativePath");

QList<ScanIssue> issuesFromJson(const QJsonArray& array) {
    QList<ScanIssue> issues;
    issues.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("问题记录不是对象"));
        }
        issues.append(scanIssueFromJson(value.toObject()));
    }
    return issues;
}

QList<FileEntry> entriesFromJson(const QJsonArray& array) {
    QList<FileEntry> entries;
    entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("文件记录不是对象"));
        }
        entries.append(fileEntryFromJson(value.toObject()));
    }
    return entries;
}

QJsonArray toJsonArray(const QList<FileEntry>& entries) {
    QJsonArray array;
    for (const FileEntry& entry : entries) {
        array.append(toJson(entry));
    }
    return array;
}

QJsonArray toJsonArray(const QList<ScanIssue>& issues) {
    QJsonArray array;
    for (const ScanIssue& issue : issues) {
        array.append(toJson(issue));
    }
    return array;
}

} // namespace

QString FileEntry::name() const {
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

std::optional<QString> FileEntry::documentStatus() const {
    if (!document) {
        return std::nullopt;
    }
    return document->reason();
}

QList<FileEntry> FileInventory::search(const QString& query) const {
    const QStringList terms = TextRules::splitWhitespace(query);
    if (terms.isEmpty()) {
        return entries;
    }
    QList<FileEntry> kept;
    for (const FileEntry& entry : entries) {
        bool all = true;
        for (const QString& term : terms) {
            if (TextRules::contains(entry.relativePath, term)) {
                continue;
            }
            bool inText = false;
            if (entry.document && entry.document->isSearchable()) {
                for (const auto& section : entry.document->sections()) {
                    if (TextRules::contains(section.text, term)) {
                        inText = true;
                        break;
                    }
                }
            }
            if (!inText) {
                all = false;
                break;
            }
        }
        if (all) {
            kept.append(entry);
        }
    }
    return kept;
}

FileInventory FileInventory::metadataOnly() const {
    FileInventory copy = *this;
    for (FileEntry& entry : copy.entries) {
        entry.document.reset();
    }
    return copy;
}

bool FileInventory::needsDocumentIndexing() const {
    const QSet<QString>& supported = DocumentText::supportedExtensions();
    for (const FileEntry& entry : entries) {
        if (!entry.document && supported.contains(FileSystem::lowerExtension(entry.url))) {
            return true;
        }
    }
    return false;
}

QJsonObject toJson(const FileEntry& entry) {
    QJsonObject object{{kUrl, Json::fileUrlText(entry.url)}, {kRelativePath, entry.relativePath}};
    Json::setOptional(object, QStringLiteral("size"), entry.size);
    Json::setOptional(object, QStringLiteral("modifiedAt"), entry.modifiedAt);
    Json::setOptional(object, QStringLiteral("typeDescription"), entry.typeDescription);
    Json::setOptional(object, QStringLiteral("allocatedSize"), entry.allocatedSize);
    Json::setOptional(object, QStringLiteral("filesystemID"), entry.filesystemID);
    if (entry.observedAvailability) {
        object.insert(QStringLiteral("observedAvailability"),
                      FileAvailabilityRules::rawValue(*entry.observedAvailability));
    }
    Json::setOptional(object, QStringLiteral("changedAt"), entry.changedAt);
    if (entry.document) {
        object.insert(QStringLiteral("document"), toJson(*entry.document));
    }
    return object;
}

FileEntry fileEntryFromJson(const QJsonObject& object) {
    FileEntry entry;
    entry.url = Json::pathFromFileUrl(Json::requireString(object, kUrl));
    entry.relativePath = Json::requireString(object, kRelativePath);
    entry.size = Json::optionalInteger(object, QStringLiteral("size"));
    entry.modifiedAt = Json::optionalDate(object, QStringLiteral("modifiedAt"));
    entry.typeDescription = Json::optionalString(object, QStringLiteral("typeDescription"));
    entry.allocatedSize = Json::optionalInteger(object, QStringLiteral("allocatedSize"));
    entry.filesystemID = Json::optionalString(object, QStringLiteral("filesystemID"));
    if (const auto raw = Json::optionalString(object, QStringLiteral("observedAvailability"))) {
        const auto value = FileAvailabilityRules::fromRawValue(*raw);
        if (!value) {
            throw DecodingError(QStringLiteral("无法识别的可用状态“%1”").arg(*raw));
        }
        entry.observedAvailability = *value;
    }
    entry.changedAt = Json::optionalDate(object, QStringLiteral("changedAt"));
    if (const auto document = Json::optionalObject(object, QStringLiteral("document"))) {
        entry.document = documentTextFromJson(*document);
    }
    return entry;
}

QJsonObject toJson(const ScanIssue& issue) {
    return {{QStringLiteral("path"), issue.path}, {QStringLiteral("message"), issue.message}};
}

ScanIssue scanIssueFromJson(const QJsonObject& object) {
    return ScanIssue{Json::requireString(object, QStringLiteral("path")),
                     Json::requireString(object, QStringLiteral("message"))};
}

QJsonObject toJson(const FileInventory& inventory) {
    QJsonObject object{{QStringLiteral("entries"), toJsonArray(inventory.entries)},
                       {QStringLiteral("issues"), toJsonArray(inventory.issues)}};
    if (inventory.loadedDirectories) {
        QJsonObject levels;
        for (auto it = inventory.loadedDirectories->cbegin(); it != inventory.loadedDirectories->cend(); ++it) {
            levels.insert(it.key(), Json::stringArray(it.value()));
        }
        object.insert(QStringLiteral("loadedDirectories"), levels);
    }
    return object;
}

FileInventory fileInventoryFromJson(const QJsonObject& object) {
    FileInventory inventory;
    inventory.entries = entriesFromJson(Json::requireArray(object, QStringLiteral("entries")));
    inventory.issues = issuesFromJson(Json::requireArray(object, QStringLiteral("issues")));
    if (const auto levels = Json::optionalObject(object, QStringLiteral("loadedDirectories"))) {
        QMap<QString, QStringList> map;
        for (auto it = levels->constBegin(); it != levels->constEnd(); ++it) {
            map.insert(it.key(), Json::requireStringList(*levels, it.key()));
        }
        inventory.loadedDirectories = std::move(map);
    }
    return inventory;
}

QJsonObject toJson(const ScanProgress& progress) {
    return {{QStringLiteral("root"), Json::fileUrlText(progress.root)},
            {QStringLiteral("indexDocumentText"), progress.indexDocumentText},
            {QStringLiteral("pending"), Json::stringArray(progress.pending)},
            {QStringLiteral("entries"), toJsonArray(progress.entries)},
            {QStringLiteral("issues"), toJsonArray(progress.issues)}};
}

ScanProgress scanProgressFromJson(const QJsonObject& object) {
    ScanProgress progress;
    progress.root = Json::pathFromFileUrl(Json::requireString(object, QStringLiteral("root")));
    progress.indexDocumentText = Json::requireBool(object, QStringLiteral("indexDocumentText"));
    progress.pending = Json::requireStringList(object, QStringLiteral("pending"));
    progress.entries = entriesFromJson(Json::requireArray(object, QStringLiteral("entries")));
    progress.issues = issuesFromJson(Json::requireArray(object, QStringLiteral("issues")));
    return progress;
}

std::optional<QString> filesystemIdentity(const std::optional<QString>& volume, std::optional<quint64> fileId) {
    if (!fileId || !volume) {
        return std::nullopt;
    }
    return *volume + QLatin1Char(':') + QString::number(*fileId);
}

QString volumeIdentifier(dev_t dev) {
    static QMutex mutex;
    static QHash<dev_t, QString> cache;
    QMutexLocker locker(&mutex);
    const auto it = cache.constFind(dev);
    if (it != cache.constEnd()) {
        return *it;
    }
    QString identifier = QStringLiteral("dev:") + QString::number(static_cast<quint64>(dev));
    // /dev/disk/by-uuid links name each block device's file-system UUID.
    QDirIterator links(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        struct stat st {};
        if (::stat(FileSystem::encode(link).constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            identifier = QFileInfo(link).fileName().toUpper();
            break;
        }
    }
    cache.insert(dev, identifier);
    return identifier;
}

} // namespace veldmark
