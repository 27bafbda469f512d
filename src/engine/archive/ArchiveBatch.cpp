/*
 * Turns a batch of planned moves into JSON and back, and works out which paths a run has moved.
 * Both directions share the key constants below, and a batch is handled item by item, each item
 * carrying its optional identity. Reading is strict: one bad item or unknown state throws and no
 * partial batch comes back. The path maps rest on item states alone, so movedSince compares two
 * snapshots of a batch without looking at the disk.
 */
#include "engine/archive/ArchiveBatch.h"

#include "engine/core/Json.h"

namespace veldmark {
namespace {

// These keys are the stored format. Renaming one makes batches written earlier unreadable, since
// the readers require most of them.
const QString kId = QStringLiteral("id");
const QString kRoot = QStringLiteral("root");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kItems = QStringLiteral("items");
const QString kSource = QStringLiteral("source");
const QString kDestination = QStringLiteral("destination");
const QString kSelected = QStringLiteral("selected");
const QString kState = QStringLiteral("state");
const QString kIssue = QStringLiteral("issue");
const QString kIdentity = QStringLiteral("identity");
const QString kVolume = QStringLiteral("volume");
const QString kInode = QStringLiteral("inode");
const QString kDigest = QStringLiteral("digest");

// Must stay the mirror of identityFromJson: both numbers go through storedBits and come back
// through requireBits, and the digest travels as Base64 text.
QJsonObject toJson(const ArchiveBatch::Identity& identity) {
    return QJsonObject{{kVolume, Json::storedBits(identity.volume)},
                       {kInode, Json::storedBits(identity.inode)},
                       {kDigest, Json::base64(identity.digest)}};
}

ArchiveBatch::Identity identityFromJson(const QJsonObject& object) {
    return ArchiveBatch::Identity{Json::requireBits(object, kVolume), Json::requireBits(object, kInode),
                                  Json::requireData(object, kDigest)};
}

// Adds the closing slash that marks a URL as a folder, and only when the text lacks one, so a root
// of "/" does not end in two.
QString folderUrlText(const QString& path) {
    const QString text = Json::fileUrlText(path);
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

} // namespace

QString rawValue(ArchiveBatch::State state) {
    switch (state) {
    case ArchiveBatch::State::ready: return QStringLiteral("ready");
    case ArchiveBatch::State::moving: return QStringLiteral("moving");
    case ArchiveBatch::State::moved: return QStringLiteral("moved");
    case ArchiveBatch::State::reverting: return QStringLiteral("reverting");
    case ArchiveBatch::State::reverted: return QStringLiteral("reverted");
    case ArchiveBatch::State::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum; every named state returns above.
    return {};
}

// Inverts rawValue by trying each state, so the words exist in one place. A new state must also
// join this list, or its stored word is read as unknown.
std::optional<ArchiveBatch::State> archiveStateFromRawValue(const QString& text) {
    for (const auto state : {ArchiveBatch::State::ready, ArchiveBatch::State::moving, ArchiveBatch::State::moved,
                             ArchiveBatch::State::reverting, ArchiveBatch::State::reverted,
                             ArchiveBatch::State::failed}) {
        if (rawValue(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

QString label(ArchiveBatch::State state) {
    switch (state) {
    case ArchiveBatch::State::ready: return QStringLiteral("待确认");
    // Both in-between states share one label: in either, the record alone does not tell whether
    // the file has already changed place.
    case ArchiveBatch::State::moving:
    case ArchiveBatch::State::reverting: return QStringLiteral("待核对");
    case ArchiveBatch::State::moved: return QStringLiteral("已归档");
    case ArchiveBatch::State::reverted: return QStringLiteral("已撤销");
    case ArchiveBatch::State::failed: return QStringLiteral("失败");
    }
    return {};
}

ArchiveError::ArchiveError(Kind kind)
    : Error(kind == Kind::invalidPath ? QStringLiteral("路径必须位于所选扫描目录内")
                                      : QStringLiteral("文件已变化或无法核实原件")),
      m_kind(kind) {}

// An undo map runs from where the file was to where it is again, for example "docs/a.txt" ->
// "a.txt", so a caller can apply either map as old path -> new path.
QHash<QString, QString> ArchiveBatch::movedPaths(bool undo) const {
    QHash<QString, QString> paths;
    for (const Item& item : items) {
        if (!undo && item.state == State::moved) {
            paths.insert(item.source, item.destination);
        } else if (undo && item.state == State::reverted) {
            paths.insert(item.destination, item.source);
        }
    }
    return paths;
}

QHash<QString, QString> ArchiveBatch::movedSince(const ArchiveBatch& before, bool undo) const {
    // The earlier map is the forward one in both cases, because an undo is judged by what had been
    // moved before it.
    const QHash<QString, QString> earlier = before.movedPaths(false);
    QHash<QString, QString> moves = movedPaths(undo);
    moves.removeIf([&](const QHash<QString, QString>::iterator it) {
        // Undo entries are keyed by destination, so the lookup goes by value. For "docs/a.txt" ->
        // "a.txt", earlier must hold "a.txt" -> "docs/a.txt"; if the item was still reverting in
        // `before`, the lookup gives an empty string and the entry is dropped.
        return undo ? earlier.value(it.value()) != it.key() : earlier.contains(it.key());
    });
    return moves;
}

QJsonObject toJson(const ArchiveBatch::Item& item) {
    QJsonObject object{{kSource, item.source},
                       {kDestination, item.destination},
                       {kSelected, item.selected},
                       {kState, rawValue(item.state)}};
    Json::setOptional(object, kIssue, item.issue);
    // The key is written only when an identity exists, and the reader leaves the field unset when
    // it finds none.
    if (item.identity) {
        object.insert(kIdentity, toJson(*item.identity));
    }
    return object;
}

QJsonObject toJson(const ArchiveBatch& batch) {
    QJsonArray items;
    for (const ArchiveBatch::Item& item : batch.items) {
        items.append(toJson(item));
    }
    return QJsonObject{{kId, Json::uuidText(batch.id)},
                       {kRoot, folderUrlText(batch.root)},
                       {kCreatedAt, batch.createdAt.seconds},
                       {kItems, items}};
}

ArchiveBatch::Item archiveItemFromJson(const QJsonObject& object) {
    ArchiveBatch::Item item;
    item.source = Json::requireString(object, kSource);
    item.destination = Json::requireString(object, kDestination);
    item.selected = Json::requireBool(object, kSelected);
    const QString state = Json::requireString(object, kState);
    const auto parsed = archiveStateFromRawValue(state);
    // An unknown word is refused instead of falling back to the default, ready, which would
    // present an item of unclear standing as not yet started.
    if (!parsed) {
        throw DecodingError(QStringLiteral("未知的状态“%1”").arg(state));
    }
    item.state = *parsed;
    item.issue = Json::optionalString(object, kIssue);
    if (const auto identity = Json::optionalObject(object, kIdentity)) {
        item.identity = identityFromJson(*identity);
    }
    return item;
}

ArchiveBatch archiveBatchFromJson(const QJsonObject& object) {
    ArchiveBatch batch;
    batch.id = Json::requireUuid(object, kId);
    batch.root = Json::pathFromFileUrl(Json::requireString(object, kRoot));
    batch.createdAt = Json::requireDate(object, kCreatedAt);
    const QJsonArray items = Json::requireArray(object, kItems);
    batch.items.reserve(items.size());
    for (const QJsonValue& value : items) {
        // toObject() turns any other value into an empty object, which would then be reported as a
        // missing key and not as a wrong type.
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("键“%1”的类型不正确").arg(kItems));
        }
        batch.items.append(archiveItemFromJson(value.toObject()));
    }
    return batch;
}

} // namespace veldmark
