/*
 * Learns target folders from what the user accepted or ignored, and suggests them for similar
 * files. Files count as similar when they share a context: the folder they lie in and their
 * extension. The history is one JSON array of entries; record and a clear for one source load it
 * whole, change it and save it whole, while suggestions only reads it and adds up votes. An
 * unreadable history makes those three throw before anything is written, but a clear without a
 * source still works, as it deletes the file without loading it.
 */
#include "engine/archive/ArchiveFeedback.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace veldmark {
namespace {

const QString kSource = QStringLiteral("source");
const QString kOrigin = QStringLiteral("origin");
const QString kFormat = QStringLiteral("format");
const QString kFolder = QStringLiteral("folder");
const QString kAccepted = QStringLiteral("accepted");

// A JSON string literal with every slash escaped, as the files written elsewhere have it.
QByteArray stringLiteral(const QString& text) {
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in an array
    // and the two brackets are cut off again: ["a/b"] becomes "a\/b" with its quotes kept. The
    // serializer leaves slashes bare, so none gets escaped twice.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).replace("/", "\\/");
}

// Compact text with the keys in declaration order.
QByteArray encode(const QList<ArchiveFeedback::Entry>& entries) {
    // Built by hand because QJsonObject sorts its keys and would put "accepted" first.
    QByteArray text = "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ArchiveFeedback::Entry& entry = entries[i];
        if (i > 0) {
            text += ',';
        }
        text += "{\"source\":" + stringLiteral(Json::uuidText(entry.source));
        text += ",\"origin\":" + stringLiteral(entry.origin);
        text += ",\"format\":" + stringLiteral(entry.format);
        text += ",\"folder\":" + stringLiteral(entry.folder);
        text += ",\"accepted\":" + QByteArray(entry.accepted ? "true" : "false") + '}';
    }
    return text + ']';
}

QString parentFolder(const QString& file) {
    // A slash at position 0 means the parent is the root itself, where left(0) would give an empty
    // path.
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : file.left(slash);
}

} // namespace

QJsonObject toJson(const ArchiveFeedback::Entry& entry) {
    return QJsonObject{{kSource, Json::uuidText(entry.source)},
                       {kOrigin, entry.origin},
                       {kFormat, entry.format},
                       {kFolder, entry.folder},
                       {kAccepted, entry.accepted}};
}

ArchiveFeedback::Entry archiveFeedbackEntryFromJson(const QJsonObject& object) {
    return ArchiveFeedback::Entry{Json::requireUuid(object, kSource), Json::requireString(object, kOrigin),
                                  Json::requireString(object, kFormat), Json::requireString(object, kFolder),
                                  Json::requireBool(object, kAccepted)};
}

ArchiveFeedback ArchiveFeedback::standard() {
    return ArchiveFeedback(FileSystem::applicationDataFolder() + QStringLiteral("/ArchiveLearning/feedback.json"));
}

QList<ArchiveFeedback::Entry> ArchiveFeedback::load() const {
    const std::optional<QByteArray> data = FileSystem::readFile(m_file);
    // No data counts as an empty history, which is the state save leaves behind when the last
    // entry goes.
    if (!data) {
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw DecodingError(parseError.errorString());
    }
    if (!document.isArray()) {
        throw DecodingError(QStringLiteral("Expected to decode Array but found a dictionary instead."));
    }
    QList<Entry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    // One malformed entry fails the whole load. Skipping it would let the next save erase it for
    // good.
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            throw DecodingError(QStringLiteral("Expected to decode Dictionary but found another value instead."));
        }
        entries.append(archiveFeedbackEntryFromJson(value.toObject()));
    }
    return entries;
}

void ArchiveFeedback::save(const QList<Entry>& entries) const {
    // An empty history is stored as no file at all, not as "[]".
    if (entries.isEmpty()) {
        removeFile();
        return;
    }
    // The folder must exist before the write; folders created here are open to their owner only.
    FileSystem::makeMissingDirectories(parentFolder(m_file), 0700);
    FileSystem::writeAtomically(m_file, encode(entries));
}

