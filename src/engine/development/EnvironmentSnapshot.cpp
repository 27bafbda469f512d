#include "engine/development/EnvironmentSnapshot.h"

#include "engine/core/DevelopmentMetadata.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/TextRules.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace veldmark {

namespace {

using Item = EnvironmentSnapshot::Item;
using Difference = EnvironmentSnapshot::Difference;

// The NFC forms an item is ordered, grouped and compared by, made once per item.
struct Key {
    QString kind;
    QString channel;
    QString name;

    explicit Key(const Item& item)
        : kind(TextRules::nfc(item.kind)), channel(TextRules::nfc(item.channel)), name(TextRules::nfc(item.name)) {}

    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.kind, key.channel, key.name); }
};

int compareKeys(const Key& a, const Key& b) {
    if (const int c = TextRules::compareScalarKeys(a.kind, b.kind)) {
        return c;
    }
    if (const int c = TextRules::compareScalarKeys(a.channel, b.channel)) {
        return c;
    }
    return TextRules::compareScalarKeys(a.name, b.name);
}

struct FullKey {
    Key key;
    std::optional<QString> version;

    explicit FullKey(const Item& item)
        : key(item), version(item.version ? std::optional(TextRules::nfc(*item.version)) : std::nullopt) {}

    friend bool operator==(const FullKey&, const FullKey&) = default;
    friend size_t qHash(const FullKey& full, size_t seed = 0) {
        return qHashMulti(seed, full.key, full.version.has_value(), full.version.value_or(QString()));
    }
};

// [kind, channel, name, version or ""]; of two that tie there, the one without a version first.
bool sortsBefore(const FullKey& a, const FullKey& b) {
    if (const int c = compareKeys(a.key, b.key)) {
        return c < 0;
    }
    if (const int c = TextRules::compareScalarKeys(a.version.value_or(QString()), b.version.value_or(QString()))) {
        return c < 0;
    }
    return !a.version && b.version;
}

QString child(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int examineByLstat(const QString& path, struct stat& status) {
    return ::lstat(FileSystem::encode(path).constData(), &status) == 0 ? 0 : errno;
}

// ---- the exported text

void appendText(QByteArray& out, const QString& text) {
    const qsizetype start = out.size();
    JsonWriter::appendString(out, text);
    // A "/" is never part of an escape or of a multi-byte sequence, so it can be escaped afterwards.
    if (out.indexOf('/', start) >= 0) {
        const QByteArray written = out.mid(start);
        out.truncate(start);
        out.append(QByteArray(written).replace('/', "\\/"));
    }
}

void appendMember(QByteArray& out, const char* indent, const char* key, const QString& value, bool last) {
    out.append(indent).append('"').append(key).append("\" : ");
    appendText(out, value);
    out.append(last ? "\n" : ",\n");
}

// ---- reading

[[noreturn]] void shapeError(const QString& member, const QString& problem) {
    throw DecodingError(QStringLiteral("环境清单中的 %1 %2。").arg(member, problem));
}

[[noreturn]] void missingMember(const QString& member) {
    throw DecodingError(QStringLiteral("环境清单中缺少 %1。").arg(member));
}

QString requiredText(const QJsonObject& object, const QString& key, const QString& member) {
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        missingMember(member);
    }
    if (!found->isString()) {
        shapeError(member, QStringLiteral("不是文本"));
    }
    return found->toString();
}

