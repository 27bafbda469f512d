// The collections catalogue made the plain way: one pass over every record per collection and per rule, each
// file copied into a map. Kept as the measure the indexed build is held to.
#include "ReferenceCatalog.h"

#include "engine/library/LibraryCatalog.h"

#include "engine/archive/ArchiveJournal.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QMap>
#include <QSet>
#include <algorithm>
#include <unicode/uchar.h>

namespace veldmark::test {

namespace {

bool plainLess(const QString& a, const QString& b) {
    return TextRules::compareScalars(a, b) < 0;
}

// Sorts stably by the code points of each item's text in canonical form. The keys are made once: the UTF-8
// of the canonical form orders as its code points do.
template <typename T, typename Text>
void sortByScalars(QList<T>& items, Text text) {
    // Each key travels with its item's index, and the comparison looks at the key alone. Items
    // whose names differ only in canonical form get equal keys and therefore keep their earlier
    // order.
    QList<std::pair<QByteArray, qsizetype>> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.append({TextRules::nfc(text(items.at(i))).toUtf8(), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [key, index] : std::as_const(keyed))
        sorted.append(items.at(index));
    items = std::move(sorted);
}

// "/root/docs/a.txt" gives "a.txt". Without a slash lastIndexOf returns -1, the cut starts at 0
// and the whole url comes back.
QString fileName(const FileEntry& entry) {
    return entry.url.mid(entry.url.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name without its extension, as a file manager shows a base name.
QString baseName(const FileEntry& entry) {
    const QString name = fileName(entry);
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A dot at position 0 is no extension,
    // so ".profile" stays whole, as does a name without a dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool stopsBeginning(char32_t c) {
    if (c == U'-' || c == U'_' || c == U'（' || c == U'(' || c == U'.')
        return true;
    // Numeric is wider than the ASCII digits: it takes in characters such as ½ and 三, so "第三章"
    // begins with just "第".
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE) ||
           u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The run of characters at the start of `name` before white space, a numeric character or one of - _ （ ( .
QString beginning(const QString& name) {
    qsizetype end = 0;
    while (end < name.size()) {
        char32_t c = name.at(end).unicode();
        qsizetype width = 1;
        // A surrogate pair is tested as one code point and skipped as two units, so the cut cannot
        // fall inside it. A lone surrogate is tested by its own value.
        if (name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(end), name.at(end + 1));
            width = 2;
        }
        if (stopsBeginning(c))
            break;
        end += width;
    }
    return name.left(end);
}

// An unset source and an id that matches no source both get the label for all folders. Empty
// sections are skipped, so "/home/docs/" still gives "docs".
QString folderLabel(const QList<InventorySource>& sources, const std::optional<QUuid>& source) {
    if (source) {
        for (const InventorySource& candidate : sources) {
            if (candidate.id == *source)
                return candidate.directory.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        }
    }
    return QStringLiteral("全部目录");
}

} // namespace

// The stages must run in this order. Files, their order and the version families come first; the
// groups then record which files are collected; the suggestions read both. Review entries follow a
// fixed order: families, additions to albums, preset rules, shared beginnings and last the loose
// files. One file may appear in several of them.
ReferenceCatalog ReferenceCatalog::build(const QList<InventorySource>& sources, const QHash<QUuid, QString>& errors,
                                         const QList<LibraryAlbum>& albums, const std::function<Date()>& now) {
    const CancellationToken& token = CancellationToken::none();
    ReferenceCatalog catalog;

    // A source with an error gives no files, families or rule matches. Its named collections are
    // still listed below, which is why that loop walks `sources` instead.
    QList<InventorySource> usable;
    for (const InventorySource& source : sources) {
        if (!errors.contains(source.id))
            usable << source;
    }

    // Files and version families, keyed across all usable sources.
    QHash<QString, QList<LibraryReference>> families;
    for (const InventorySource& source : usable) {
        if (!source.snapshot)
            continue;
        for (const FileEntry& entry : source.snapshot->entries()) {
            token.throwIfCancelled();
            const LibraryReference reference{source.id, entry.relativePath};
            // Must be asked before the insert, which would make the answer true for every entry
            // and leave the order list empty.
            if (!catalog.files.contains(reference))
                catalog.fileOrder << reference;
            catalog.files.insert(reference, entry);
            if (ArchiveJournal::isDocument(entry)) {
                // Canonically equal names are one name, whichever form the file system kept.
                const QString family = TextRules::nfc(versionFamily(entry));
                // Names that are only markers, such as final.txt and V12.pdf, have an empty
                // family. Without this check they would be offered as versions of one another.
                if (!family.isEmpty())
                    families[family] << reference;
            }
        }
    }

    // Gathers the members of folder collections and hand-made albums. Files matched only by an
    // album's rule are not added, so they still count as loose further down.
    QSet<LibraryReference> collected;

    // Named folder collections of every source, errors included.
    for (const InventorySource& source : sources) {
        if (!source.collections)
            continue;
        QStringList names = source.collections->keys();
        std::stable_sort(names.begin(), names.end(), plainLess);
        const auto error = errors.constFind(source.id);
        for (const QString& name : names) {
            const QSet<QString>& paths = source.collections->value(name);
            LibraryGroup group;
            // Two sources may use the same collection name, so the source id is part of the group
            // id.
            group.id = Json::uuidText(source.id) + name;
            group.title = name;
            group.detail = error != errors.constEnd() ? *error : source.directory;
            group.folder = source.id;
            group.unavailable = error != errors.constEnd();
            if (source.snapshot) {
                // Walking the snapshot rather than the set gives the references its order, and
                // drops collected paths the snapshot doesn't hold. Without a snapshot the group is
                // still listed, with no files.
                for (const FileEntry& entry : source.snapshot->entries()) {
                    if (paths.contains(entry.relativePath)) {
                        const LibraryReference reference{source.id, entry.relativePath};
                        group.refs << reference;
                        collected.insert(reference);
                    }
                }
            }
            catalog.groups << group;
        }
    }

    // Library collections.
    for (const LibraryAlbum& album : albums) {
        token.throwIfCancelled();
        LibraryGroup group;
        group.id = Json::uuidText(album.id);
        group.title = album.name;
        group.album = album;
        if (!album.rule) {
            // A QSet has no order to rely on, so members are sorted by path. They are not checked
            // against the files found, so a group can hold a reference that has no entry in
            // `files`.
            QList<LibraryReference> members(album.members.begin(), album.members.end());
            std::stable_sort(members.begin(), members.end(), [](const LibraryReference& a, const LibraryReference& b) {
                return TextRules::compare(a.path, b.path) < 0;
            });
            group.refs = members;
            // Counts distinct sources, not members: three files from two sources give 2.
            QSet<QUuid> folders;
            for (const LibraryReference& member : album.members) {
                collected.insert(member);
                folders.insert(member.source);
            }
            group.detail = QStringLiteral("跨目录 · %1 个目录").arg(folders.size());
        } else {
            // The rule searches only usable sources, while its label is looked up among all of
            // them. A rule tied to a source with an error therefore still shows that folder's
            // name.
            group.refs = album.rule->resolve(usable, now(), token);
            QStringList parts{folderLabel(sources, album.rule->source)};
            parts << album.rule->labels();
            group.detail = parts.join(QStringLiteral(" · "));
        }
        catalog.groups << group;
    }

    // Suggestions: version families.
    QStringList familyKeys = families.keys();
    sortByScalars(familyKeys, [](const QString& key) { return key; });
    for (const QString& key : familyKeys) {
        QList<LibraryReference> refs = families.value(key);
        if (refs.size() < 2)
            continue;
        // A file without a modification time counts as infinitely old. The newest comes first,
        // undated files end up last, and equal times keep the order in which the files were met.
        const auto modified = [&](const LibraryReference& reference) {
            const auto entry = catalog.files.constFind(reference);
            return entry != catalog.files.constEnd() && entry->modifiedAt ? entry->modifiedAt->seconds
                                                                           : -std::numeric_limits<double>::infinity();
        };
        std::stable_sort(refs.begin(), refs.end(), [&](const LibraryReference& a, const LibraryReference& b) {
            return modified(a) > modified(b);
        });
        LibraryGroup group;
        group.id = QStringLiteral("family:") + key;
        group.title = key;
        group.detail = QStringLiteral("疑似版本 · 文件名相近，按修改时间排列");
        group.refs = refs;
        catalog.review << group;
    }

    // Suggestions: files whose names hold a hand-made collection's name. Every name is tested against every
    // collection, so each is folded once, and the name test, cheaper than the member lookup, comes first.
    QStringList foldedNames;
    // Albums with a rule gather their own files. A name of one grapheme is refused because a
    // single letter would be found in a great many file names.
    const auto takesSuggestions = [](const LibraryAlbum& album) {
        return !album.rule && TextRules::graphemeCount(album.name) >= 2;
    };
    if (std::any_of(albums.cbegin(), albums.cend(), takesSuggestions)) {
        // Filled in step with fileOrder: the name at index i belongs to the reference at index i,
        // and the loop below relies on that.
        foldedNames.reserve(catalog.fileOrder.size());
        for (const LibraryReference& reference : std::as_const(catalog.fileOrder))
            foldedNames << TextRules::fold(fileName(catalog.files.value(reference)));
    }
    for (const LibraryAlbum& album : albums) {
        if (!takesSuggestions(album))
            continue;
        const QString needle = TextRules::fold(album.name);
        // Every string contains the empty string, so an empty needle would suggest every file that
        // isn't a member yet.
        if (needle.isEmpty())
            continue;
        LibraryGroup group;
        for (qsizetype i = 0; i < catalog.fileOrder.size(); ++i) {
            const LibraryReference& reference = catalog.fileOrder.at(i);
            if (foldedNames.at(i).contains(needle) && !album.members.contains(reference))
                group.refs << reference;
        }
        if (group.refs.isEmpty())
            continue;
        group.id = QStringLiteral("add:") + Json::uuidText(album.id);
        group.title = album.name;
        group.detail = QStringLiteral("文件名包含合集名称");
        // Names the existing album the files would join; a preset suggestion carries a rule
        // instead.
        group.target = album.id;
        catalog.review << group;
    }

    // Suggestions: preset rules.
    for (const QString& phrase : LibraryCatalog::presetPhrases()) {
        const LibraryRule rule = LibraryRule::parse(phrase);
        const QList<LibraryReference> refs = rule.resolve(usable, now(), token);
        // A preset that matches nothing is not offered.
        if (refs.isEmpty())
            continue;
        LibraryGroup group;
        group.id = QStringLiteral("rule:") + phrase;
        group.title = phrase;
        group.detail = rule.labels().join(QStringLiteral(" · "));
        group.refs = refs;
        group.suggestion = rule;
        catalog.review << group;
    }

    // Suggestions: uncollected files sharing a name beginning, then all uncollected files.
    QList<LibraryReference> loose;
    for (const LibraryReference& reference : catalog.fileOrder) {
        if (!collected.contains(reference))
            loose << reference;
    }
    // This order carries over into the lists gathered by beginning and into the closing group of
    // loose files.
    sortByScalars(loose, [](const LibraryReference& reference) { return reference.path; });
    QMap<QString, QList<LibraryReference>> beginnings;
    for (const LibraryReference& reference : loose) {
        token.throwIfCancelled();
        const QString name = baseName(catalog.files.value(reference));
        const QString start = TextRules::nfc(beginning(name));
        // "Plan 2024" gives "Plan" and is kept. "readme" has no stopping character, so its
        // beginning is the whole name and it is passed over, as is "a-1", whose beginning is one
        // grapheme.
        if (TextRules::graphemeCount(start) < 2 || start.size() >= name.size())
            continue;
        beginnings[start] << reference;
    }
    // QMap orders its keys by UTF-16 units, which puts characters beyond U+FFFF before those from
    // U+E000 to U+FFFF. Sorting again by code points puts them after.
    QStringList starts = beginnings.keys();
    sortByScalars(starts, [](const QString& start) { return start; });
    // Normalized like the beginnings, so the lookup compares like with like. A beginning that is
    // already the name of an album, with or without a rule, is not suggested again.
    QSet<QString> albumNames;
    for (const LibraryAlbum& album : albums)
        albumNames.insert(TextRules::nfc(album.name));
    for (const QString& start : starts) {
        const QList<LibraryReference>& refs = beginnings[start];
        if (refs.size() < 2 || albumNames.contains(start))
            continue;
        LibraryGroup group;
        group.id = QStringLiteral("prefix:") + start;
        group.title = start;
        group.detail = QStringLiteral("待整理 · 文件名开头相同");
        group.refs = refs;
        catalog.review << group;
    }
    // Holds the files already offered under a shared beginning as well, so this group is the full
    // list of uncollected ones.
    if (!loose.isEmpty()) {
        LibraryGroup group;
        group.id = QStringLiteral("loose");
        group.title = QStringLiteral("待整理");
        group.detail = QStringLiteral("未加入手动合集");
        group.refs = loose;
        catalog.review << group;
    }
    return catalog;
}

} // namespace veldmark::test