void ArchiveFeedback::removeFile() const {
    // A file that is already gone is the wanted result, so ENOENT passes and clearing twice is
    // harmless.
    if (::unlink(FileSystem::encode(m_file).constData()) != 0 && errno != ENOENT) {
        throwErrno(errno, m_file);
    }
}

void ArchiveFeedback::clear(const std::optional<QUuid>& source) const {
    if (!source) {
        removeFile();
        return;
    }
    QList<Entry> entries = load();
    entries.removeIf([&](const Entry& entry) { return entry.source == *source; });
    save(entries);
}

// Lets Context be kept in the QSet that suggestions builds. It must hash nothing that equality
// ignores, or equal contexts would be missed.
size_t qHash(const ArchiveFeedback::Context& context, size_t seed = 0) noexcept {
    return qHashMulti(seed, context.origin, context.format);
}

// "a/b/report.txt" gives origin "a/b" and format "txt"; a file directly in the scanned folder has
// an empty origin. Empty parts are skipped, so "a//x.txt" and "a/x.txt" share a context.
ArchiveFeedback::Context ArchiveFeedback::context(const QString& relativePath) {
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    return Context{parts.mid(0, parts.size() - 1).join(QLatin1Char('/')), FileSystem::lowerExtension(parts.last())};
}

QStringList ArchiveFeedback::suggestions(const QUuid& source, const QList<FileEntry>& files) const {
    const QList<Entry> entries = load();
    // A set, so ten files of one context count each matching entry once, not ten times.
    QSet<Context> contexts;
    for (const FileEntry& file : files)
        contexts.insert(context(file.relativePath));
    if (contexts.isEmpty())
        return {};
    QHash<QString, int> scores;
    for (const Entry& entry : entries) {
        if (entry.source != source || !contexts.contains(Context{entry.origin, entry.format}))
            continue;
        // An acceptance adds one vote and a rejection takes one away. Two acceptances and one
        // rejection leave 1, which is still offered; one of each leaves 0, which is not.
        scores[entry.folder] += entry.accepted ? 1 : -1;
    }
    QStringList folders;
    for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
        if (it.value() >= 1)
            folders << it.key();
    }
    // Best score first. The tie-break by text matters because QHash iterates in no fixed order, so
    // equal folders could otherwise swap places between runs.
    std::sort(folders.begin(), folders.end(), [&](const QString& a, const QString& b) {
        if (scores.value(a) != scores.value(b))
            return scores.value(a) > scores.value(b);
        return TextRules::compareScalars(a, b) < 0;
    });
    return folders;
}

void ArchiveFeedback::record(const QUuid& source, const ArchiveBatch& batch,
                             const std::optional<QString>& suggestedFolder, bool ignored) const {
    QList<Entry> entries = load();
    for (const ArchiveBatch::Item& item : batch.items) {
        // Without `ignored`, only items that really moved teach anything; with it, every item
        // counts, whatever its state.
        if (!ignored && item.state != ArchiveBatch::State::moved)
            continue;
        const Context file = context(item.source);
        // The origin of the destination path is the folder the file was moved into.
        const QString destination = context(item.destination).origin;
        if (ignored) {
            if (suggestedFolder)
                entries << Entry{source, file.origin, file.format, *suggestedFolder, false};
            continue;
        }
        // Moving elsewhere rejects the suggestion as well as accepting the real folder: with "A"
        // suggested and the file moved to "B/x.txt", "A" gets a rejection and "B" an acceptance.
        if (suggestedFolder && *suggestedFolder != destination)
            entries << Entry{source, file.origin, file.format, *suggestedFolder, false};
        entries << Entry{source, file.origin, file.format, destination, true};
    }
    save(entries);
}

} // namespace veldmark
