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
#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace veldmark {

namespace {

using Item = EnvironmentSnapshot::Item;
using Difference = EnvironmentSnapshot::Difference;

// Normalized copies of the few texts not in NFC already, kept while the views into them are used (a deque
// never moves what it holds).
using Owned = std::deque<QString>;

// The NFC form of a text as a view: the text itself, which nearly always is in NFC, else its normalized copy.
QStringView normalView(const QString& text, Owned& owned) {
    if (TextRules::isNfc(text)) {
        return text;
    }
    owned.push_back(text.normalized(QString::NormalizationForm_C));
    return owned.back();
}

// The NFC forms an item is ordered, grouped and compared by, made once per item; valid while the item and the
// owned copies live.
struct Key {
    QStringView kind;
    QStringView channel;
    QStringView name;

    Key(const Item& item, Owned& owned)
        : kind(normalView(item.kind, owned)), channel(normalView(item.channel, owned)),
          name(normalView(item.name, owned)) {}

    friend bool operator==(const Key& a, const Key& b) {
        return a.name == b.name && a.channel == b.channel && a.kind == b.kind;
    }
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
    std::optional<QStringView> version;

    FullKey(const Item& item, Owned& owned) : key(item, owned) {
        if (item.version) {
            version = normalView(*item.version, owned);
        }
    }

