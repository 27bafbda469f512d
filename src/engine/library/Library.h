// The collection library: references to files inside folder sources, albums (manual or smart), the rules of
// smart albums with their chips, resolver and phrase parser, and two derived values of file records.
// Thread rules: plain values; every function is pure except that resolve() checks its token, and all may run
// on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventoryFileFilters.h"
#include "engine/inventory/InventorySource.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <optional>

namespace veldmark {

// The stable name of one file: its source and its relative path there.
struct LibraryReference {
    QUuid source;
    QString path; // as FileEntry::relativePath

    friend bool operator==(const LibraryReference&, const LibraryReference&) = default;
};
size_t qHash(const LibraryReference& reference, size_t seed = 0) noexcept;

// References of `source` whose path is a key of `moved` take the mapped path; all others stay. References
// that end up equal merge.
QSet<LibraryReference> remapping(const QSet<LibraryReference>& references,
                                 const QHash<QString, QString>& moved, const QUuid& source);

// A set of files described by conditions: smart albums, saved browser states, organising suggestions.
struct LibraryRule {
    std::optional<QUuid> source; // only this folder source; absent: every source
    QString query;               // free text, as FileInventory::search
    QString type;                // extension without the dot; matches only in lower case
    QString location;            // relative folder; empty: anywhere
    QString project;             // relative project folder; empty or ".": the whole source
    InventoryFileFilters filters;
    std::optional<QString> directParent; // exact parent folder; "" is the source root

    // The chips that describe the rule, in display order; none for the empty rule.
    QStringList labels() const;

    // References of the snapshot entries of the admitted sources that satisfy the rule, each file once
    // (through the first source in list order), ordered by `filters`. Date windows use `zone`.
    // Throws Cancelled; no partial result.
    QList<LibraryReference> resolve(const QList<InventorySource>& sources, Date now, const QTimeZone& zone,
                                    const CancellationToken& token = CancellationToken::none()) const;
    QList<LibraryReference> resolve(const QList<InventorySource>& sources, Date now,
                                    const CancellationToken& token = CancellationToken::none()) const;

    // The rule a typed phrase describes ("本月表格", "超过 500MB 的视频"); never fails.
    static LibraryRule parse(const QString& text);

    friend bool operator==(const LibraryRule&, const LibraryRule&) = default;
};

// One album; told apart from others by `id`, never by name.
struct LibraryAlbum {
    QUuid id;
    QString name;
    QSet<LibraryReference> members;
    std::optional<LibraryRule> rule; // present for a smart album
    bool favorite = false;
    std::optional<Date> lastOpened;

    // A new album with a random id, not a favourite, never opened.
    static LibraryAlbum make(const QString& name, const QSet<LibraryReference>& members,
                             const std::optional<LibraryRule>& rule = std::nullopt);

    friend bool operator==(const LibraryAlbum&, const LibraryAlbum&) = default;
};

// The file-size text of a chip: decimal units, one unit name after the number ("500 MB").
QString formattedByteCount(qint64 bytes);

// The name shared by versions of one document: the lower-cased base name without trailing version markers
// ("Report_v2.docx" and "report（1）.docx" are both "report").
QString versionFamily(const FileEntry& entry);
// The first 220 characters of the first document section with white space runs made single spaces; nullopt
// without searchable sections.
std::optional<QString> indexedExcerpt(const FileEntry& entry);

QJsonObject toJson(const LibraryReference& reference);
LibraryReference libraryReferenceFromJson(const QJsonObject& object);
QJsonObject toJson(const LibraryRule& rule);
LibraryRule libraryRuleFromJson(const QJsonObject& object);
QJsonObject toJson(const LibraryAlbum& album);
LibraryAlbum libraryAlbumFromJson(const QJsonObject& object);

// The stored library: the album list as one JSON array, in list order. Reading throws DecodingError when any
// album is unreadable; then no album is returned.
QJsonArray libraryToJson(const QList<LibraryAlbum>& albums);
QList<LibraryAlbum> libraryFromJson(const QJsonArray& array);
QByteArray encodeLibrary(const QList<LibraryAlbum>& albums);
QList<LibraryAlbum> decodeLibrary(const QByteArray& payload);

} // namespace veldmark