Item itemFromJson(const QJsonValue& value, qsizetype index) {
    const QString member = QStringLiteral("items[%1]").arg(index);
    if (!value.isObject()) {
        shapeError(member, QStringLiteral("不是对象"));
    }
    const QJsonObject object = value.toObject();
    Item item;
    item.kind = requiredText(object, QStringLiteral("kind"), member + QStringLiteral(".kind"));
    item.name = requiredText(object, QStringLiteral("name"), member + QStringLiteral(".name"));
    item.channel = requiredText(object, QStringLiteral("channel"), member + QStringLiteral(".channel"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (version.isString()) {
        item.version = version.toString();
    } else if (!version.isNull() && !version.isUndefined()) {
        shapeError(member + QStringLiteral(".version"), QStringLiteral("不是文本"));
    }
    return item;
}

// ---- comparing

struct Group {
    const Key* key = nullptr;
    const Item* currentFirst = nullptr;
    const Item* baselineFirst = nullptr;
    QStringList previous;
    QStringList current;
};

void addVersion(QStringList& versions, const Item& item) {
    versions.append(item.version ? TextRules::nfc(*item.version) : EnvironmentSnapshot::kUnknownVersion);
}

// Unique, in code-point order; most lists hold one version.
void settle(QStringList& versions) {
    if (versions.size() < 2) {
        return;
    }
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return TextRules::compareScalarKeys(a, b) < 0; });
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
}

} // namespace

bool operator==(const Item& a, const Item& b) {
    return FullKey(a) == FullKey(b);
}

QStringList Item::identityKey() const {
    return {kind, channel, name};
}

QString Difference::rawValue(Status status) {
    switch (status) {
    case Status::missing: return QStringLiteral("本机缺少");
    case Status::different: return QStringLiteral("版本不同");
    case Status::added: return QStringLiteral("本机新增");
    }
    return {};
}

EnvironmentSnapshot::EnvironmentSnapshot(const QList<InstalledTool>& tools, const QList<StartupFile>& configuration) {
    QList<Item> built;
    built.reserve(tools.size() + configuration.size());
    for (const InstalledTool& tool : tools) {
        Item item;
        item.kind = InstalledTool::rawValue(tool.kind);
        item.name = tool.packageName.value_or(tool.name);
        item.version = tool.version;
        item.channel = tool.origin.value_or(tool.language.value_or(QString()));
        built.append(std::move(item));
    }
    for (const auto& [shell, file] : configuration) {
        built.append(Item{kStartupFileKind, file, std::nullopt, ShellDiagnostics::rawValue(shell)});
    }

    // Equal items collapse into the first; the order is total, so the result is alike every run.
    struct Entry {
        FullKey key;
        qsizetype position;
    };
    std::vector<Entry> kept;
    kept.reserve(size_t(built.size()));
    QSet<FullKey> seen;
    seen.reserve(built.size());
    for (qsizetype i = 0; i < built.size(); ++i) {
        FullKey key(built[i]);
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.push_back({std::move(key), i});
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return sortsBefore(a.key, b.key); });
    items.reserve(qsizetype(kept.size()));
    for (const Entry& entry : kept) {
        items.append(built[entry.position]);
    }
}

EnvironmentSnapshot::Captured EnvironmentSnapshot::capture(const QString& home, const CancellationToken& token,
                                                          const DevelopmentInventory::Machine& machine,
                                                          const Examine& examine) {
    const Examine look = examine ? examine : Examine(examineByLstat);
    DevelopmentInventory inventory = DevelopmentInventory::scanLocal(home, std::nullopt, token, machine);
    QList<StartupFile> present;
    QList<ScanIssue> issues = std::move(inventory.issues);
    for (const ShellDiagnostics::Shell shell : ShellDiagnostics::allShells()) {
        token.throwIfCancelled();
        const QString folder = ShellDiagnostics::configurationDirectory(shell, home, machine.environment);
        for (const QString& name : ShellDiagnostics::userConfigurationFiles(shell)) {
            const QString path = child(folder, name);
            struct stat status {};
            const int error = look(path, status);
            if (error == 0) {
                if (S_ISREG(status.st_mode)) {
                    present.append({shell, name});
                }
            } else if (error != ENOENT && error != ENOTDIR) {
                // A path through a file where a folder should be names nothing, as a missing file does.
                issues.append({path, SystemError::describe(error)});
            }
        }
    }
    return {EnvironmentSnapshot(inventory.tools, present), std::move(issues)};
}