    friend bool operator==(const FullKey& a, const FullKey& b) { return a.key == b.key && a.version == b.version; }
    friend size_t qHash(const FullKey& full, size_t seed = 0) {
        return qHashMulti(seed, full.key, full.version.has_value(), full.version.value_or(QStringView()));
    }
};

// [kind, channel, name, version or ""]; of two that tie there, the one without a version first.
bool sortsBefore(const FullKey& a, const FullKey& b) {
    if (const int c = compareKeys(a.key, b.key)) {
        return c < 0;
    }
    if (const int c = TextRules::compareScalarKeys(a.version.value_or(QStringView()), b.version.value_or(QStringView()))) {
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

// The fast way through a well-formed file of format 1: simdjson walks the text once. Whatever it is not sure
// of (any error, a duplicate member, another format, a string simdjson will not unescape) is left to the
// document reader above, which then gives its own result or its own error, so both ways always agree.
namespace quick {

namespace dom = simdjson::dom;

struct Unsure {};

template <typename T> T take(simdjson::simdjson_result<T>&& result) {
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS) {
        throw Unsure{};
    }
    return value;
}

QString text(dom::element value) {
    const std::string_view view = take(value.get_string());
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// Kinds, channels and versions repeat across thousands of items: each is made once and shared.
class Texts {
public:
    QString operator()(dom::element value) {
        const std::string_view view = take(value.get_string());
        const auto found = m_made.find(view);
        if (found != m_made.end()) {
            return found->second;
        }
        return m_made.emplace(view, QString::fromUtf8(view.data(), qsizetype(view.size()))).first->second;
    }

private:
    std::unordered_map<std::string_view, QString> m_made; // views into the parser's buffer
};

Item item(dom::object object, Texts& shared) {
    Item item;
    unsigned seen = 0;
    const auto once = [&seen](unsigned bit) {
        if (seen & bit) {
            throw Unsure{};
        }
        seen |= bit;
    };
    for (const dom::key_value_pair member : object) {
        if (member.key == "kind") {
            once(1);
            item.kind = shared(member.value);
        } else if (member.key == "name") {
            once(2);
            item.name = text(member.value);
        } else if (member.key == "channel") {
            once(4);
            item.channel = shared(member.value);
        } else if (member.key == "version") {
            once(8);
            if (!member.value.is_null()) {
                item.version = shared(member.value);
            }
        }
    }
    if ((seen & 7) != 7) {
        throw Unsure{};
    }
    return item;
}

std::optional<QList<Item>> items(const QByteArray& bytes) {
    try {
        dom::parser parser;
        const dom::object root = take(take(parser.parse(bytes.constData(), size_t(bytes.size()))).get_object());
        QList<Item> items;
        bool format = false;
        bool list = false;
        for (const dom::key_value_pair member : root) {
            if (member.key == "format") {
                const dom::element_type type = member.value.type();
                if (format || (type != dom::element_type::INT64 && type != dom::element_type::UINT64) ||
                    !member.value.is_int64() || take(member.value.get_int64()) != 1) {
                    throw Unsure{};
                }
                format = true;
            } else if (member.key == "items") {
                if (list) {
                    throw Unsure{};
                }
                list = true;
                const dom::array array = take(member.value.get_array());
                items.reserve(qsizetype(array.size()));
                Texts shared;
                for (const dom::element element : array) {
                    items.append(item(take(element.get_object()), shared));
                }
            }
        }
        if (!format || !list) {
            throw Unsure{};
        }
        return items;
    } catch (const Unsure&) {
        return std::nullopt;
    }
}

} // namespace quick

// ---- comparing

struct Group {
    qsizetype key = 0;         // index of its first key
    qsizetype currentFirst = -1; // this machine's first item with the key
    qsizetype baselineFirst = -1;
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

// A UTF-16 unit's place in code-point order (surrogates above the rest of the plane), as compareScalarKeys has it.
quint64 scalarRank(char16_t unit) {
    return unit >= 0xE000 ? unit - 0x800u : (unit >= 0xD800 ? unit + 0x2000u : unit);
}

// The first four units of `text` from `from` in code-point order, packed so that integers compare as the
// texts do; a tie says nothing, and the texts themselves decide then.
quint64 packedPrefix(QStringView text, qsizetype from) {
    quint64 packed = 0;
    for (qsizetype i = from; i < from + 4; ++i) {
        packed = packed << 16 | (i < text.size() ? scalarRank(text[i].unicode()) : 0);
    }
    return packed;
}

// The order of the few distinct texts a field takes (kinds, channels): each gets its rank once.
class Ranks {
public:
    int id(QStringView text) {
        const auto found = m_ids.constFind(text);
        if (found != m_ids.constEnd()) {
            return *found;
        }
        m_texts.append(text);
        return *m_ids.insert(text, int(m_texts.size() - 1));
    }
    // Rank of each id, in code-point order of the texts.
    QList<int> ranks() const {
        QList<int> order(m_texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [this](int a, int b) { return TextRules::compareScalarKeys(m_texts[a], m_texts[b]) < 0; });
        QList<int> rank(m_texts.size());
        for (int place = 0; place < order.size(); ++place) {
            rank[order[place]] = place;
        }
        return rank;
    }

private:
    QHash<QStringView, int> m_ids;
    QList<QStringView> m_texts;
};

} // namespace

bool operator==(const Item& a, const Item& b) {
    Owned owned;
    return FullKey(a, owned) == FullKey(b, owned);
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
    Owned owned;
    std::vector<Entry> kept;
    kept.reserve(size_t(built.size()));
    QSet<FullKey> seen;
    seen.reserve(built.size());
    for (qsizetype i = 0; i < built.size(); ++i) {
        FullKey key(built[i], owned);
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
    const QByteArray bytes = FileSystem::readRegularFile(path, kSizeLimit);
    if (std::optional<QList<Item>> items = quick::items(bytes)) {
        EnvironmentSnapshot snapshot;
        snapshot.items = std::move(*items);
        return snapshot;
    }
    const QJsonObject root = DevelopmentMetadata::jsonObject(bytes, path);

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
    const qsizetype total = items.size() + baseline.items.size();
    const auto itemAt = [&](qsizetype i) -> const Item& {
        return i < items.size() ? items[i] : baseline.items[i - items.size()];
    };
    Owned owned;
    std::vector<Key> keys;
    std::vector<size_t> hashes;
    keys.reserve(size_t(total));
    hashes.reserve(size_t(total));
    for (qsizetype i = 0; i < total; ++i) {
        keys.emplace_back(itemAt(i), owned);
        hashes.push_back(qHash(keys.back()));
    }

    // Open addressing over item indexes: no key is copied into the table.
    size_t capacity = 16;
    while (capacity < size_t(total) * 2) {
        capacity *= 2;
    }
    std::vector<qsizetype> table(capacity, -1); // group index
    std::vector<Group> groups;
    for (qsizetype i = 0; i < total; ++i) {
        size_t slot = hashes[size_t(i)] & (capacity - 1);
        while (table[slot] >= 0) {
            const qsizetype first = groups[size_t(table[slot])].key;
            if (hashes[size_t(first)] == hashes[size_t(i)] && keys[size_t(first)] == keys[size_t(i)]) {
                break;
            }
            slot = (slot + 1) & (capacity - 1);
        }
        if (table[slot] < 0) {
            table[slot] = qsizetype(groups.size());
            groups.push_back(Group{i, -1, -1, {}, {}});
        }
        Group& group = groups[size_t(table[slot])];
        if (i < items.size()) {
            if (group.currentFirst < 0) {
                group.currentFirst = i;
            }
            addVersion(group.current, items[i]);
        } else {
            if (group.baselineFirst < 0) {
                group.baselineFirst = i - items.size();
            }
            addVersion(group.previous, baseline.items[i - items.size()]);
        }
    }

    // Only the keys that differ are ordered: by kind and channel through their ranks, then by name.
    struct Ordered {
        quint64 major;     // kind rank, channel rank
        quint64 prefix[2]; // the name's first eight units
        QStringView name;
        Group* group;
    };
    std::vector<Ordered> ordered;
    Ranks kinds;
    Ranks channels;
    std::vector<std::pair<int, int>> ids;
    for (Group& group : groups) {
        settle(group.previous);
        settle(group.current);
        if (group.previous != group.current) {
            const Key& key = keys[size_t(group.key)];
            ids.emplace_back(kinds.id(key.kind), channels.id(key.channel));
            ordered.push_back({0, {packedPrefix(key.name, 0), packedPrefix(key.name, 4)}, key.name, &group});
        }
    }
    const QList<int> kindRanks = kinds.ranks();
    const QList<int> channelRanks = channels.ranks();
    for (size_t i = 0; i < ordered.size(); ++i) {
        ordered[i].major = quint64(kindRanks[ids[i].first]) << 32 | quint64(channelRanks[ids[i].second]);
    }
    std::sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        if (a.major != b.major) {
            return a.major < b.major;
        }
        if (a.prefix[0] != b.prefix[0]) {
            return a.prefix[0] < b.prefix[0];
        }
        if (a.prefix[1] != b.prefix[1]) {
            return a.prefix[1] < b.prefix[1];
        }
        return TextRules::compareScalarKeys(a.name, b.name) < 0;
    });

    QList<Difference> result;
    result.reserve(qsizetype(ordered.size()));
    for (const Ordered& entry : ordered) {
        Group& group = *entry.group;
        Difference difference;
        if (group.currentFirst >= 0) {
            difference.item = items[group.currentFirst];
            difference.status = group.baselineFirst >= 0 ? Difference::Status::different : Difference::Status::added;
        } else {
            difference.item = baseline.items[group.baselineFirst];
            difference.status = Difference::Status::missing;
        }
        difference.previous = std::move(group.previous);
        difference.current = std::move(group.current);
        result.append(std::move(difference));
    }
    return result;
}

} // namespace veldmark