QByteArray EnvironmentSnapshot::encoded() const {
    QByteArray out;
    out.reserve(64 + items.size() * 128);
    out.append("{\n  \"format\" : ");
    JsonWriter::appendInteger(out, format);
    out.append(",\n  \"items\" : [");
    if (items.isEmpty()) {
        out.append("]\n}");
        return out;
    }
    out.append('\n');
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        out.append("    {\n");
        appendMember(out, "      ", "channel", item.channel, false);
        appendMember(out, "      ", "kind", item.kind, false);
        appendMember(out, "      ", "name", item.name, !item.version);
        if (item.version) {
            appendMember(out, "      ", "version", *item.version, true);
        }
        out.append(i + 1 < items.size() ? "    },\n" : "    }\n");
    }
    out.append("  ]\n}");
    return out;
}

EnvironmentSnapshot EnvironmentSnapshot::read(const QString& path) {
    // The file comes from another machine: only a regular file is read, and never past the limit.
    const QJsonObject root = DevelopmentMetadata::jsonObject(FileSystem::readRegularFile(path, kSizeLimit), path);

    const auto format = root.constFind(QStringLiteral("format"));
    if (format == root.constEnd()) {
        missingMember(QStringLiteral("format"));
    }
    const double number = format->toDouble();
    if (!format->isDouble() || number != std::trunc(number) || std::abs(number) > 9007199254740992.0) {
        shapeError(QStringLiteral("format"), QStringLiteral("不是整数"));
    }
    const auto list = root.constFind(QStringLiteral("items"));
    if (list == root.constEnd()) {
        missingMember(QStringLiteral("items"));
    }
    if (!list->isArray()) {
        shapeError(QStringLiteral("items"), QStringLiteral("不是数组"));
    }

    EnvironmentSnapshot snapshot;
    const QJsonArray array = list->toArray();
    snapshot.items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        snapshot.items.append(itemFromJson(array.at(i), i));
    }
    // The shape is checked first: a malformed item fails as such whatever the format says.
    if (qint64(number) != 1) {
        throw Error(kUnsupportedFormat);
    }
    snapshot.format = 1;
    return snapshot;
}

QList<Difference> EnvironmentSnapshot::differences(const EnvironmentSnapshot& baseline) const {
    std::vector<Key> keys;
    keys.reserve(size_t(items.size() + baseline.items.size()));
    for (const Item& item : items) {
        keys.emplace_back(item);
    }
    for (const Item& item : baseline.items) {
        keys.emplace_back(item);
    }

    QHash<Key, qsizetype> positions;
    positions.reserve(qsizetype(keys.size()));
    std::vector<Group> groups;
    const auto groupOf = [&](const Key& key) -> Group& {
        const auto found = positions.constFind(key);
        if (found != positions.constEnd()) {
            return groups[size_t(*found)];
        }
        positions.insert(key, qsizetype(groups.size()));
        groups.push_back(Group{&key, nullptr, nullptr, {}, {}});
        return groups.back();
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        Group& group = groupOf(keys[size_t(i)]);
        if (!group.currentFirst) {
            group.currentFirst = &items[i];
        }
        addVersion(group.current, items[i]);
    }
    for (qsizetype i = 0; i < baseline.items.size(); ++i) {
        Group& group = groupOf(keys[size_t(items.size() + i)]);
        if (!group.baselineFirst) {
            group.baselineFirst = &baseline.items[i];
        }
        addVersion(group.previous, baseline.items[i]);
    }

    std::vector<Group*> ordered;
    ordered.reserve(groups.size());
    for (Group& group : groups) {
        settle(group.previous);
        settle(group.current);
        if (group.previous != group.current) {
            ordered.push_back(&group);
        }
    }
    std::sort(ordered.begin(), ordered.end(), [](const Group* a, const Group* b) { return compareKeys(*a->key, *b->key) < 0; });

    QList<Difference> result;
    result.reserve(qsizetype(ordered.size()));
    for (const Group* group : ordered) {
        Difference difference;
        if (group->currentFirst) {
            difference.item = *group->currentFirst;
            difference.status = group->baselineFirst ? Difference::Status::different : Difference::Status::added;
        } else {
            difference.item = *group->baselineFirst;
            difference.status = Difference::Status::missing;
        }
        difference.previous = group->previous;
        difference.current = group->current;
        result.append(std::move(difference));
    }
    return result;
}

} // namespace veldmark
